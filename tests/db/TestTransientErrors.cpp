#include "DbTestSupport.h"

#include <algorithm>
#include <chrono>

namespace {

using dbtest::DbTest;
using dbtest::Harness;
using dbtest::OptionFileHome;
using std::chrono::milliseconds;

// The program's sessions give up on a row lock at once, so that a row another session holds
// fails with the lock wait timeout (1205) without waiting.
constexpr const char* kNoLockWait = "[plinth]\ninit-command=SET SESSION innodb_lock_wait_timeout=0\n";

std::vector<std::string> linesStartingWith(const std::vector<std::string>& log, std::string_view start)
{
    std::vector<std::string> lines;
    std::copy_if(log.begin(), log.end(), std::back_inserter(lines),
        [&](const std::string& line) { return line.starts_with(start); });
    return lines;
}

class TransientErrors : public DbTest {
protected:
    // A second session holds the lock of one row until release().
    void holdRow(const std::string& key)
    {
        blocker = std::make_unique<dbtest::AdminClient>();
        blocker->exec("USE " + database());
        blocker->exec("START TRANSACTION");
        blocker->rows("SELECT * FROM stock WHERE code = '" + key + "' FOR UPDATE");
    }
    void release()
    {
        if (blocker)
            blocker->exec("COMMIT");
    }
    std::string qty(const std::string& key)
    {
        const auto rows = admin->rows("SELECT qty FROM stock WHERE code = '" + key + "'");
        return rows.empty() ? "(none)" : rows[0][0];
    }

    std::unique_ptr<dbtest::AdminClient> blocker;
};

// A locked row: the statement is sent again after each pause until the lock is gone; released
// in the middle of the pauses, the record lands and nothing counts as failed; never released,
// the statement fails once all the retries are spent.
TEST_F(TransientErrors, LockWaitIsRetriedWithGrowingPauses)
{
    const OptionFileHome home(kNoLockWait);
    const struct {
        std::string doValue;
        std::string bulk;
        size_t releaseAtPause; // 0: never
        std::string retryStart;
    } cases[] = {
        { "UPDATE&INSERT", "", 2, "RETRY: ERROR 1205: " },
        { "UPDATEONLY", "", 0, "RETRY: ERROR 1205: " },
        { "UPDATE&INSERT", "3", 1, "RETRY: BATCH: records 1 to 2: ERROR 1205: " },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.doValue + " BULK=" + c.bulk);
        admin->exec("DROP TABLE IF EXISTS stock");
        admin->exec(std::string(dbtest::kStockTable) + " ENGINE=InnoDB");
        admin->exec("INSERT INTO stock VALUES ('A17', 1, 'pen'), ('B2', 1, 'cup')");
        Harness h(database());
        std::vector<std::string> settings { "DO=" + c.doValue };
        if (!c.bulk.empty())
            settings.push_back("BULK=" + c.bulk);
        h.configure(dbtest::stockColumns(), settings);
        h.addRecord({ "B2", "7", "" });
        h.addRecord({ "A17", "5", "" });
        std::vector<milliseconds> pauses;
        h.workflow.setTransientPause([&](milliseconds pause) {
            pauses.push_back(pause);
            if (pauses.size() == c.releaseAtPause)
                release();
        });
        h.connect();
        holdRow("A17");
        h.workflow.UpdateSQLTable();
        release();

        const std::vector<std::string> retries = linesStartingWith(h.ui.log, "RETRY: ");
        ASSERT_FALSE(retries.empty());
        for (const std::string& line : retries)
            EXPECT_TRUE(line.starts_with(c.retryStart)) << line;
        // One line for each pause, each pause longer than the one before.
        EXPECT_EQ(retries.size(), pauses.size());
        for (size_t at = 1; at < pauses.size(); ++at)
            EXPECT_GT(pauses[at], pauses[at - 1]);
        EXPECT_EQ(qty("B2"), "7");
        if (c.releaseAtPause != 0) {
            EXPECT_EQ(pauses.size(), c.releaseAtPause);
            EXPECT_EQ(qty("A17"), "5");
            EXPECT_EQ(h.workflow.failedStatements(), 0);
            EXPECT_TRUE(h.ui.rejected.empty());
        } else {
            EXPECT_EQ(pauses.size(), TransientRetry().pauses.size());
            EXPECT_EQ(qty("A17"), "1");
            EXPECT_EQ(h.workflow.failedStatements(), 1);
            ASSERT_EQ(h.ui.rejected.size(), 1u);
            EXPECT_NE(h.ui.rejected[0].find("1205"), std::string::npos) << h.ui.rejected[0];
            EXPECT_EQ(linesStartingWith(h.ui.log, "ERROR 1205: ").size(), 1u);
        }
    }
}

