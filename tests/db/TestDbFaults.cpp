#include "DbTestSupport.h"
#include "support/SteadyClocks.h"

#include "text/Cp1255.h"

#include <functional>

namespace {

using dbtest::DbTest;
using dbtest::Harness;
using namespace std::string_literals;

// Values as a report may hold them. Each must land exactly as read and never change what a
// statement does.
const std::vector<std::string> kHostileValues = {
    "kid's pen",
    "O''Brien",
    "back\\slash",
    "ends in backslash\\",
    "\\'",
    "\\",
    "'",
    "x'); DROP TABLE t; --",
    "'; SELECT 1; '",
    "a\0b"s,
    "\0"s,
    "\\0 \\n \\Z %_",
    "\xF9\xEC\xE5\xED, \xF2\xE5\xEC\xED", // Hebrew letters
    "line\r\nbreak",
    "\"double\" `back`",
};

class DbFaults : public DbTest {
protected:
    // Each value with its key, read back from the table; keys are k0, k1, ...
    std::vector<std::string> valuesInTable(const std::string& table)
    {
        std::vector<std::string> values;
        for (const auto& row :
            admin->rows("SELECT v FROM " + table + " ORDER BY CAST(SUBSTRING(k, 2) AS UNSIGNED)"))
            values.push_back(row[0]);
        return values;
    }
};

std::vector<std::vector<std::string>> keyValueColumns(const std::string& table)
{
    return { { "TABLE=" + table, "FIELDNAME=k", "FIELDTYPE=String" },
        { "FIELDNAME=v", "FIELDTYPE=String", "UPDATE=Y", "INSERT=Y" } };
}

TEST_F(DbFaults, ValuesLandExactlyAsRead)
{
    admin->exec("CREATE TABLE t (k VARCHAR(100) COLLATE utf8mb4_bin PRIMARY KEY, v VARCHAR(100))");
    Harness h(database());
    h.configure(keyValueColumns("t"), { "DO=INSERTONLY" });
    h.connect();
    std::vector<std::string> expected;
    for (size_t i = 0; i < kHostileValues.size(); ++i) {
        h.addRecord({ "k" + std::to_string(i), kHostileValues[i] });
        expected.push_back(cp1255::toUtf8(kHostileValues[i]));
    }
    h.workflow.UpdateSQLTable();
    EXPECT_EQ(h.workflow.failedStatements(), 0);
    EXPECT_EQ(valuesInTable("t"), expected);

    // The same values as keys of UPDATEs, with the values reversed.
    admin->exec("UPDATE t SET k = v WHERE k <> 'k0'");
    h.workflow.Button3Click();
    h.configure(keyValueColumns("t"), { "DO=UPDATEONLY" });
    h.connect();
    for (size_t i = 1; i < kHostileValues.size(); ++i)
        h.addRecord({ kHostileValues[i], "k" + std::to_string(i) });
    h.workflow.UpdateSQLTable();
    EXPECT_EQ(h.workflow.failedStatements(), 0);
    for (size_t i = 1; i < kHostileValues.size(); ++i)
        EXPECT_NE(
            h.logFrom(0)[h.logFrom(0).size() - kHostileValues.size() + i].find("Rows matched: 1  Changed: 1"),
            std::string::npos)
            << i;
    std::vector<std::string> keys;
    for (const auto& row :
        admin->rows("SELECT k FROM t WHERE k <> 'k0' ORDER BY CAST(SUBSTRING(v, 2) AS UNSIGNED)"))
        keys.push_back(row[0]);
    EXPECT_EQ(keys, std::vector<std::string>(expected.begin() + 1, expected.end()));
}

// On the default connection Hebrew arrives as Hebrew letters, in a utf8mb4 column and in a
// column of the server's hebrew set alike; the Hebrew key finds its row.
TEST_F(DbFaults, HebrewInUtf8mb4AndHebrewTables)
{
    admin->exec("CREATE TABLE t (k VARCHAR(10) PRIMARY KEY, v VARCHAR(20) CHARACTER SET utf8mb4, "
                "h VARCHAR(20) CHARACTER SET hebrew)");
    Harness h(database());
    auto columns = keyValueColumns("t");
    columns.push_back({ "FIELDNAME=h", "FIELDTYPE=HebString", "UPDATE=Y", "INSERT=Y" });
    h.configure(columns, {});
    h.connect();
    h.addRecord({ "\xF9\xEC\xE5\xED", "\xF9\xEC\xE5\xED", "\xF9\xEC\xE5\xED" }); // shalom
    h.workflow.UpdateSQLTable();
    EXPECT_EQ(admin->rows("SELECT HEX(k), HEX(v), HEX(h), CHAR_LENGTH(v) FROM t"),
        (std::vector<std::vector<std::string>> {
            { "D7A9D79CD795D79D", "D7A9D79CD795D79D", "F9ECE5ED", "4" } }));

    h.model().grid.setCell(1, 1, "\xE0"); // alef
    h.workflow.UpdateSQLTable();
    EXPECT_EQ(admin->scalar("SELECT HEX(v) FROM t"), "D790");
    EXPECT_EQ(h.workflow.failedStatements(), 0);
    // The log shows the statement in code page 1255, as the grid holds it.
    EXPECT_NE(
        h.logFrom(0).back().find("where k = '\xF9\xEC\xE5\xED' Result: 0|Rows matched: 1"), std::string::npos)
        << h.logFrom(0).back();
}

// With SQLCHARSET=latin1 the bytes go unchanged and land byte for byte in a latin1 column.
TEST_F(DbFaults, BytesUnchangedOnALatin1Connection)
{
    admin->exec("CREATE TABLE t (k VARCHAR(10) CHARACTER SET latin1 PRIMARY KEY, "
                "v VARCHAR(20) CHARACTER SET latin1)");
    Harness h(database());
    h.configure(keyValueColumns("t"), { "SQLCHARSET=latin1" });
    h.connect();
    const std::string bytes = "\xF9\xEC\xE5\xED \x80\xE9\xFF";
    h.addRecord({ "\xE0\xE1", bytes });
    h.workflow.UpdateSQLTable(); // no match, then the INSERT
    EXPECT_EQ(admin->rows("SELECT HEX(k), HEX(v) FROM t"),
        (std::vector<std::vector<std::string>> { { "E0E1", dbtest::hex(bytes) } }));
    h.model().grid.setCell(1, 1, "\xE2");
    h.workflow.UpdateSQLTable(); // the latin1 key matches
    EXPECT_EQ(admin->scalar("SELECT HEX(v) FROM t"), "E2");
    EXPECT_EQ(h.workflow.failedStatements(), 0);
}

// A rejected statement keeps its own log line; the server's error follows it in one more line,
// and both are marked as failures for the window and the quiet outputs.
TEST_F(DbFaults, RejectedStatementIsFollowedByTheServersError)
{
    admin->exec("CREATE TABLE t (k VARCHAR(10) PRIMARY KEY, v VARCHAR(100))");
    Harness h(database());
    h.configure(keyValueColumns("t"), { "DO=INSERTONLY" });
    h.connect();
    h.addRecord({ "A1", "first" });
    h.addRecord({ "A1", "duplicate key" });
    h.addRecord({ "A2", "goes on" });
    const size_t before = h.ui.log.size();
    EXPECT_TRUE(h.workflow.UpdateSQLTable());
    const auto lines = h.logFrom(before);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_TRUE(lines[0].ends_with(" Result: 0"));
    EXPECT_EQ(lines[1], "INSERTING: INSERT INTO t\r\n(k,v)\r\nVALUES ('A1','duplicate key')\r\n Result: 1");
    EXPECT_EQ(lines[2], "ERROR 1062: Duplicate entry 'A1' for key 'PRIMARY'");
    EXPECT_TRUE(lines[3].ends_with(" Result: 0"));
    const std::vector<LogKind> kinds(h.ui.logKinds.end() - 5, h.ui.logKinds.end());
    EXPECT_EQ(kinds,
        (std::vector<LogKind> {
            LogKind::Plain, LogKind::FailedStatement, LogKind::Failure, LogKind::Plain, LogKind::Summary }));
    EXPECT_TRUE(h.ui.messages.empty());
    EXPECT_TRUE(h.ui.errors.empty());
    EXPECT_EQ(h.workflow.failedStatements(), 1);
    EXPECT_EQ(admin->scalar("SELECT GROUP_CONCAT(v ORDER BY k) FROM t"), "first,goes on");
}

// A workflow over a RecordingUi with the key/value columns of table t and `records` records.
void prepare(Workflow& workflow, RecordingUi& ui, const std::string& database, const std::string& doValue,
    int records, const std::vector<std::string>& moreSettings = {})
{
    Harness fields(database);
    ui.fields = fields.ui.fields;
    RecordModel& model = workflow.model();
    model.grid.setColumnCount(2);
    model.grid.setRowCount(2);
    const auto columns = keyValueColumns("t");
    model.grid.attachDefinition(0, KeyValueList::fromLines(columns[0]));
    model.grid.attachDefinition(1, KeyValueList::fromLines(columns[1]));
    model.primaryColumn = 0;
    std::vector<std::string> settings { "DO=" + doValue };
    settings.insert(settings.end(), moreSettings.begin(), moreSettings.end());
    model.settings = KeyValueList::fromLines(settings);
    for (int i = 0; i < records; ++i) {
        model.grid.setRowCount(i + 3);
        const std::string key = "k" + std::to_string(i);
        model.grid.setRow(i + 1, std::vector<std::string_view> { key, "v" });
    }
    workflow.setState(WorkflowState::ConfigurationLoaded);
    workflow.ConnectClick();
}

// A long run lets the window repaint now and then without yielding to the event loop: after a
// record, once the repaint interval has passed; never while it has not.
TEST_F(DbFaults, LongRunKeepsTheWindowPainted)
{
    admin->exec("CREATE TABLE t (k VARCHAR(10) PRIMARY KEY, v VARCHAR(100))");
    const struct {
        const char* name;
        SteadyClock clock;
        int paints;
    } cases[] = {
        { "every interval passes", leapingSteadyClock(), 3 },
        { "no interval passes", frozenSteadyClock(), 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        admin->exec("DELETE FROM t");
        RecordingUi ui;
        Workflow workflow(ui);
        workflow.setSteadyClock(c.clock);
        prepare(workflow, ui, database(), "INSERTONLY", 3);
        ASSERT_EQ(workflow.state(), WorkflowState::DatabaseSelected);
        EXPECT_TRUE(workflow.UpdateSQLTable());
        EXPECT_EQ(workflow.failedStatements(), 0);
        EXPECT_EQ(admin->scalar("SELECT COUNT(*) FROM t"), "3");
        EXPECT_EQ(ui.repaints, c.paints);
    }
}

// The server drops the connection in the middle of a run: every further statement logs a
// non-zero result, nothing else happens, and the run ends normally. An option file asking for
// automatic reconnection does not change that.
TEST_F(DbFaults, ConnectionLostInTheMiddleOfARun)
{
    dbtest::OptionFileHome home("[plinth]\nreconnect=1\n");
    admin->exec("CREATE TABLE t (k VARCHAR(10) PRIMARY KEY, v VARCHAR(100))");
    RecordingUi ui;
    Workflow workflow(ui);
    workflow.setSteadyClock(frozenSteadyClock());
    constexpr int kRecords = 20;
    prepare(workflow, ui, database(), "INSERTONLY", kRecords);
    ASSERT_EQ(workflow.state(), WorkflowState::DatabaseSelected);
    RecordModel& model = workflow.model();

    // After the fifth INSERT (the run's first line is its start), kill the program's connection
    // from the test's own.
    const size_t killAtLine = ui.log.size() + 6;
    ui.onLog = [&](const std::string&) {
        if (ui.log.size() != killAtLine)
            return;
        admin->exec("SELECT ID FROM information_schema.PROCESSLIST WHERE DB='" + database()
            + "' AND ID <> CONNECTION_ID() INTO @victim");
        admin->exec("EXECUTE IMMEDIATE CONCAT('KILL ', @victim)");
    };
    const size_t before = ui.log.size();
    EXPECT_TRUE(workflow.UpdateSQLTable());
    const std::vector<std::string> lines(ui.log.begin() + static_cast<std::ptrdiff_t>(before), ui.log.end());
    // The start, five INSERTs, fifteen failed INSERTs each with the server's error, the summary.
    ASSERT_EQ(lines.size(), static_cast<size_t>(1 + 5 + 2 * (kRecords - 5) + 1));
    EXPECT_TRUE(lines[0].starts_with("UPDATE STARTED: "));
    for (size_t i = 1; i <= 5; ++i)
        EXPECT_TRUE(lines[i].starts_with("INSERTING: ") && lines[i].ends_with(" Result: 0")) << lines[i];
    for (size_t i = 6; i + 1 < lines.size(); i += 2) {
        EXPECT_TRUE(lines[i].starts_with("INSERTING: ") && !lines[i].ends_with(" Result: 0")) << lines[i];
        EXPECT_TRUE(lines[i + 1].starts_with("ERROR 20")) << lines[i + 1];
    }
    // The summary says plainly where the connection went and what it cost; each record not
    // written is kept for a replay.
    EXPECT_EQ(lines.back(),
        "SUMMARY: 20 records: 5 written (0 updated, 5 inserted), 15 not written, 0.0 s; the connection was "
        "lost after record 5");
    EXPECT_EQ(ui.summaries, std::vector<std::string> { lines.back() });
    ASSERT_EQ(ui.rejected.size(), 15u);
    EXPECT_NE(ui.rejected[0].find(" record 6, key [k5]: error 20"), std::string::npos) << ui.rejected[0];
    EXPECT_EQ(admin->scalar("SELECT COUNT(*) FROM t"), "5");
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_TRUE(ui.errors.empty());
    EXPECT_EQ(workflow.failedStatements(), kRecords - 5);
    EXPECT_EQ(workflow.state(), WorkflowState::DatabaseSelected);

    // A second run on the lost connection: each UPDATE fails without an info text, and each
    // INSERT after it fails too.
    model.settings = KeyValueList::fromLines({ "DO=UPDATE&INSERT" });
    ui.onLog = nullptr;
    const size_t second = ui.log.size();
    EXPECT_TRUE(workflow.UpdateSQLTable());
    // The start; for each record a failed UPDATE and a failed INSERT, each with its error; the
    // summary.
    ASSERT_EQ(ui.log.size() - second, 4u * kRecords + 2);
    EXPECT_EQ(ui.log.back(),
        "SUMMARY: 20 records: 0 written (0 updated, 0 inserted), 20 not written, 0.0 s; the connection was "
        "lost at the first record");
    const std::string update = ui.log[second + 1];
    const std::string updateStart = "UPDATING: update t set v = 'v'\r \nwhere k = 'k0' Result: ";
    ASSERT_TRUE(update.starts_with(updateStart) && update.ends_with("|")) << update;
    EXPECT_NE(update.substr(updateStart.size()), "0|");
    EXPECT_TRUE(ui.log[second + 2].starts_with("ERROR 20"));
    EXPECT_FALSE(ui.log[second + 3].ends_with(" Result: 0"));
    EXPECT_EQ(workflow.failedStatements(), 3 * kRecords - 5);
}

} // namespace

// A statement the server never answers cannot hang step 4: after the statement timeout
// (SQLTIMEOUT here) it is a failed statement, and the run goes on to its end.
TEST_F(DbFaults, AStatementThatNeverEndsTimesOut)
{
    admin->exec("CREATE TABLE t (k VARCHAR(10) PRIMARY KEY, v VARCHAR(100))");
    RecordingUi ui;
    Workflow workflow(ui);
    workflow.setSteadyClock(frozenSteadyClock());
    prepare(workflow, ui, database(), "INSERTONLY", 2, { "SQLTIMEOUT=1" });
    ASSERT_EQ(workflow.state(), WorkflowState::DatabaseSelected);
    // The test's own connection holds the table: the INSERT waits for a lock that never comes.
    admin->exec("LOCK TABLES t WRITE");
    const size_t before = ui.log.size();
    EXPECT_TRUE(workflow.UpdateSQLTable());
    admin->exec("UNLOCK TABLES");
    // The start, two failed INSERTs each with the server's error, the summary.
    ASSERT_EQ(ui.log.size() - before, 6u);
    for (size_t line = before + 1; line < before + 5; line += 2) {
        EXPECT_FALSE(ui.log[line].ends_with(" Result: 0")) << ui.log[line];
        EXPECT_TRUE(ui.log[line + 1].starts_with("ERROR 20")) << ui.log[line + 1];
    }
    EXPECT_TRUE(ui.log.back().ends_with("2 not written, 0.0 s; the connection was lost at the first record"))
        << ui.log.back();
    EXPECT_EQ(workflow.failedStatements(), 2);
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_TRUE(ui.errors.empty());
    // The server may still carry out the first INSERT once the lock goes: a statement that timed
    // out can have landed. The second one never reached it.
    EXPECT_LE(std::stoi(admin->scalar("SELECT COUNT(*) FROM t")), 1);
}
