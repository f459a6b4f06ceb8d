/*
 * Checks, against a live test server, two things that foretell how a table update will go. The
 * first test computes the planned statements, drops those that the stored row makes needless, runs
 * the real update and compares the remainder with the statements in its log. The other tests write
 * a configuration file, check it, connect, and run the table check on the same result, then
 * compare the findings as text. The tables are created through the admin connection beforehand,
 * since both outcomes depend on what the database holds.
 */
#include "DbTestSupport.h"

#include "check/CheckRun.h"
#include "db/DbConnection.h"
#include "db/ServerConnect.h"
#include "db/SqlStatement.h"

#include <QFile>
#include <QTemporaryDir>

namespace {

using dbtest::DbTest;
using dbtest::Harness;
using Lines = std::vector<std::string>;

// What a run logs for a statement, without its result: the UPDATE flattened, the INSERT whole.
std::string loggedAs(const std::string& statement)
{
    return statement.starts_with("update ") ? "UPDATING: " + FlattenForLog(statement)
                                            : "INSERTING: " + statement;
}

// Cuts at the last " Result: ", so the same words inside a statement's own values survive. A line
// without that mark comes back whole, because substr takes npos as "to the end".
std::string withoutResult(const std::string& line)
{
    return line.substr(0, line.rfind(" Result: "));
}

class DryRun : public DbTest {
protected:
    void SetUp() override
    {
        DbTest::SetUp();
        // A skip in the base SetUp returns only from that function, so without this check a
        // skipped test would go on to use the admin connection.
        if (!IsSkipped())
            admin->exec(dbtest::kStockTable);
    }
};

// The dry run's statements are the ones a table update sends, in the same order: the INSERT
// marked as following its UPDATE is sent exactly when that UPDATE matched no row or failed.
TEST_F(DryRun, PlansExactlyWhatTheTableUpdateSends)
{
    struct Mode {
        const char* settings;
        // Counted from 1, as PlannedStatement::record is: A17 is added first, so it is record 1.
        // INSERTONLY has none because it sends no UPDATE.
        std::vector<int> matchedRecords; // records whose UPDATE finds a row
    };
    for (const Mode& mode : { Mode { "DO=UPDATE&INSERT", { 1 } }, Mode { "DO=INSERTONLY", {} },
             Mode { "DO=UPDATEONLY", { 1 } } }) {
        SCOPED_TRACE(mode.settings);
        // The modes share one table, so a row inserted under the previous mode would let an UPDATE
        // match that should not.
        admin->exec("DELETE FROM stock");
        admin->exec("INSERT INTO stock VALUES ('A17', 1, 'old')");
        Harness h(database());
        h.configure(dbtest::stockColumns(), { mode.settings });
        h.connect();
        h.addRecord({ "A17", "12", "kid's pen" }); // in the table
        h.addRecord({ "B\\2", "3", "   " }); // not in the table; blank descr left out
        h.addRecord({ "C3", "", "" }); // nothing to update
        const std::vector<PlannedStatement> planned = plannedStatements(h.model());
        // Without this, an empty plan and an empty log would compare equal and the test would
        // prove nothing.
        ASSERT_FALSE(planned.empty());

        Lines expected;
        for (const PlannedStatement& statement : planned) {
            if (statement.when == PlannedStatement::When::NothingToUpdate) {
                expected.push_back("UPDATE QUERY: Nothing to update.");
                continue;
            }
            const bool matched
                = std::find(mode.matchedRecords.begin(), mode.matchedRecords.end(), statement.record)
                != mode.matchedRecords.end();
            // Under UPDATE&INSERT, record 1 (A17) is matched, so its follow-up INSERT is dropped
            // here; record 2 (B\2) has no row, so its INSERT stays expected.
            if (statement.when == PlannedStatement::When::IfUpdateFindsNoRow && matched)
                continue;
            expected.push_back(loggedAs(statement.text));
        }
        const size_t before = h.ui.log.size();
        h.workflow.UpdateSQLTable();
        Lines sent;
        // Under INSERTONLY, A17 is already stored, so its INSERT is still logged but rejected; the
        // ERROR line that follows must not count as a statement.
        for (const std::string& line : h.logFrom(before))
            // Not statements: the server's reason after a statement it rejected, and the warning
            // about a record that sent nothing.
            if (!line.starts_with("ERROR ") && !line.starts_with("SENT NOTHING: "))
                sent.push_back(withoutResult(line));
        EXPECT_EQ(sent, expected);
    }
}

// A configuration file and the connection step 3 makes with the test server's login.
class TableCheck : public DbTest {
protected:
    // Returns the findings of both the file check and the table check. The checks inside are
    // EXPECT_ because gtest's ASSERT_ macros cannot be used in a function that returns a value.
    CheckResult checkAgainstServer(const std::string& ini)
    {
        QFile file(dir.filePath(QStringLiteral("check.ini")));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(ini.data(), static_cast<qint64>(ini.size()));
        // Closing flushes Qt's buffer; runCheck opens the file by name and could otherwise read it
        // incomplete.
        file.close();
        CheckRequest request;
        request.iniFileName = file.fileName();
        CheckResult result = runCheck(request);
        DbConnection connection;
        const ConnectOutcome outcome = connectToServer(connection,
            { configuredCharset(std::nullopt), configuredTimeouts(std::nullopt) },
            { QString::fromStdString(dbtest::env("PLINTH_TEST_DB_HOST")),
                QString::fromStdString(dbtest::env("PLINTH_TEST_DB_USER")),
                QString::fromStdString(dbtest::env("PLINTH_TEST_DB_PASSWORD")) },
            database());
        EXPECT_EQ(outcome.reached, ConnectReached::Database) << outcome.error;
        checkTableOn(connection, result);
        return result;
    }

