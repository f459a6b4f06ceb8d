#include "DbTestSupport.h"

namespace {

using dbtest::DbTest;
using dbtest::Harness;
using Lines = std::vector<std::string>;
using Rows = std::vector<std::vector<std::string>>;

const std::string kWorkedUpdate
    = "UPDATING: update stock set qty = 12,descr = 'kid''s pen'\r \nwhere code = 'A17'";
const std::string kWorkedInsert
    = "INSERTING: INSERT INTO stock\r\n(code,qty,descr)\r\nVALUES ('A17',12,'kid''s pen')\r\n";

class TableUpdate : public DbTest {
protected:
    void SetUp() override
    {
        DbTest::SetUp();
        if (!IsSkipped())
            admin->exec(dbtest::kStockTable);
    }
    Rows stockRows()
    {
        return admin->rows("SELECT code, qty, IFNULL(descr, '<NULL>') FROM stock ORDER BY code");
    }
};

TEST_F(TableUpdate, WorkedExampleUpdate)
{
    admin->exec("INSERT INTO stock VALUES ('A17', 1, 'old')");
    Harness h(database());
    h.configure(dbtest::stockColumns(), {});
    h.connect();
    h.addRecord({ "A17", "12", "kid's pen" });
    const size_t before = h.ui.log.size();
    EXPECT_TRUE(h.workflow.UpdateSQLTable());
    EXPECT_EQ(
        h.logFrom(before), Lines { kWorkedUpdate + " Result: 0|Rows matched: 1  Changed: 1  Warnings: 0" });
    EXPECT_EQ(stockRows(), (Rows { { "A17", "12", "kid's pen" } }));
    // The hidden log window was shown for the run and hidden again.
    EXPECT_EQ(h.ui.logVisibilityChanges, (std::vector<bool> { true, false }));
    EXPECT_EQ(h.model().firstRowToUpload, 2);
    EXPECT_EQ(h.workflow.failedStatements(), 0);
    EXPECT_EQ(h.workflow.state(), WorkflowState::DatabaseSelected);
}

TEST_F(TableUpdate, WorkedExampleInsert)
{
    Harness h(database());
    h.configure(dbtest::stockColumns(), { "DO=INSERTONLY" });
    h.connect();
    h.ui.logVisible = true;
    h.addRecord({ "A17", "12", "kid's pen" });
    h.addRecord({ "B2", "3", "   " }); // blank descr under EXCLUDE: left out
    const size_t before = h.ui.log.size();
    h.workflow.UpdateSQLTable();
    EXPECT_EQ(h.logFrom(before),
        (Lines { kWorkedInsert + " Result: 0",
            "INSERTING: INSERT INTO stock\r\n(code,qty)\r\nVALUES ('B2',3)\r\n Result: 0" }));
    EXPECT_EQ(stockRows(), (Rows { { "A17", "12", "kid's pen" }, { "B2", "3", "<NULL>" } }));
    EXPECT_TRUE(h.ui.logVisible);
    EXPECT_EQ(h.ui.logVisibilityChanges, (std::vector<bool> { true, true }));
}

// An UPDATE that matches no row is followed by the record's INSERT, unless DO is UPDATEONLY;
// once the row is there, the UPDATE alone does it.
TEST_F(TableUpdate, UnmatchedUpdateIsFollowedByInsert)
{
    for (const std::string doValue : { "", "UPDATE&INSERT" }) {
        admin->exec("DELETE FROM stock");
        Harness h(database());
        h.configure(dbtest::stockColumns(), { "DO=" + doValue });
        h.connect();
        h.addRecord({ "A17", "12", "kid's pen" });
        size_t before = h.ui.log.size();
        h.workflow.UpdateSQLTable();
        EXPECT_EQ(h.logFrom(before),
            (Lines { kWorkedUpdate + " Result: 0|Rows matched: 0  Changed: 0  Warnings: 0",
                kWorkedInsert + " Result: 0" }))
            << doValue;
        EXPECT_EQ(stockRows(), (Rows { { "A17", "12", "kid's pen" } }));

        before = h.ui.log.size();
        h.workflow.UpdateSQLTable();
        EXPECT_EQ(h.logFrom(before),
            Lines { kWorkedUpdate + " Result: 0|Rows matched: 1  Changed: 0  Warnings: 0" });
    }

    admin->exec("DELETE FROM stock");
    Harness h(database());
    h.configure(dbtest::stockColumns(), { "DO=UPDATEONLY" });
    h.connect();
    h.addRecord({ "A17", "12", "kid's pen" });
    const size_t before = h.ui.log.size();
    h.workflow.UpdateSQLTable();
    EXPECT_EQ(
        h.logFrom(before), Lines { kWorkedUpdate + " Result: 0|Rows matched: 0  Changed: 0  Warnings: 0" });
    EXPECT_TRUE(stockRows().empty());
}

// The server's info text is in its own language; whether an UPDATE matched a row must not
// depend on it. A matched row whose values do not change is matched all the same. (The log keeps
// the text; letters that code page 1255 lacks show as "?".)
TEST_F(TableUpdate, AServerThatSpeaksAnotherLanguageLosesNoRecord)
{
    dbtest::OptionFileHome home("[plinth]\ninit-command=SET lc_messages='de_DE'\n");
    admin->exec("INSERT INTO stock VALUES ('A17', 12, 'kid''s pen')");
    Harness h(database());
    h.configure(dbtest::stockColumns(), {});
    h.connect();
    h.addRecord({ "A17", "12", "kid's pen" });
    h.addRecord({ "B2", "3", "new" });
    const size_t before = h.ui.log.size();
    EXPECT_TRUE(h.workflow.UpdateSQLTable());
    EXPECT_EQ(h.logFrom(before),
        (Lines { kWorkedUpdate + " Result: 0|Datens?tze gefunden: 1  Ge?ndert: 0  Warnungen: 0",
            "UPDATING: update stock set qty = 3,descr = 'new'\r \nwhere code = 'B2' Result: 0|Datens?tze "
            "gefunden: 0  Ge?ndert: 0  Warnungen: 0",
            "INSERTING: INSERT INTO stock\r\n(code,qty,descr)\r\nVALUES ('B2',3,'new')\r\n Result: 0" }));
    EXPECT_EQ(stockRows(), (Rows { { "A17", "12", "kid's pen" }, { "B2", "3", "new" } }));
    EXPECT_EQ(h.workflow.failedStatements(), 0);
}

// A rejected UPDATE shows only in its log line (with no info text left over from the statement
// before it) and is followed by the INSERT; the next record starts again with a result of 0.
TEST_F(TableUpdate, FailedUpdateIsFollowedByInsert)
{
    admin->exec("INSERT INTO stock VALUES ('B2', 1, 'old'), ('C3', 1, 'old')");
    Harness h(database());
    auto columns = dbtest::stockColumns();
    columns.push_back({ "FIELDNAME=nosuch", "FIELDTYPE=String", "UPDATE=Y" });
    h.configure(columns, { "DO=UPDATE&INSERT" });
    h.connect();
    h.addRecord({ "B2", "5", "", "" });
    h.addRecord({ "A17", "12", "pen", "x" });
    h.addRecord({ "C3", "7", "", "" });
    const size_t before = h.ui.log.size();
    EXPECT_TRUE(h.workflow.UpdateSQLTable());
    EXPECT_EQ(h.logFrom(before),
        (Lines {
            "UPDATING: update stock set qty = 5\r \nwhere code = 'B2' Result: 0|Rows matched: 1  Changed: 1  "
            "Warnings: 0",
            "UPDATING: update stock set qty = 12,descr = 'pen',nosuch = 'x'\r \nwhere code = 'A17' Result: "
            "1|",
            "ERROR 1054: Unknown column 'nosuch' in 'SET'",
            "INSERTING: INSERT INTO stock\r\n(code,qty,descr)\r\nVALUES ('A17',12,'pen')\r\n Result: 0",
            "UPDATING: update stock set qty = 7\r \nwhere code = 'C3' Result: 0|Rows matched: 1  Changed: 1  "
            "Warnings: 0" }));
    EXPECT_EQ(stockRows(), (Rows { { "A17", "12", "pen" }, { "B2", "5", "old" }, { "C3", "7", "old" } }));
    EXPECT_TRUE(h.ui.messages.empty());
    EXPECT_TRUE(h.ui.errors.empty());
    EXPECT_EQ(h.workflow.failedStatements(), 1);
}

TEST_F(TableUpdate, NothingToUpdate)
{
    Harness h(database());
    auto columns = dbtest::stockColumns();
    columns[1] = { "FIELDNAME=qty", "FIELDTYPE=Integer", "INSERT=Y" }; // no UPDATE key
    for (const std::string doValue : { "UPDATEONLY", "" }) {
        h.configure(columns, { "DO=" + doValue });
        h.connect();
        h.addRecord({ "A17", "12", "" });
        const size_t before = h.ui.log.size();
        h.workflow.UpdateSQLTable();
        // Nothing is sent, so there is no result to follow with an INSERT either.
        EXPECT_EQ(h.logFrom(before),
            (Lines { "UPDATE QUERY: Nothing to update.",
                "SENT NOTHING: Record 1 (A17): no key, or no value to assign (a value that does not convert "
                "is "
                "left out); not written" }))
            << doValue;
        EXPECT_EQ(h.ui.logKinds[h.ui.log.size() - 2], LogKind::Warning); // before the summary
        // Counted as sent nothing, not as left as it was by the server.
        const TableUpdateSummary& summary = h.workflow.lastUpdate();
        EXPECT_EQ(summary.sentNothing, 1) << doValue;
        EXPECT_EQ(summary.leftAlone(), 0) << doValue;
        ASSERT_FALSE(h.ui.summaries.empty());
        EXPECT_TRUE(h.ui.summaries.back().starts_with(
            "SUMMARY: 1 records: 0 written (0 updated, 0 inserted), 0 not written, 1 sent nothing, "))
            << h.ui.summaries.back();
        h.workflow.Button3Click();
    }
    EXPECT_TRUE(stockRows().empty());
}

// A value that does not convert is read as a blank, which IFEMPTY=EXCLUDE leaves out; a record left
// with nothing to assign sends nothing. The first five of a run are warnings with their keys, the
// rest only counted.
TEST_F(TableUpdate, RecordsThatSendNothingAreWarnedOfThenCounted)
{
    Harness h(database());
    auto columns = dbtest::stockColumns();
    columns[1].push_back("IFEMPTY=EXCLUDE");
    columns[2] = { "FIELDNAME=descr", "FIELDTYPE=String" }; // qty is the only column to assign
    h.configure(columns, { "DO=UPDATEONLY" });
    h.connect();
    for (int i = 1; i <= 7; ++i)
        h.addRecord({ "K" + std::to_string(i), "", "" });
    h.addRecord({ "K8", "8", "" });
    const size_t before = h.ui.log.size();
    h.workflow.UpdateSQLTable();
    std::vector<std::string> warnings;
    for (size_t i = before; i < h.ui.log.size(); ++i)
        if (h.ui.logKinds[i] == LogKind::Warning)
            warnings.push_back(h.ui.log[i]);
    ASSERT_EQ(warnings.size(), 5u);
    EXPECT_TRUE(warnings.front().starts_with("SENT NOTHING: Record 1 (K1): ")) << warnings.front();
    EXPECT_TRUE(warnings.back().ends_with(
        "; further such records are counted in the summary (\"sent nothing\"), not logged"))
        << warnings.back();
    const TableUpdateSummary& summary = h.workflow.lastUpdate();
    EXPECT_EQ(summary.sentNothing, 7);
    EXPECT_EQ(summary.leftAlone(), 1); // K8: sent, no row matched
    EXPECT_EQ(h.workflow.counters().recordsSentNothing, 7u);
    EXPECT_EQ(h.workflow.counters().recordsUnchanged, 1u);
    EXPECT_EQ(h.workflow.counters().recordsUpdated + h.workflow.counters().recordsInserted, 0u);
}

TEST_F(TableUpdate, NothingIsWrittenWithoutAnActiveDoOrTable)
{
    const std::vector<std::optional<std::vector<std::string>>> settings = { std::nullopt,
        std::vector<std::string> { "DO=updateonly" }, std::vector<std::string> { "DO=INSERT" } };
    for (const auto& list : settings) {
        Harness h(database());
        h.configure(dbtest::stockColumns(), list.value_or(std::vector<std::string> {}));
        if (!list)
            h.model().settings.reset();
        h.connect();
        h.addRecord({ "A17", "12", "pen" });
        const size_t before = h.ui.log.size();
        h.workflow.UpdateSQLTable();
        EXPECT_TRUE(h.logFrom(before).empty());
        EXPECT_EQ(h.model().firstRowToUpload, 2);
    }
    {
        Harness h(database());
        auto columns = dbtest::stockColumns();
        columns[0] = { "FIELDNAME=code", "FIELDTYPE=String" }; // no TABLE
        h.configure(columns, { "DO=INSERTONLY" });
        h.connect();
        h.addRecord({ "A17", "12", "pen" });
        const size_t before = h.ui.log.size();
        h.workflow.UpdateSQLTable();
        EXPECT_TRUE(h.logFrom(before).empty());
    }
    EXPECT_TRUE(stockRows().empty());
}

TEST_F(TableUpdate, IncrementalUploadWritesOnlyNewRows)
{
    Harness h(database());
    h.configure(dbtest::stockColumns(), { "DO=INSERTONLY" });
    h.connect();

    size_t before = h.ui.log.size();
    h.workflow.UpdateSQLTable(); // no records yet
    EXPECT_TRUE(h.logFrom(before).empty());
    EXPECT_EQ(h.model().firstRowToUpload, 1);

    h.addRecord({ "A1", "1", "one" });
    h.addRecord({ "A2", "2", "two" });
    h.workflow.UpdateSQLTable();
    EXPECT_EQ(h.model().firstRowToUpload, 3);

    h.addRecord({ "A3", "3", "three" });
    h.model().incrementalUpload = true;
    before = h.ui.log.size();
    h.workflow.UpdateSQLTable();
    EXPECT_EQ(h.logFrom(before),
        Lines {
            "INSERTING: INSERT INTO stock\r\n(code,qty,descr)\r\nVALUES ('A3',3,'three')\r\n Result: 0" });
    EXPECT_EQ(h.model().firstRowToUpload, 4);

    before = h.ui.log.size();
    h.workflow.UpdateSQLTable(); // nothing new
    EXPECT_TRUE(h.logFrom(before).empty());
    EXPECT_EQ(h.model().firstRowToUpload, 4);
    EXPECT_EQ(stockRows(), (Rows { { "A1", "1", "one" }, { "A2", "2", "two" }, { "A3", "3", "three" } }));
    EXPECT_EQ(h.workflow.failedStatements(), 0);
}

TEST_F(TableUpdate, ConfigurationWithoutPrimaryColumnEndsTheRun)
{
    Harness h(database());
    h.configure(dbtest::stockColumns(), { "DO=INSERTONLY" });
    h.connect();
    h.model().primaryColumn = -1;

    size_t before = h.ui.log.size();
    EXPECT_TRUE(h.workflow.UpdateSQLTable()); // without records there is nothing to refuse
    EXPECT_TRUE(h.ui.errors.empty());

    h.addRecord({ "A17", "12", "pen" });
    h.ui.logVisibilityChanges.clear();
    before = h.ui.log.size();
    EXPECT_FALSE(h.workflow.UpdateSQLTable());
    EXPECT_EQ(h.ui.errors, Lines { "No record can be written: the configuration has no PRIMARY section." });
    EXPECT_TRUE(h.logFrom(before).empty());
    EXPECT_FALSE(h.ui.logVisible); // hidden again although the run ended in an error
    EXPECT_EQ(h.ui.logVisibilityChanges, (std::vector<bool> { true, false }));
    EXPECT_TRUE(stockRows().empty());
}

} // namespace