// Inside a run that is one transaction a statement is not sent again (a deadlock would have
// ended the transaction on the server, and the retry would land outside it): the run fails and
// is rolled back.
TEST_F(TransientErrors, NotRetriedInsideARunThatIsOneTransaction)
{
    const OptionFileHome home(kNoLockWait);
    admin->exec(std::string(dbtest::kStockTable) + " ENGINE=InnoDB");
    admin->exec("INSERT INTO stock VALUES ('A17', 1, 'pen'), ('B2', 1, 'cup')");
    Harness h(database());
    h.configure(dbtest::stockColumns(), { "DO=UPDATE&INSERT", "ALLORNOTHING=Y" });
    h.addRecord({ "B2", "7", "" });
    h.addRecord({ "A17", "5", "" });
    int pauses = 0;
    h.workflow.setTransientPause([&](milliseconds) { ++pauses; });
    h.connect();
    holdRow("A17");
    h.workflow.UpdateSQLTable();
    release();
    EXPECT_EQ(pauses, 0);
    EXPECT_TRUE(linesStartingWith(h.ui.log, "RETRY: ").empty());
    EXPECT_EQ(qty("B2"), "1");
    EXPECT_EQ(qty("A17"), "1");
    EXPECT_EQ(h.ui.rejected.size(), 2u);
}

// An error that does not pass by itself is not sent again.
TEST_F(TransientErrors, OtherErrorsAreNotRetried)
{
    admin->exec(dbtest::kStockTable);
    Harness h(database());
    auto columns = dbtest::stockColumns();
    columns[1] = { "FIELDNAME=no_such_column", "FIELDTYPE=Integer", "UPDATE=Y", "INSERT=Y" };
    h.configure(columns, { "DO=UPDATE&INSERT" });
    h.addRecord({ "A17", "5", "" });
    int pauses = 0;
    h.workflow.setTransientPause([&](milliseconds) { ++pauses; });
    h.connect();
    h.workflow.UpdateSQLTable();
    EXPECT_EQ(pauses, 0);
    EXPECT_TRUE(linesStartingWith(h.ui.log, "RETRY: ").empty());
    EXPECT_EQ(h.workflow.failedStatements(), 2);
    EXPECT_EQ(h.ui.rejected.size(), 1u);
}

// Under UPDATE&INSERT another writer inserts the key between the record's UPDATE, which matched
// no row, and its INSERT: the UPDATE is sent again and the record's values win, without a
// failure.
TEST_F(TransientErrors, KeyInsertedByAnotherWriterMeanwhileIsUpdated)
{
    admin->exec(dbtest::kStockTable);
    Harness h(database());
    h.configure(dbtest::stockColumns(), { "DO=UPDATE&INSERT" });
    h.addRecord({ "A17", "5", "kid's pen" });
    h.addRecord({ "B2", "6", "cup" });
    h.ui.onLog = [&](const std::string& line) {
        if (line.starts_with("UPDATING: ") && line.find("'A17'") != std::string::npos
            && line.find("Rows matched: 0") != std::string::npos)
            admin->exec("INSERT INTO stock VALUES ('A17', 1, 'other writer')");
    };
    h.connect();
    const size_t from = h.ui.log.size();
    h.workflow.UpdateSQLTable();

    const std::vector<std::string> log = h.logFrom(from);
    ASSERT_GE(log.size(), 4u);
    EXPECT_TRUE(log[0].starts_with("UPDATING: ")) << log[0];
    EXPECT_TRUE(log[1].starts_with("INSERTING: ") && log[1].ends_with(" Result: 1")) << log[1];
    EXPECT_TRUE(log[2].starts_with("RETRY: ERROR 1062: ")) << log[2];
    EXPECT_TRUE(log[3].starts_with("UPDATING: ")) << log[3];
    EXPECT_NE(log[3].find("Rows matched: 1"), std::string::npos) << log[3];
    EXPECT_EQ(admin->rows("SELECT qty, descr FROM stock WHERE code = 'A17'"),
        (std::vector<std::vector<std::string>> { { "5", "kid's pen" } }));
    EXPECT_EQ(qty("B2"), "6");
    EXPECT_EQ(h.workflow.failedStatements(), 0);
    EXPECT_TRUE(h.ui.rejected.empty());
    ASSERT_FALSE(h.ui.summaries.empty());
    EXPECT_NE(h.ui.summaries.back().find("2 written (1 updated, 1 inserted)"), std::string::npos)
        << h.ui.summaries.back();
}

// A duplicate key that no UPDATE explains (INSERTONLY) stays a failure.
TEST_F(TransientErrors, DuplicateKeyUnderInsertOnlyIsAFailure)
{
    admin->exec(dbtest::kStockTable);
    admin->exec("INSERT INTO stock VALUES ('A17', 1, 'there')");
    Harness h(database());
    h.configure(dbtest::stockColumns(), { "DO=INSERTONLY" });
    h.addRecord({ "A17", "5", "" });
    h.connect();
    h.workflow.UpdateSQLTable();
    EXPECT_TRUE(linesStartingWith(h.ui.log, "RETRY: ").empty());
    EXPECT_EQ(h.workflow.failedStatements(), 1);
    EXPECT_EQ(qty("A17"), "1");
}

} // namespace