    // One line for each finding, such as "24 error FIELD3 FIELDNAME: ...", so that a failed
    // comparison shows readable text. Order counts, and a severity other than Error prints as a
    // warning.
    static std::string describe(const std::vector<Finding>& findings)
    {
        std::string text;
        for (const Finding& f : findings)
            text += std::to_string(f.line) + (f.severity == Severity::Error ? " error " : " warning ")
                + f.section + " " + f.key + ": " + f.message + "\n";
        return text;
    }

    QTemporaryDir dir;
};

// The tests expect findings at the line numbers noted here, so a line added or removed shifts
// those expectations. Both character positions are inclusive: 8 to 37 makes descr 30 characters
// wide.
std::string partsConfiguration(const std::string& table)
{
    return "[SETUP]\n" // 1
           "[PRIMARY]\n" // 2
           "STARTCHAR=1\n"
           "ENDCHAR=6\n"
           "FIELDTYPE=String\n"
           "FIELDNAME=code\n"
           "TABLE="
        + table
        + "\n" // 7
          "[FIELD1]\n" // 8
          "STARTCHAR=8\n"
          "ENDCHAR=37\n"
          "FIELDTYPE=HebString\n"
          "FIELDNAME=descr\n" // 12
          "UPDATE=Y\n"
          "[FIELD2]\n" // 14
          "STARTCHAR=39\n"
          "ENDCHAR=46\n"
          "FIELDTYPE=Date\n" // 17
          "FIELDNAME=counted\n"
          "UPDATE=Y\n"
          "[FIELD3]\n" // 20
          "STARTCHAR=48\n"
          "ENDCHAR=50\n"
          "FIELDTYPE=Integer\n"
          "FIELDNAME=colour\n" // 24
          "INSERT=Y\n"
          "[FIELD4]\n" // 26
          "STARTCHAR=52\n"
          "ENDCHAR=55\n"
          "FIELDTYPE=Integer\n"
          "FIELDNAME=QTY\n" // 30: column names match without regard to case
          "INSERT=Y\n";
}

TEST_F(TableCheck, NamesAMissingColumnAShortColumnAndATypeThatCannotHoldTheField)
{
    admin->exec("CREATE TABLE parts (code VARCHAR(6) PRIMARY KEY, descr VARCHAR(20), counted INT, qty INT)");
    const CheckResult result = checkAgainstServer(partsConfiguration("parts"));
    // The message quotes the column type as the server reports it, with a display width, although
    // the table was created with plain INT.
    const std::vector<Finding> expected = {
        { 12, Severity::Warning, "FIELD1", "FIELDNAME",
            "a HebString field of 30 characters into descr VARCHAR(20): longer values fail or are cut" },
        { 17, Severity::Error, "FIELD2", "FIELDTYPE",
            "a Date field into counted INT(11): the column's type cannot hold the field's values" },
        { 24, Severity::Error, "FIELD3", "FIELDNAME", "FIELDNAME=colour: table parts has no such column" },
    };
    EXPECT_EQ(describe(result.findings), describe(expected));
    EXPECT_EQ(checkStatus(result.findings), 2);
}

// No findings at all also shows that the configuration itself raises none, so those in the
// neighbouring tests come from their tables.
TEST_F(TableCheck, AFittingTableIsClean)
{
    admin->exec("CREATE TABLE parts (code VARCHAR(6) PRIMARY KEY, descr VARCHAR(30), counted DATE, colour "
                "SMALLINT, qty VARCHAR(4))");
    const CheckResult result = checkAgainstServer(partsConfiguration("parts"));
    EXPECT_EQ(describe(result.findings), "");
}

// The existing table's name differs by one letter, so a match on the beginning of a name would be
// noticed. The missing table is the only finding expected: its columns are not reported one by one
// as well.
TEST_F(TableCheck, NamesAMissingTable)
{
    admin->exec("CREATE TABLE parts (code VARCHAR(6) PRIMARY KEY)");
    const CheckResult result = checkAgainstServer(partsConfiguration("part"));
    const std::vector<Finding> expected
        = { { 7, Severity::Error, "PRIMARY", "TABLE", "TABLE=part: the database has no such table" } };
    EXPECT_EQ(describe(result.findings), describe(expected));
}

} // namespace
