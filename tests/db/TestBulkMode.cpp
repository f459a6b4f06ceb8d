/*
 * Writes the same records into the same table twice, record by record and with BULK set, and
 * demands equal rows, summaries, counts of failed statements and rejected records. Two tables of
 * cases go through BulkMode::run, which builds table t anew for each run and returns what the run
 * left behind; the log text then proves which path the batches took. The other tests drive a
 * Harness themselves, in the order configure, connect, addRecord, UpdateSQLTable. The admin
 * connection prepares and inspects the table, while h.ui gathers log lines, summaries and rejected
 * records. Expected texts are matched against the log literally, so a reworded message needs the
 * same change here.
 */
#include "DbTestSupport.h"
#include "db/DbConnection.h"
#include "support/ServerOfItsOwn.h" // this program sets the server's global variables

#include <QTemporaryDir>
#include <algorithm>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>

namespace {

using dbtest::DbTest;
using dbtest::Harness;
using Rows = std::vector<std::vector<std::string>>;
using Lines = std::vector<std::string>;

// One report written into table t record by record and in batches of three.
struct BulkCase {
    // Shown as the trace of each failing check, so it has to tell the cases apart.
    std::string name;
    // Run in order on the admin connection after t is dropped. Both runs of a comparison therefore
    // start from the same rows, triggers and counters.
    Lines table; // statements that make t and its first rows
    std::vector<Lines> columns; // column definitions; column 0 is the primary column
    // Settings common to both runs. BULK does not belong here, because the batched run adds it and
    // the run it is compared with must do without.
    Lines settings;
    // One value per column, in the order of the column definitions, so the first value is the key.
    std::vector<Lines> records;
    // A substring that the batched run's joined log must hold. In the first test it also decides
    // whether a batch may be rolled back: the word "undone" has to appear in the log exactly when
    // it appears here.
    std::string path; // what the batched run's log says of how it went
    std::string options = {}; // the [plinth] group of the client option file
    // Narrowed where the two runs may rightly differ in a column. With an AUTO_INCREMENT id, a
    // batch that is rolled back has already used up numbers, so that case selects only k and v.
    std::string select = "SELECT * FROM t"; // the table's rows that must be equal
    // Zero leaves the server's value as it is.
    unsigned long maxPacket = 0; // the server's max_allowed_packet for the run's connection, if set
};

// What a run leaves behind: the table, the summary without its time, the failed statements and
// the rejected records without their time stamps.
struct RunResult {
    // Sorted by run, so two results compare equal whatever order the server returned the rows in.
    Rows table;
    std::string summary;
    int failedStatements = 0;
    Lines rejected;
    // Not compared between the runs, since the two paths log differently by design. It is searched
    // for the case's path, and for BULK and BATCH lines that must be absent without the setting.
    Lines log;
};

// The time is the clause ", 12.3 s" (other clauses may hold " s" too: "sent nothing").
std::string withoutSeconds(std::string summary)
{
    // The group keeps what follows the time. ", 1 not written, 12.3 s; the connection was lost"
    // becomes ", 1 not written; the connection was lost", and a time at the very end vanishes
    // whole. Exactly one digit is expected after the point; a summary in another format would keep
    // its time and make the comparisons fail from run to run.
    static const std::regex time(", [0-9]+\\.[0-9] s(;|$)");
    return std::regex_replace(summary, time, "$1", std::regex_constants::format_first_only);
}

// Two runs reject the same record at different moments, so the stamp has to go before the texts
// can be compared. The statement lines stay as they are.
std::string withoutTimeStamp(const std::string& rejected)
{
    // Reading line by line ends each line with a newline, the last one too, even where the input
    // had none. Both sides of a comparison pass through here, so this makes no difference between
    // them.
    std::istringstream in(rejected);
    std::string out;
    // A comment line loses the 20 characters after its "-- ", which is the room of a date, a
    // blank, a time and a blank (10 + 1 + 8 + 1); the text from position 23 on is kept. A line
    // that starts with "-- " but has fewer than 23 characters makes substr throw, so the rejected
    // texts must not hold short comment lines.
    for (std::string line; std::getline(in, line);)
        out += (line.starts_with("-- ") ? "-- " + line.substr(23) : line) + "\n";
    return out;
}

// The definition of column 0, which also names the table. It carries neither UPDATE nor INSERT,
// unlike the value columns.
Lines keyValueColumns(const std::string& key = "String")
{
    // The field type matters apart from the column's SQL type. An Integer key 012 sent to a
    // VARCHAR column holding '12' is one of the cases where the two together force the records out
    // of the batch.
    return { "TABLE=t", "FIELDNAME=k", "FIELDTYPE=" + key };
}

// A column that is both updated and inserted. Cases that need only one of the two spell their
// definition out, such as n with INSERT=Y alone, whose stored value an update must leave alone.
Lines valueColumn(const std::string& name, const std::string& type = "String", const Lines& more = {})
{
    // The extra settings, such as IFEMPTY=EXCLUDE, are appended last, after the four that are
    // always there.
    Lines column { "FIELDNAME=" + name, "FIELDTYPE=" + type, "UPDATE=Y", "INSERT=Y" };
    column.insert(column.end(), more.begin(), more.end());
    return column;
}

// Bytes above 0x7F, so the result depends on the character sets of field, column and connection.
// The single-byte case stores the same four bytes as _hebrew 0xF9ECE5ED, so its first record has
// to find that row and update it.
const std::string kShalom = "\xF9\xEC\xE5\xED";
// These phrases are parts of the log's plan line. Cases use them as their path when the batches
// are expected to go out as planned, and the test of the log lines builds its whole first line
// from them.
const std::string kBatchedUpsert = "one INSERT ... ON DUPLICATE KEY UPDATE of many rows";
const std::string kBatchedInsert = "one INSERT of many rows";
// Where the server binds arrays (MariaDB), the plan's line ends so.
const std::string kBoundAsArrays = ", the rows bound as arrays to a prepared statement";

// Each entry is filled by position, in the order of BulkCase's fields, and trailing fields may be
// left to their defaults. The cases vary what can make a batch differ from single statements:
// repeated keys, blank values, values a column refuses, missing or additional unique keys, engines
// without rollback and lax sql_mode. The list is built once, at the first call.
const std::vector<BulkCase>& bulkCases()
{
    // Batches hold three records here, so the place of a record decides what it tests: n1, N1, n2
    // and n3, n3, n4 each keep a repeated key inside one batch. Dates come in two kinds.
    // '2024-02-30' is foreseen by the client and its record goes alone, with nothing undone;
    // '2024-2-30' is left to the server, which fails row 2 of the batch and has it undone. Under
    // the lax mode 'abcdef' is cut to 'abc' on insert: its own UPDATE finds no such key and its
    // INSERT clashes, whereas an upsert would overwrite row 'abc'.
    static const std::vector<BulkCase> cases {
        { "UPDATE&INSERT over half the keys, a key twice, blanks left out, Hebrew and case",
            { "CREATE TABLE t (k VARCHAR(10) PRIMARY KEY, q INT, d VARCHAR(30), h VARCHAR(20) CHARACTER SET "
              "hebrew)",
                "INSERT INTO t VALUES ('a1', 1, 'old', 'x'), ('a3', 3, 'old', NULL), ('a5', 5, 'old', 'y')" },
            { keyValueColumns(), valueColumn("q", "Integer"),
                valueColumn("d", "String", { "IFEMPTY=EXCLUDE" }), valueColumn("h", "HebString") },
            {},
            { { "a1", "10", "new one", kShalom }, { "a2", "20", "kid's", "" },
                { "a2", "21", "second a2", "" }, { "a3", "30", "   ", "x" },
                { "a4", "40", "back\\slash", kShalom + " 2" }, { "a5", "", "five", "" },
                { "a6", "60", "six", "\xE0" }, { "A1 ", "11", "case and blank", "" } },
            kBatchedUpsert },
        { "UPDATE&INSERT leaves alone a record without a key or with nothing to update",
            { "CREATE TABLE t (k VARCHAR(10) PRIMARY KEY, q INT, n VARCHAR(10))",
                "INSERT INTO t VALUES ('b2', 1, 'kept')" },
            { keyValueColumns(), valueColumn("q", "Integer"),
                { "FIELDNAME=n", "FIELDTYPE=String", "INSERT=Y" } },
            {}, { { "b1", "", "n1" }, { "", "5", "n2" }, { "b2", "7", "n3" }, { "b3", "8", "" } },
            kBatchedUpsert },
        { "UPDATE&INSERT of every type, blanks to defaults and kept",
            { "CREATE TABLE t (k VARCHAR(10) PRIMARY KEY, i INT, r DECIMAL(8,2), dt DATE, tm TIME, b "
              "CHAR(1), "
              "s VARCHAR(10))",
                "INSERT INTO t VALUES ('c2', 1, 1.5, '1999-09-09', '01:02:03', 'Y', 'old')" },
            { keyValueColumns(), valueColumn("i", "Integer", { "IFEMPTY=ZERO" }),
                valueColumn("r", "Real", { "IFEMPTY=ZERO" }), valueColumn("dt", "Date", { "IFEMPTY=ZERO" }),
                valueColumn("tm", "Time", { "IFEMPTY=ZERO" }),
                valueColumn("b", "Boolean", { "IFEMPTY=ZERO" }),
                valueColumn("s", "String", { "IFEMPTY=NOTHING" }) },
            {},
            { { "c1", "5", "2.25", "2026-01-02", "10:11:12", "Y", "s1" },
                { "c2", "  ", " ", "  ", " ", " ", "  " },
                { "c3", "-7", "+3.5", "2026-12-31", "23:59:59", "N", "" },
                { "c4", "x7", "4", " ", "", "Y", "s4" }, { "c5", "8", "1", "2026-02-02", "", "N", "s5" } },
            // The Integer x7 is refused by its INT column: foreseen, it goes alone.
            "will refuse under the session's strict sql_mode" },
        { "UPDATE&INSERT: a value too long for its column fails its record only",
            { "CREATE TABLE t (k VARCHAR(10) PRIMARY KEY, v VARCHAR(5))",
                "INSERT INTO t VALUES ('d2', 'old')" },
            { keyValueColumns(), valueColumn("v") }, {},
            { { "d1", "ok1" }, { "d2", "much too long" }, { "d3", "ok3" }, { "d4", "long as well" },
                { "d5", "ok5" }, { "d6", "ok6" }, { "d7", "ok7" } },
            "BULK: one by one: record 2 and each later record with a value that its column will refuse" },
        { "UPDATE&INSERT: dates that are no day are foreseen and fail their records only",
            { "CREATE TABLE t (k VARCHAR(10) PRIMARY KEY, v DATE, w DATETIME)",
                "INSERT INTO t VALUES ('d2', '2000-01-01', NULL)" },
            { keyValueColumns(), valueColumn("v"), valueColumn("w") }, {},
            { { "d1", "2024-01-01", "2024-01-01 23:59:59" }, { "d2", "2024-02-30", "" },
                { "d3", "2024-02-29", "2024-02-29 00:00:00.5" }, { "d4", "2024-13-01", "" },
                { "d5", "2023-02-29", "" }, { "d6", "2000-02-29", "2024-01-06 24:00:00" },
                { "d7", "1900-02-29", "" }, { "d8", "2024-04-31", "" }, { "d9", "2024-12-31", "" } },
            "with a value that its column will refuse" },
        { "UPDATE&INSERT: a date the client does not judge fails in its batch",
            { "CREATE TABLE t (k VARCHAR(10) PRIMARY KEY, v DATE)",
                "INSERT INTO t VALUES ('d2', '2000-01-01')" },
            { keyValueColumns(), valueColumn("v") }, {},
            // A one-digit month is the server's to read.
            { { "d1", "2024-01-01" }, { "d2", "2024-2-30" }, { "d3", "2024-01-03" } },
            "at row 2; undone, record 2 written one by one" },
        { "UPDATE&INSERT under a lax sql_mode: a key too long for its column",
            { "CREATE TABLE t (k VARCHAR(3) PRIMARY KEY, v VARCHAR(10))",
                "INSERT INTO t VALUES ('abc', 'old')" },
            { keyValueColumns(), valueColumn("v") }, {},
            { { "abcdef", "cut key" }, { "x1", "one" }, { "x2", "two" }, { "x3", "three" } },
            "would not store as it is written (here 'abcdef')", "init-command=SET SESSION sql_mode=''" },
        { "UPDATE&INSERT under a lax sql_mode: a value cut to its column draws a warning",
            { "CREATE TABLE t (k VARCHAR(10) PRIMARY KEY, v VARCHAR(3))",
                "INSERT INTO t VALUES ('x1', 'old')" },
            { keyValueColumns(), valueColumn("v") }, {},
            { { "x1", "much too long" }, { "x2", "two" }, { "x3", "three" } }, "warnings; undone",
            "init-command=SET SESSION sql_mode=''" },
        { "INSERTONLY: a key twice is rejected, the rest lands",
            { "CREATE TABLE t (k VARCHAR(10) PRIMARY KEY, v VARCHAR(10))",
                "INSERT INTO t VALUES ('e0', 'old')" },
            { keyValueColumns(), valueColumn("v") }, { "DO=INSERTONLY" },
            { { "e1", "one" }, { "e0", "clash" }, { "e2", "two" }, { "e3", "three" }, { "e3", "again" },
                { "e4", "" } },
            "undone, written one by one" },
        { "INSERTONLY: a record that leaves out a column without a default fails alone",
            { "CREATE TABLE t (k VARCHAR(10) PRIMARY KEY, q INT, n VARCHAR(10) NOT NULL)" },
            { keyValueColumns(), valueColumn("q", "Integer"),
                valueColumn("n", "String", { "IFEMPTY=EXCLUDE" }) },
            { "DO=INSERTONLY" },
            { { "m1", "1", "one" }, { "m2", "2", "  " }, { "m3", "3", "three" }, { "m4", "4", "four" },
                { "m5", "5", "" }, { "m6", "6", "six" } },
            "with a value that its column will refuse" },
        { "UPDATE&INSERT: a record without a value for a column without a default is updated alone",
            { "CREATE TABLE t (k VARCHAR(10) PRIMARY KEY, q INT, n VARCHAR(10) NOT NULL, "
              "g INT AS (q * 2) VIRTUAL, a INT NOT NULL DEFAULT 7)",
                "INSERT INTO t (k, q, n) VALUES ('m2', 1, 'old')" },
            { keyValueColumns(), valueColumn("q", "Integer"),
                valueColumn("n", "String", { "IFEMPTY=EXCLUDE" }) },
            {},
            { { "m1", "1", "one" }, { "m2", "2", "  " }, { "m3", "3", "three" }, { "m4", "4", "four" },
                { "m5", "5", "" }, { "m6", "6", "six" } },
            "with a value that its column will refuse" },
        { "INSERTONLY: a key that repeats in its batch goes alone, in its place",
            { "CREATE TABLE t (k VARCHAR(10) PRIMARY KEY, v VARCHAR(10))" },
            { keyValueColumns(), valueColumn("v") }, { "DO=INSERTONLY" },
            // Batches of three: the repeats stay within their batch.
            { { "n1", "one" }, { "N1", "again" }, { "n2", "two" }, { "n3", "three" }, { "n3", "" },
                { "n4", "four" }, { "n5", kShalom }, { "n6", "six" } },
            "whose key repeats an earlier record's of its batch" },
        { "INSERTONLY into a table without a unique key keeps every copy",
            { "CREATE TABLE t (k VARCHAR(10), v VARCHAR(10))" }, { keyValueColumns(), valueColumn("v") },
            { "DO=INSERTONLY" }, { { "f1", "one" }, { "f1", "one" }, { "f2", kShalom }, { "f3", "" } },
            kBatchedInsert },
        { "UPDATEONLY of the keys that are there, a key twice, in another case, blanks left out",
            { "CREATE TABLE t (k VARCHAR(10) PRIMARY KEY, q INT, d VARCHAR(10))",
                "INSERT INTO t VALUES ('g1', 1, 'old'), ('g2', 2, 'old'), ('g3', 3, NULL)" },
            { keyValueColumns(), valueColumn("q", "Integer"),
                valueColumn("d", "String", { "IFEMPTY=EXCLUDE" }) },
            { "DO=UPDATEONLY" },
            { { "g1", "10", "new" }, { "g1", "11", "later" }, { "g9", "90", "none" }, { "G2 ", "20", "  " },
                { "", "5", "no key" }, { "g3", "", "" }, { "g3", "12.5", kShalom } },
            "each one UPDATE of the table joined with the batch's rows" },
        { "UPDATEONLY of an Integer field into a text column goes one by one",
            { "CREATE TABLE t (k VARCHAR(10) PRIMARY KEY, v VARCHAR(10))",
                "INSERT INTO t VALUES ('g1', 'old')" },
            { keyValueColumns(), valueColumn("v", "Integer") }, { "DO=UPDATEONLY" },
            { { "g1", "12" }, { "g1", "12.50" } }, "v takes unquoted numbers but is no exact number column" },
        { "UPDATE&INSERT without a unique key on the primary column goes one by one",
            { "CREATE TABLE t (k VARCHAR(10), v VARCHAR(10), INDEX (k))",
                "INSERT INTO t VALUES ('h1', 'old'), ('h1', 'old too')" },
            { keyValueColumns(), valueColumn("v") }, {},
            { { "h1", "both" }, { "h2", "new" }, { "h2", "again" } }, "no unique key on k alone" },
        { "UPDATE&INSERT with a second unique key goes one by one",
            { "CREATE TABLE t (k VARCHAR(10) PRIMARY KEY, v VARCHAR(10) UNIQUE)",
                "INSERT INTO t VALUES ('i1', 'taken')" },
            { keyValueColumns(), valueColumn("v") }, {}, { { "i2", "taken" }, { "i3", "free" } },
            "no unique key on k alone" },
        { "UPDATE&INSERT of a column that is updated and not inserted goes one by one",
            { "CREATE TABLE t (k VARCHAR(10) PRIMARY KEY, v VARCHAR(10))",
                "INSERT INTO t VALUES ('j1', 'old')" },
            { keyValueColumns(), { "FIELDNAME=v", "FIELDTYPE=String", "UPDATE=Y" } }, {},
            { { "j1", "new" }, { "j2", "never" } }, "v is updated but not inserted" },
        { "UPDATE&INSERT of an Integer key into a number column",
            { "CREATE TABLE t (k INT PRIMARY KEY, v VARCHAR(10))", "INSERT INTO t VALUES (7, 'old')" },
            { keyValueColumns("Integer"), valueColumn("v") }, {},
            { { "007", "seven" }, { "8", "eight" }, { "+8", "again" }, { "9", "nine" } }, kBatchedUpsert },
        { "UPDATE&INSERT of an Integer key into a text column goes one by one",
            { "CREATE TABLE t (k VARCHAR(10) PRIMARY KEY, v VARCHAR(10))",
                "INSERT INTO t VALUES ('12', 'old')" },
            { keyValueColumns("Integer"), valueColumn("v") }, {}, { { "012", "twelve" }, { "12", "again" } },
            "would not store as it is written (here '012')" },
        { "A table that cannot undo a batch goes one by one",
            { "CREATE TABLE t (k VARCHAR(10) PRIMARY KEY, v VARCHAR(10)) ENGINE=MyISAM" },
            { keyValueColumns(), valueColumn("v") }, { "DO=INSERTONLY" },
            { { "m1", "one" }, { "m1", "two" } }, "cannot undo a failed batch" },
        { "UPDATE&INSERT on a single-byte connection",
            { "CREATE TABLE t (k VARCHAR(10) PRIMARY KEY, v VARCHAR(20)) CHARACTER SET hebrew",
                "INSERT INTO t VALUES (_hebrew 0xF9ECE5ED, 'old')" },
            { keyValueColumns(), valueColumn("v") }, { "SQLCHARSET=hebrew" },
            { { kShalom, "\xE0\xE1" }, { "\xE0", kShalom }, { "\xE1", "x" }, { "\xE0", "y" } },
            kBatchedUpsert },
    };
    return cases;
}

// Adds to the database fixture the one step that the case-driven tests share. Tests that watch the
// log as it grows, or need a fixed order of lines, build their own Harness instead.
class BulkMode : public DbTest {
protected:
    // Performs one complete run from an empty start and reduces it to what two runs can be
    // compared by. The caller passes BULK through extraSettings; an empty list gives the
    // record-by-record reference.
    RunResult run(const BulkCase& c, const Lines& extraSettings)
    {
        // The case's second run must not see the rows of its first, nor those of the case before.
        // Dropping the table also removes its triggers and resets its AUTO_INCREMENT counter.
        admin->exec("DROP TABLE IF EXISTS t");
        for (const std::string& statement : c.table)
            admin->exec(statement);
        // Declared before the harness, so the option file is in place when the connection is made
        // and outlives the harness at the end of the function. It stays empty for cases without
        // client options.
        std::optional<dbtest::OptionFileHome> home;
        if (!c.options.empty())
            home.emplace("[plinth]\n" + c.options + "\n");
        Harness h(database());
        // A copy, because the case is constant and is run again with other extra settings.
        Lines settings = c.settings;
        settings.insert(settings.end(), extraSettings.begin(), extraSettings.end());
        h.configure(c.columns, settings);
        if (c.maxPacket > 0) {
            // Only the run's own connection meets the small packet: a session keeps the value
            // it met at connecting.
            const std::string before = admin->scalar("SELECT @@GLOBAL.max_allowed_packet");
            // The variable is global to the server, so the old value is read first and put back as
            // soon as the run's connection exists. Connections made later are then unaffected,
            // while the run keeps the small packet throughout.
            admin->exec("SET GLOBAL max_allowed_packet = " + std::to_string(c.maxPacket));
            h.connect();
            admin->exec("SET GLOBAL max_allowed_packet = " + before);
        } else {
            h.connect();
        }
        // The views point into the case's own strings, which live as long as the static or local
        // list of cases, well beyond this run.
        for (const Lines& record : c.records)
            h.addRecord(std::vector<std::string_view>(record.begin(), record.end()));
        // Marks the end of what connecting and adding records may have logged, so that the
        // returned log holds the lines of the update alone.
        const size_t before = h.ui.log.size();
        h.workflow.UpdateSQLTable();
        RunResult result;
        // Read over the admin connection and not the run's own, so it shows what was committed.
        result.table = admin->rows(c.select);
        // A SELECT without ORDER BY promises no order, and batches may insert rows in another
        // sequence than single statements. Without the sort, equal tables could compare as
        // different.
        std::sort(result.table.begin(), result.table.end());
        // A run that gave no summary yields an empty text, which the comparisons can handle, where
        // back() on an empty list would be undefined.
        result.summary = h.ui.summaries.empty() ? "" : withoutSeconds(h.ui.summaries.back());
        result.failedStatements = h.workflow.failedStatements();
        for (const std::string& rejected : h.ui.rejected)
            result.rejected.push_back(withoutTimeStamp(rejected));
        result.log = h.logFrom(before);
        // No case here may end in a message to the user. The streamed front() is evaluated only
        // when the check fails, and then the list has an element.
        EXPECT_TRUE(h.ui.messages.empty()) << h.ui.messages.front();
        return result;
    }
};

// Ends every entry with a newline, so a search can also span the border between two log entries
// and thereby check that one directly follows the other.
std::string joined(const Lines& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

// Batches leave the table as record by record does, count the same, fail the same records with
// the same statements; the log says which path the batches took.
TEST_F(BulkMode, BatchesLeaveTheTableAsRecordByRecordDoes)
{
    for (const BulkCase& c : bulkCases()) {
        SCOPED_TRACE(c.name);
        // The reference comes first and has no BULK setting at all. Each call rebuilds t, so the
        // order of the two runs does not influence the results.
        const RunResult oneByOne = run(c, {});
        const RunResult batched = run(c, { "BULK=3" });
        // Guards the comparison below: if both runs wrote nothing, two empty tables would be equal
        // and the case would prove nothing. A new case must therefore leave at least one row.
        EXPECT_FALSE(oneByOne.table.empty());
        EXPECT_EQ(batched.table, oneByOne.table);
        // The summary splits the written records into updated and inserted, so this catches a
        // batch that leaves the right rows but counts them wrongly.
        EXPECT_EQ(batched.summary, oneByOne.summary);
        EXPECT_EQ(batched.failedStatements, oneByOne.failedStatements);
        // Covers the order of the rejected records as well as their texts. A record that failed
        // inside a batch must be reported with its own single statement, just as if it had been
        // written alone.
        EXPECT_EQ(batched.rejected, oneByOne.rejected);
        // Equal results alone would also come from a batched run that quietly wrote one by one.
        // This proves that the intended path was taken, or that the expected reason for leaving it
        // was given.
        EXPECT_NE(joined(batched.log).find(c.path), std::string::npos) << joined(batched.log);
        // A batch is undone only where the case means it to be.
        EXPECT_EQ(joined(batched.log).find("undone") != std::string::npos,
            c.path.find("undone") != std::string::npos)
            << joined(batched.log);
        // Without BULK nothing of the batches shows.
        EXPECT_EQ(joined(oneByOne.log).find("BULK"), std::string::npos);
        EXPECT_EQ(joined(oneByOne.log).find("BATCH"), std::string::npos);
    }
}

// Records that a batch would have written otherwise than their own statements: each gives the
// record-by-record result in batches of one and of many, and the log says once why such records
// go one by one.
TEST_F(BulkMode, RecordsABatchWouldWriteOtherwiseGiveTheRecordByRecordResult)
{
    // Unlike the cases above, these state the reference's summary outright. A mistake that both
    // ways of writing share would pass a mere comparison, but not this.
    struct Case {
        BulkCase run;
        std::string oneByOneSummary; // what record by record gives, without the time
        // The BULK settings to try, each compared with the same reference run.
        Lines bulks;
    };
    // Each of these characters takes one byte here and three in UTF-8, and the length as sent is
    // what counts. Two such values make 18,000,000 bytes, more than a packet limit of 16 MiB
    // (16,777,216) lets through, though each fits alone.
    const std::string euros3M(3000000, '\x80'); // 9,000,000 bytes in UTF-8
    // 450,000 bytes once converted. Under the packet of 1,048,576 bytes two of them fit in a
    // statement with 900,000 bytes, and three do not with 1,350,000. Measured before conversion,
    // six would seem to fit, at 900,000 bytes.
    const std::string euros150k(150000, '\x80');
    // 1,200,000 bytes once converted, beyond the small packet even as a single record, although
    // its 400,000 unconverted bytes would fit.
    const std::string euros400k(400000, '\x80');
    // BULK=100 puts all records of a case into one batch, since no case that uses this list has
    // that many. BULK=1 tests the other end, where each batch is a single record.
    const Lines manySizes { "BULK=1", "BULK=100" };
    // Twelve records that must land, e1 to e12, with one in their midst that cannot. After the
    // insertion below it is the seventh of thirteen, with six records on either side, so both
    // earlier and later ones are shown to survive.
    std::vector<Lines> twelveEuros;
    for (int i = 1; i <= 12; ++i)
        twelveEuros.push_back({ "e" + std::to_string(i), euros150k });
    // Too long for any statement: it fails unsent, and the connection stays for the records after it.
    twelveEuros.insert(twelveEuros.begin() + 6, { "big", euros400k });
    // Most keys here are changed by the column when stored. With row 12 present, the UPDATE for
    // '12.4' compares unrounded and finds nothing, then its INSERT rounds to 12 and clashes: the
    // record fails. An upsert would meet the same clash and overwrite row 12. '12.6' likewise runs
    // into the 13 written just before, which gives two inserted and two not written. The trigger
    // cases differ for another reason: a BEFORE INSERT trigger also fires for a row that an upsert
    // turns into an update, but not for a plain UPDATE.
    const std::vector<Case> cases {
        { { "a text key that an INT column rounds to another row's",
              { "CREATE TABLE t (k INT PRIMARY KEY, v VARCHAR(40))", "INSERT INTO t VALUES (12, 'orig')" },
              { keyValueColumns(), valueColumn("v") }, {},
              { { "12.4", "new" }, { "13", "thirteen" }, { "12.6", "new" }, { "14", "fourteen" } },
              "would not store as it is written (here '12.4')" },
            "SUMMARY: 4 records: 2 written (0 updated, 2 inserted), 2 not written", manySizes },
        { { "a Real key that an INT column rounds to another row's",
              { "CREATE TABLE t (k INT PRIMARY KEY, v VARCHAR(40))", "INSERT INTO t VALUES (10, 'orig')" },
              { keyValueColumns("Real"), valueColumn("v") }, {},
              { { "9.6", "new" }, { "20", "a" }, { "21", "b" } }, "(here '9.6')" },
            "SUMMARY: 3 records: 2 written (0 updated, 2 inserted), 1 not written", manySizes },
        { { "a DATETIME key with a fraction of a second the column drops",
              { "CREATE TABLE t (k DATETIME PRIMARY KEY, v VARCHAR(40))",
                  "INSERT INTO t VALUES ('2024-01-05 10:00:00', 'orig')" },
              { keyValueColumns(), valueColumn("v") }, {},
              { { "2024-01-05 10:00:00.4", "new" }, { "2024-01-06 00:00:00", "a" },
                  { "2024-01-07 00:00:00", "b" } },
              "(here '2024-01-05 10:00:00.4')" },
            "SUMMARY: 3 records: 2 written (0 updated, 2 inserted), 1 not written", manySizes },
        { { "a TIME key with a fraction of a second the column drops",
              { "CREATE TABLE t (k TIME PRIMARY KEY, v VARCHAR(40))",
                  "INSERT INTO t VALUES ('10:00:00', 'orig')" },
              { keyValueColumns(), valueColumn("v") }, {},
              { { "10:00:00.4", "new" }, { "11:00:00", "a" }, { "12:00:00", "b" } }, "(here '10:00:00.4')" },
            "SUMMARY: 3 records: 2 written (0 updated, 2 inserted), 1 not written", manySizes },
        { { "a DECIMAL key with more decimals than the column keeps",
              { "CREATE TABLE t (k DECIMAL(6,2) PRIMARY KEY, v VARCHAR(40))",
                  "INSERT INTO t VALUES (1.01, 'orig')" },
              { keyValueColumns("Real"), valueColumn("v") }, {},
              { { "1.005", "new" }, { "2.5", "a" }, { "2.50", "b" }, { "3", "c" } }, "(here '1.005')" },
            "SUMMARY: 4 records: 3 written (1 updated, 2 inserted), 1 not written", manySizes },
        { { "a CHAR key with a trailing blank under a collation that compares it",
              { "CREATE TABLE t (k CHAR(5) COLLATE utf8mb4_nopad_bin PRIMARY KEY, v VARCHAR(40))",
                  "INSERT INTO t VALUES ('a', 'orig')" },
              { keyValueColumns(), valueColumn("v") }, {}, { { "a ", "new" }, { "b", "b" }, { "c", "c" } },
              "(here 'a ')" },
            "SUMMARY: 3 records: 2 written (0 updated, 2 inserted), 1 not written", manySizes },
        { { "batches of one record number their rows as record by record does",
              { "CREATE TABLE t (id INT AUTO_INCREMENT, k VARCHAR(10) PRIMARY KEY, v VARCHAR(10), KEY "
                "(id))" },
              { keyValueColumns(), valueColumn("v") }, {},
              { { "k1", "one" }, { "k2", "two" }, { "k1", "again" }, { "k3", "three" } },
              "each one INSERT ... ON DUPLICATE KEY UPDATE" },
            "SUMMARY: 4 records: 4 written (1 updated, 3 inserted), 0 not written", { "BULK=1" } },
        { { "UPDATE&INSERT into a table with an insert trigger",
              { "CREATE TABLE t (k VARCHAR(10) PRIMARY KEY, v VARCHAR(10))",
                  "INSERT INTO t VALUES ('a1', 'old')",
                  "CREATE TRIGGER t_upper BEFORE INSERT ON t FOR EACH ROW SET NEW.v = UPPER(NEW.v)" },
              { keyValueColumns(), valueColumn("v") }, {},
              { { "a1", "new" }, { "a2", "two" }, { "a3", "three" } }, "has triggers" },
            "SUMMARY: 3 records: 3 written (1 updated, 2 inserted), 0 not written", manySizes },
        { { "UPDATEONLY of a table with an insert trigger",
              { "CREATE TABLE t (k VARCHAR(10) PRIMARY KEY, v VARCHAR(10))",
                  "INSERT INTO t VALUES ('a1', 'old'), ('a2', 'old')",
                  "CREATE TRIGGER t_upper BEFORE INSERT ON t FOR EACH ROW SET NEW.v = UPPER(NEW.v)" },
              { keyValueColumns(), valueColumn("v") }, { "DO=UPDATEONLY" },
              { { "a1", "new" }, { "a2", "two" }, { "a3", "three" } }, "has triggers" },
            "SUMMARY: 3 records: 2 written (2 updated, 0 inserted), 0 not written, 1 left as they were",
            manySizes },
        { { "AUTO_INCREMENT numbers aside, an undone batch leaves the rows of record by record",
              { "CREATE TABLE t (id INT AUTO_INCREMENT, k VARCHAR(10) PRIMARY KEY, v DATE, KEY (id))",
                  "INSERT INTO t (k, v) VALUES ('k2', '2000-01-01')" },
              { keyValueColumns(), valueColumn("v") }, {},
              { { "k1", "2024-01-01" }, { "k2", "2024-01-02" }, { "k3", "2024-2-30" },
                  { "k4", "2024-01-04" } },
              "undone", {}, "SELECT k, v FROM t" },
            "SUMMARY: 4 records: 3 written (1 updated, 2 inserted), 1 not written", { "BULK=100" } },
        { { "INSERTONLY of a record with no column to insert, and a good one",
              { "CREATE TABLE t (k INT PRIMARY KEY, v VARCHAR(10))" },
              { keyValueColumns("Integer"), valueColumn("v") }, { "DO=INSERTONLY" },
              { { "", "" }, { "5", "five" }, { "6", "six" } }, "has no column to insert" },
            "SUMMARY: 3 records: 2 written (0 updated, 2 inserted), 1 not written", manySizes },
        { { "two records that only one by one fit the server's packet",
              { "CREATE TABLE t (k VARCHAR(10) PRIMARY KEY, v LONGTEXT)" },
              { keyValueColumns(), valueColumn("v") }, {}, { { "x1", euros3M }, { "x2", euros3M } },
              "records a batch" },
            "SUMMARY: 2 records: 2 written (0 updated, 2 inserted), 0 not written", { "BULK=2" } },
        { { "records sized as sent under a small packet, and one too long for any statement",
              { "CREATE TABLE t (k VARCHAR(10) PRIMARY KEY, v LONGTEXT)" },
              { keyValueColumns(), valueColumn("v") }, {}, twelveEuros, "max_allowed_packet of 1048576 bytes",
              {}, "SELECT * FROM t", 1048576 },
            "SUMMARY: 13 records: 12 written (0 updated, 12 inserted), 1 not written", { "BULK=100" } },
        { { "UPDATE&INSERT sends nothing for a record without a key or with nothing to assign",
              { "CREATE TABLE t (k VARCHAR(10) PRIMARY KEY, q INT, n VARCHAR(10))",
                  "INSERT INTO t VALUES ('b2', 1, 'kept')" },
              { keyValueColumns(), valueColumn("q", "Integer", { "IFEMPTY=EXCLUDE" }),
                  { "FIELDNAME=n", "FIELDTYPE=String", "INSERT=Y" } },
              {}, { { "b1", "", "n1" }, { "", "5", "n2" }, { "b2", "7", "n3" }, { "b3", "8", "" } },
              kBatchedUpsert },
            "SUMMARY: 4 records: 2 written (1 updated, 1 inserted), 0 not written, 2 sent nothing",
            manySizes },
        { { "UPDATEONLY: a key no row has is left as it was, a record with nothing to assign sends nothing",
              { "CREATE TABLE t (k VARCHAR(10) PRIMARY KEY, q INT)",
                  "INSERT INTO t VALUES ('u1', 1), ('u2', 2)" },
              { keyValueColumns(), valueColumn("q", "Integer", { "IFEMPTY=EXCLUDE" }) }, { "DO=UPDATEONLY" },
              { { "u1", "10" }, { "u2", "" }, { "u3", "30" }, { "u1", "11" } }, "UPDATE" },
            "SUMMARY: 4 records: 2 written (2 updated, 0 inserted), 0 not written, 1 left as they were, 1 "
            "sent nothing",
            manySizes },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.run.name);
        // One reference serves all batch sizes of the case, as it does not depend on them.
        const RunResult oneByOne = run(c.run, {});
        // Checked before any batched run, so a failure here points at record-by-record writing or
        // at the case itself, and not at the batches.
        EXPECT_EQ(oneByOne.summary, c.oneByOneSummary);
        for (const std::string& bulk : c.bulks) {
            // Adds the batch size to the case's name in the trace, since one case may fail with
            // one size and pass with another.
            SCOPED_TRACE(bulk);
            const RunResult batched = run(c.run, { bulk });
            EXPECT_EQ(batched.table, oneByOne.table);
            EXPECT_EQ(batched.summary, oneByOne.summary);
            EXPECT_EQ(batched.failedStatements, oneByOne.failedStatements);
            EXPECT_EQ(batched.rejected, oneByOne.rejected);
            const std::string log = joined(batched.log);
            // Batches of one record are written as records, with nothing to say.
            if (bulk != "BULK=1") {
                // The printed log is cut to 4,000 characters because some cases log values of
                // several megabytes.
                EXPECT_NE(log.find(c.run.path), std::string::npos) << log.substr(0, 4000);
            }
            // Why records go one by one is said once a run (each case has one reason at most).
            EXPECT_LE(std::count_if(batched.log.begin(), batched.log.end(),
                          [](const std::string& line) { return line.starts_with("BULK: one by one: "); }),
                1)
                << log.substr(0, 4000);
        }
    }
}

// Under UPDATE&INSERT an INSERT that meets another unique key after an UPDATE that matched no row
// fails the record, whether it is written alone or in a batch: sending the UPDATE again finds no
// row either.
TEST_F(BulkMode, AClashOnAnotherUniqueKeyFailsTheRecord)
{
    // Both rounds must give the same outcome. A table with a second unique key is one that the
    // batches decline, as the case list above expects with "no unique key on k alone", so BULK=10
    // also ends in single statements.
    for (const Lines& settings : { Lines {}, Lines { "BULK=10" } }) {
        admin->exec("DROP TABLE IF EXISTS t");
        admin->exec("CREATE TABLE t (k VARCHAR(10) PRIMARY KEY, v VARCHAR(10) UNIQUE)");
        admin->exec("INSERT INTO t VALUES ('i1', 'taken')");
        Harness h(database());
        h.configure({ keyValueColumns(), valueColumn("v") }, settings);
        h.connect();
        // No row has the key i2, so the UPDATE matches nothing; the INSERT then meets the unique
        // 'taken' of row i1. An upsert would have treated that clash as a match and changed row
        // i1.
        h.addRecord({ "i2", "taken" });
        h.addRecord({ "i3", "free" });
        h.workflow.UpdateSQLTable();
        EXPECT_EQ(withoutSeconds(h.ui.summaries.back()),
            "SUMMARY: 2 records: 1 written (0 updated, 1 inserted), 1 not written");
        // One failure for one record: the UPDATE that matched no row is not counted as failed, and
        // nothing is sent a second time.
        EXPECT_EQ(h.workflow.failedStatements(), 1);
        ASSERT_EQ(h.ui.rejected.size(), 1u);
        // The server's quotes stand as %27 in the rejected record's comment line, so the expected
        // text has to be written that way.
        EXPECT_NE(h.ui.rejected[0].find("record 1, key [i2]: error 1062: Duplicate entry %27taken%27"),
            std::string::npos)
            << h.ui.rejected[0];
        // The record's error, before record 2's lines (and with BULK the line that counts how
        // the records went), and the summary.
        EXPECT_EQ(h.ui.logKinds[h.ui.logKinds.size() - (settings.empty() ? 4 : 5)], LogKind::Failure)
            << joined(h.ui.log);
    }
}

// One log line a batch, with its records and its counts; a failed record inside a batch shows
// with its own statement and the server's error, is counted and rejected, and the rest of its
// batch lands.
TEST_F(BulkMode, OneLineABatchAndTheFailedRecordsOwnLines)
{
    // A date the server refuses and the client does not foresee (a one-digit month is not judged).
    admin->exec("CREATE TABLE t (k VARCHAR(10) PRIMARY KEY, v DATE)");
    // Two of the ten keys exist already, one in the first batch and one in the second, so updates
    // and inserts mix. Their stored date differs from the one the records bring, so that the
    // update changes the row.
    admin->exec("INSERT INTO t VALUES ('k2', '2000-01-01'), ('k5', '2000-01-01')");
    Harness h(database());
    h.configure({ keyValueColumns(), valueColumn("v") }, { "BULK=4" });
    h.connect();
    // Only k6 gets the bad date. With batches of four it is the second row of records 5 to 8,
    // which leaves one record before it and two after it to be written separately.
    for (const char* key : { "k1", "k2", "k3", "k4", "k5", "k6", "k7", "k8", "k9", "k10" })
        h.addRecord({ key, std::string_view(key) == "k6" ? "2024-2-30" : "2024-01-01" });
    const size_t before = h.ui.log.size();
    h.workflow.UpdateSQLTable();
    const Lines log = h.logFrom(before);
    // Stops the test before the fixed indexes below could reach past the end of the log.
    ASSERT_GE(log.size(), 5u) << joined(log);
    // Whether rows are bound as arrays depends on the server, so the expected endings and the
    // final counts are chosen at run time and the test holds on both kinds.
    const bool bound = h.workflow.selectedConnection()->bindsArrays();
    // Each batch's line ends with how it was sent.
    const std::string sentAs
        = bound ? "; bound as arrays" : "; as a statement text: the server binds no arrays";
    // The first line states the plan for the whole run, before any batch is sent.
    EXPECT_EQ(log[0],
        "BULK: 4 records a batch, each " + kBatchedUpsert + " in a transaction"
            + (bound ? kBoundAsArrays : ""));
    // Of k1 to k4 only k2 was in the table, hence three inserted and one updated by a single
    // statement.
    EXPECT_EQ(log[1], "BATCH: records 1 to 4: 1 statement, Result: 0|3 inserted, 1 updated" + sentAs);
    EXPECT_TRUE(log[2].starts_with("BATCH: records 5 to 8: ERROR 1292: Incorrect date value: '2024-2-30'"))
        << log[2];
    // The server names the row that failed: the records before it, it alone, the records after it.
    EXPECT_TRUE(log[2].ends_with("at row 2; undone, record 6 written one by one" + sentAs)) << log[2];
    // Record 5 alone is one record; k6's UPDATE matches nothing, its INSERT fails with the error;
    // records 7 and 8 a batch again.
    const std::string text = joined(log);
    // The statement in the log breaks its lines with CR LF, while a bare newline follows the
    // result. Finding the whole text at once shows that the error comes directly after the
    // statement that caused it.
    EXPECT_NE(text.find("INSERTING: INSERT INTO t\r\n(k,v)\r\nVALUES ('k6','2024-2-30')\r\n Result: 1\n"
                        "ERROR 1292: Incorrect date value: '2024-2-30'"),
        std::string::npos)
        << text;
    // Sent alone, k6 is row 1 of its own statement, though it was row 2 of the batch. That the
    // line for records 7 and 8 follows at once shows that the rest was resumed as a batch and not
    // one by one.
    EXPECT_NE(text.find("`t`.`v` at row 1\n"
                        "BATCH: records 7 to 8: 1 statement, Result: 0|2 inserted, 0 updated"
                  + sentAs + "\n"),
        std::string::npos)
        << text;
    // Ten records in batches of four leave a last one of two, which is sent without waiting to be
    // filled.
    EXPECT_EQ(
        log[log.size() - 2], "BATCH: records 9 to 10: 1 statement, Result: 0|2 inserted, 0 updated" + sentAs);
    // Before the summary: the statements of the batches that were committed, and records 5 and 6
    // written one by one.
    EXPECT_EQ(log.back(),
        bound ? "BULK: 3 statements bound as arrays, 0 as texts, 2 records one by one"
              : "BULK: 0 statements bound as arrays, 3 as texts, 2 records one by one");
    // The two rows from the start plus seven inserted; k2 and k5 were updated in place and add
    // none.
    EXPECT_EQ(admin->scalar("SELECT COUNT(*) FROM t"), "9");
    EXPECT_EQ(admin->scalar("SELECT COUNT(*) FROM t WHERE k = 'k6'"), "0");
    EXPECT_EQ(h.workflow.failedStatements(), 1);
    ASSERT_EQ(h.ui.rejected.size(), 1u);
    EXPECT_NE(h.ui.rejected[0].find("record 6, key [k6]: error 1292"), std::string::npos);
    EXPECT_EQ(withoutSeconds(h.ui.summaries.back()),
        "SUMMARY: 10 records: 9 written (2 updated, 7 inserted), 1 not written");
}

// Real values as printed reports hold them (right-aligned with blanks, signs, a point with no digit
// on one side, negative and leading zeros) are bound as arrays and land as record by record writes
// them; a value that is no plain number sends its record one by one, told once; a number of more
// than 30 digits sends its statement as text, its record and column named.
TEST_F(BulkMode, RealValuesAsReportsPrintThemAreBound)
{
    // Batches of four start at records 1, 5 and 9. Records 4, 8 and 10 hold a v with a comma or a
    // trailing minus and leave their batch, so what remains is 1 to 3, 5 to 7, and 9 by itself.
    // Record 7 stays in its batch, but its 32 digits decide how that batch is sent. In p every
    // value is a plain number, so only v causes exceptions.
    const std::vector<Lines> records { { "1", "   12.50", "  7" }, { "2", "  +3.5 ", " -0.00" },
        { "3", "    .50", "12." }, { "4", "    12.", "1,234.50" }, { "5", "  -0.00", "0012.50" },
        { "6", "0007.10", "  .5" }, { "7", "  99.99", "1234567890123456789012345678901.5" },
        { "8", "   1.00", "12,50" }, { "9", "-12.   ", "  5  " }, { "10", "  100", "12.50-" } };
    // Empty during the first round, which fills it; that also tells the two rounds apart.
    std::optional<Rows> oneByOne;
    // The round without BULK has to come first, because it supplies the rows that the second is
    // measured by.
    for (const Lines& settings : { Lines {}, Lines { "BULK=4" } }) {
        SCOPED_TRACE(settings.empty() ? "record by record" : settings.front());
        // Rebuilt for each round with the same two rows, so keys 2 and 5 are updated and the other
        // eight inserted both times.
        admin->exec("DROP TABLE IF EXISTS t");
        admin->exec("CREATE TABLE t (k INT PRIMARY KEY, p DECIMAL(12,2), v VARCHAR(40))");
        admin->exec("INSERT INTO t VALUES (2, 1, 'old'), (5, 1, 'old')");
        Harness h(database());
        h.configure(
            { keyValueColumns("Integer"), valueColumn("p", "Real"), valueColumn("v", "Real") }, settings);
        h.connect();
        for (const Lines& record : records)
            h.addRecord(std::vector<std::string_view>(record.begin(), record.end()));
        const size_t before = h.ui.log.size();
        h.workflow.UpdateSQLTable();
        EXPECT_EQ(withoutSeconds(h.ui.summaries.back()),
            "SUMMARY: 10 records: 10 written (2 updated, 8 inserted), 0 not written");
        // Ordered by the unique key, so the rows of both rounds can be compared without sorting
        // them here. As v is a text column, it also reveals a number that was stored in another
        // spelling.
        const Rows rows = admin->rows("SELECT * FROM t ORDER BY k");
        if (!oneByOne) {
            oneByOne = rows;
            continue;
        }
        EXPECT_EQ(rows, *oneByOne);
        // The comparison of the rows above holds for any server and has been made by now. Only the
        // checks of how the rows were bound are skipped, and as this is the last round, leaving
        // the test loses nothing else.
        if (!h.workflow.selectedConnection()->bindsArrays())
            GTEST_SKIP() << "the test server binds no arrays";
        const Lines log = h.logFrom(before);
        // Compares whole lines, so unlike a search in the joined text it also fails when something
        // is added before or after the expected words.
        const auto has
            = [&](const std::string& line) { return std::find(log.begin(), log.end(), line) != log.end(); };
        EXPECT_TRUE(
            has("BATCH: records 1 to 3: 1 statement, Result: 0|2 inserted, 1 updated; bound as arrays"))
            << joined(log);
        EXPECT_TRUE(
            has("BULK: one by one: record 4 and each later record with a value for v that is no plain "
                "number (here '1,234.50'), which its own statement writes as a text where the batch's "
                "rows are bound as numbers"))
            << joined(log);
        // One value is enough to change how the whole batch travels: records 5 and 6 go as text
        // along with record 7. Still it remains one statement, with key 5 updated and keys 6 and 7
        // inserted.
        EXPECT_TRUE(has("BATCH: records 5 to 7: 1 statement, Result: 0|2 inserted, 1 updated; as a statement "
                        "text: record 7's v ('1234567890123456789012345678901.5') would be read otherwise "
                        "bound than written"))
            << joined(log);
        // Records 8 and 10 leave their batches for the same reason as record 4, but only record 4
        // is announced.
        EXPECT_EQ(std::count_if(log.begin(), log.end(),
                      [](const std::string& line) { return line.starts_with("BULK: one by one: "); }),
            1)
            << joined(log);
        // Records 4, 8 and 10 alone, and 9, a batch of one.
        EXPECT_EQ(log.back(), "BULK: 1 statement bound as arrays, 1 as texts, 4 records one by one");
    }
}

// The connection is lost after the first batch: every later batch fails visibly, its records
// rejected with the error, and the summary says where the connection went.
TEST_F(BulkMode, ALostConnectionFailsTheBatchInHand)
{
    // Created without a DROP, so the test expects the fixture to provide a database that has no
    // table t yet.
    admin->exec("CREATE TABLE t (k VARCHAR(10) PRIMARY KEY, v VARCHAR(5))");
    Harness h(database());
    h.configure({ keyValueColumns(), valueColumn("v") }, { "BULK=4", "DO=INSERTONLY" });
    h.connect();
    for (const char* key : { "k1", "k2", "k3", "k4", "k5", "k6", "k7", "k8", "k9", "k10" })
        h.addRecord({ key, "v" });
    // The hook runs inside UpdateSQLTable, as each line is logged. Acting on the first batch's
    // line places the loss exactly between two batches, with nothing left to timing between
    // threads.
    h.ui.onLog = [&](const std::string& line) {
        if (!line.starts_with("BATCH: records 1 to 4"))
            return;
        // The victim is the one other connection to this test database. SELECT ... INTO a variable
        // accepts a single row only, so a second open connection would make the statement fail.
        // The variable belongs to the session, so both statements have to run on the same admin
        // connection.
        admin->exec("SELECT ID FROM information_schema.PROCESSLIST WHERE DB='" + database()
            + "' AND ID <> CONNECTION_ID() INTO @victim");
        // KILL is put together as text because the connection's number is known only at run time.
        admin->exec("EXECUTE IMMEDIATE CONCAT('KILL ', @victim)");
    };
    const size_t before = h.ui.log.size();
    h.workflow.UpdateSQLTable();
    const Lines log = h.logFrom(before);
    // The plan, three batch lines and the counting line. The exact number shows that the later
    // batches were not broken up and retried record by record, which would have logged more.
    ASSERT_EQ(log.size(), 5u) << joined(log);
    // Only the first digits are compared, because a client may report a lost connection as 2006 or
    // as 2013, depending on when it notices.
    EXPECT_TRUE(log[2].starts_with("BATCH: records 5 to 8: ERROR 20")) << log[2];
    EXPECT_TRUE(log[3].starts_with("BATCH: records 9 to 10: ERROR 20")) << log[3];
    // From the end: the summary, the counting line, then the line of the last batch, which must be
    // marked as a failure.
    EXPECT_EQ(h.ui.logKinds[h.ui.logKinds.size() - 3], LogKind::Failure);
    // Only the first batch was committed.
    EXPECT_TRUE(log[4].starts_with("BULK: 1 statement ")) << log[4];
    EXPECT_TRUE(log[4].ends_with(", 0 records one by one")) << log[4];
    EXPECT_EQ(withoutSeconds(h.ui.summaries.back()),
        "SUMMARY: 10 records: 4 written (0 updated, 4 inserted), 6 not written; the connection was lost "
        "after "
        "record 4");
    ASSERT_EQ(h.ui.rejected.size(), 6u);
    // The first and the last entry are checked, records 5 and 10. Together with the count of six
    // this shows that both failed batches were rejected in full and in order.
    EXPECT_NE(h.ui.rejected[0].find("record 5, key [k5]: error 20"), std::string::npos) << h.ui.rejected[0];
    EXPECT_NE(h.ui.rejected[5].find("VALUES ('k10','v')"), std::string::npos) << h.ui.rejected[5];
    EXPECT_GT(h.workflow.failedStatements(), 0);
    // The four rows committed before the loss remain; without ALLORNOTHING each batch stands for
    // itself.
    EXPECT_EQ(admin->scalar("SELECT COUNT(*) FROM t"), "4");
}

// ALLORNOTHING=Y: a run that writes every record is committed; a failure or a stop rolls it all
// back, the table is as it was, the summary says so, and every record of the run is rejected.
TEST_F(BulkMode, AllOrNothingCommitsOnlyAWholeRun)
{
    // The failing flag gives record a4 a value that its column refuses; the stopped flag raises
    // the stop after the second batch. With neither set, the run must be committed.
    struct Case {
        std::string name;
        Lines settings;
        bool failing;
        bool stopped;
    };
    const std::vector<Case> cases {
        { "one by one, all written", { "ALLORNOTHING=Y" }, false, false },
        { "batches, all written", { "ALLORNOTHING=Y", "BULK=2" }, false, false },
        { "one by one, a failure", { "ALLORNOTHING=Y" }, true, false },
        { "batches, a failure", { "ALLORNOTHING=Y", "BULK=2" }, true, false },
        { "batches, stopped", { "ALLORNOTHING=Y", "BULK=2" }, false, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        admin->exec("DROP TABLE IF EXISTS t");
        admin->exec("CREATE TABLE t (k VARCHAR(10) PRIMARY KEY, v VARCHAR(5))");
        admin->exec("INSERT INTO t VALUES ('a2', 'old')");
        // Taken before the run, as the state that a rollback has to restore. Row a2 matters here:
        // rolling back must bring its old value back and not merely remove what was inserted.
        const Rows before = admin->rows("SELECT * FROM t");
        // Declared before the harness, so the directory with the reject file is deleted only after
        // the harness is gone.
        QTemporaryDir dir;
        const std::string rejectFile = dir.filePath(QStringLiteral("rejected.sql")).toStdString();
        // A copy again: the size of c.settings is used later to tell whether BULK was set, and the
        // reject file's setting must not count in that.
        Lines settings = c.settings;
        settings.push_back("REJECTFILE=" + rejectFile);
        Harness h(database());
        h.configure({ keyValueColumns(), valueColumn("v") }, settings);
        h.connect();
        // "too long" has eight characters for a VARCHAR(5). It strikes at the fourth of five
        // records, so there are earlier writes to undo and a later record that must be reported as
        // well.
        for (const char* key : { "a1", "a2", "a3", "a4", "a5" })
            h.addRecord({ key, c.failing && std::string_view(key) == "a4" ? "too long" : "new" });
        // The hook sets the flag anew on every line: true on the line of records 3 to 4 and false
        // again on the next. The run has to look at it between those two lines, which is what
        // makes it stop after record 4.
        if (c.stopped)
            h.ui.onLog
                = [&](const std::string& line) { h.ui.stop = line.starts_with("BATCH: records 3 to 4"); };
        h.workflow.UpdateSQLTable();
        const std::string summary = withoutSeconds(h.ui.summaries.back());
        // Read while the harness still exists, so the rejected records must be in the file by the
        // time UpdateSQLTable returns. If there is no file, the text is simply empty, which is
        // what a successful run expects.
        std::ifstream in(rejectFile);
        const std::string rejected((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (!c.failing && !c.stopped) {
            // All five records carry 'new', so the count also proves that a2 was changed from
            // 'old'.
            EXPECT_EQ(admin->scalar("SELECT COUNT(*) FROM t WHERE v = 'new'"), "5");
            EXPECT_EQ(summary, "SUMMARY: 5 records: 5 written (1 updated, 4 inserted), 0 not written");
            // A run with BULK counts its statements between the COMMIT and the summary.
            const size_t bulkLine = c.settings.size() > 1 ? 1 : 0;
            EXPECT_EQ(h.ui.log[h.ui.log.size() - 2 - bulkLine],
                "COMMIT: every record was written; the run is committed");
            EXPECT_TRUE(rejected.empty());
            continue;
        }
        // Compares the complete rows, so a leftover insert and a lost old value would both show.
        EXPECT_EQ(admin->rows("SELECT * FROM t"), before);
        if (c.failing) {
            EXPECT_EQ(summary,
                "SUMMARY: 5 records: 0 written (0 updated, 0 inserted), 5 not written; rolled back after "
                "record 4 "
                "failed: the table is as it was before the run");
        } else {
            EXPECT_EQ(summary,
                "SUMMARY: 5 records: 0 written (0 updated, 0 inserted), 5 not written; stopped after record "
                "4 of 5; "
                "rolled back: the table is as it was before the run");
        }
        // Every record of the run once, the failed one with the server's error.
        for (const char* key : { "a1", "a2", "a3", "a4", "a5" }) {
            // The text includes the brackets and the word error, so it matches the comment line of
            // one key and not the statement below it, where the same key occurs again.
            const std::string comment = std::string(" key [") + key + "]: error ";
            const size_t at = rejected.find(comment);
            ASSERT_NE(at, std::string::npos) << key << "\n" << rejected;
            // A second search from one position further on must find nothing. A record could
            // otherwise be listed twice, once for its own failure and once for the rollback of the
            // run.
            EXPECT_EQ(rejected.find(comment, at + 1), std::string::npos) << key;
        }
        if (c.failing) {
            // The failed record keeps the server's own error, 1406 for data too long, and is not
            // given a general note about the rollback.
            EXPECT_NE(rejected.find("key [a4]: error 1406"), std::string::npos) << rejected;
            EXPECT_EQ(h.workflow.failedStatements(), 1);
        } else {
            // The outcome has to be marked as stopped too, since a caller should not need to read
            // that from the summary's wording.
            EXPECT_TRUE(h.ui.outcomes.back().stopped);
        }
    }
}

// A table whose engine cannot roll back refuses ALLORNOTHING before anything is written.
TEST_F(BulkMode, AllOrNothingRefusesATableThatCannotRollBack)
{
    // MyISAM has no transactions, so a row once written could not be taken back.
    admin->exec("CREATE TABLE t (k VARCHAR(10) PRIMARY KEY, v VARCHAR(5)) ENGINE=MyISAM");
    Harness h(database());
    h.configure({ keyValueColumns(), valueColumn("v") }, { "ALLORNOTHING=Y" });
    h.connect();
    h.addRecord({ "a1", "new" });
    h.workflow.UpdateSQLTable();
    // A count of zero shows that the refusal came before the first statement, which is the only
    // moment at which this engine can still be left untouched.
    EXPECT_EQ(admin->scalar("SELECT COUNT(*) FROM t"), "0");
    // The refusal may arrive as an error or as a message; the test accepts either and insists only
    // on its text.
    const Lines shown = h.ui.errors.empty() ? h.ui.messages : h.ui.errors;
    ASSERT_FALSE(shown.empty());
    EXPECT_NE(shown.back().find("ALLORNOTHING=Y cannot hold: the table's engine MyISAM cannot undo"),
        std::string::npos)
        << shown.back();
}

// A BULK value that is not a number of records is said, and the records go one by one.
TEST_F(BulkMode, ABulkValueThatIsNoNumberWritesOneByOne)
{
    admin->exec("CREATE TABLE t (k VARCHAR(10) PRIMARY KEY, v VARCHAR(5))");
    Harness h(database());
    h.configure({ keyValueColumns(), valueColumn("v") }, { "BULK=many" });
    h.connect();
    h.addRecord({ "a1", "new" });
    const size_t before = h.ui.log.size();
    h.workflow.UpdateSQLTable();
    const Lines log = h.logFrom(before);
    ASSERT_FALSE(log.empty());
    // The value is repeated as it was given, so the user can recognise the setting. The run goes
    // on afterwards and is not refused.
    EXPECT_EQ(log[0], "BULK: many is not a number of records: records are written one by one");
    // The first step of writing a record alone is its UPDATE. It matches nothing in the empty
    // table, so the row found below comes from the INSERT that follows.
    EXPECT_TRUE(log[1].starts_with("UPDATING: ")) << log[1];
    EXPECT_EQ(admin->scalar("SELECT v FROM t"), "new");
}

} // namespace
