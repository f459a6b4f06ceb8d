// Generated reports and tables, each written record by record and in batches (BULK) against the
// test server, the batches both ways: their rows bound as arrays to a prepared statement, and as
// statement texts (as to a server without array binding). The three runs must leave the same
// rows, the same summary, the same exit status, failures and reject file. A run that streams its
// report in chunks of a few records must leave what a run over the grid leaves, log included.
// PLINTH_BULK_CASES sets the number of cases (fixed seeds).

#include "DbTestSupport.h"
#include "db/DbConnection.h"
#include "support/ServerOfItsOwn.h" // this program sets the server's global variables
#include "text/Blank.h"

#include <QTemporaryDir>
#include <algorithm>
#include <fstream>
#include <optional>
#include <random>
#include <regex>
#include <sstream>

namespace {

using dbtest::DbTest;
using dbtest::Harness;
using Lines = std::vector<std::string>;
using Rows = std::vector<std::vector<std::string>>;

// A column of the generated table that a report field fills: its SQL type, the field type that
// suits it, texts its field may hold (the usual ones, then the odd and hostile ones) and its value
// in the table's first rows.
struct ValueColumn {
    std::string name;
    std::string sqlType;
    std::string fieldType;
    Lines texts;
    Lines oddTexts;
    std::string initial;
};

const std::vector<ValueColumn>& valueColumns()
{
    static const std::vector<ValueColumn> columns {
        { "s", "VARCHAR(8)", "String", { "new", "Abc", "x'y", "a\\b", "\xF9\xEC\xE5\xED" },
            { "\\'", "');--", "much too long text", "\x80", "", "a\tb" }, "'old'" },
        { "n", "INT", "Integer", { "5", "-3", "12" },
            { "12.50", "1E5", " 7", "x7", "99999999999", "", "-0", "+3", "2147483647", "-2147483649", "007",
                "123456789012345678901234567890123" },
            "1" },
        { "r", "DECIMAL(8,2)", "Real", { "1.5", "-2.25", "7" },
            { "3.14159", "1e2", "abc", "123456789", ".5", "", "-0.00", "+3.5", "5.", "999999.995",
                "0.0000000000000000000000000000000001" },
            "1.5" },
        { "dt", "DATE", "Date", { "05/01/2024", "29/02/2024" }, { "31/02/2024", "", "xx" }, "'2000-01-01'" },
        { "tm", "TIME", "Time", { "10:11:12", "7" }, { "25:00", "" }, "'01:02:03'" },
        { "b", "CHAR(1)", "Boolean", { "Y", "N" }, { "y", "x", " " }, "'Y'" },
        { "h", "VARCHAR(12)", "HebString", { "\xF9\xEC\xE5\xED", "abc" }, { "", "\xE0 \xE1" }, "'old'" },
    };
    return columns;
}

// A key column: its SQL type, the field types its key may come through, and texts of keys: those
// the column stores as they are written, then those it converts before it compares (12.4 into an
// INT, a fraction of a second into a DATETIME, a trailing blank into a CHAR) or refuses.
struct KeyColumn {
    std::string sqlType;
    Lines fieldTypes;
    Lines texts;
    Lines oddTexts;
};

const std::vector<KeyColumn>& keyColumns()
{
    static const Lines words { "a", "A", "b", "ab'c", "x\\y", "\xE0\xE1", "B", "12" };
    static const Lines oddWords { "a ", "abcdefghijkl", "012", "\x80", " a" };
    static const Lines times { "2024-01-05 10:00:00", "2024-01-06 00:00:00", "2024-01-05 10:00:00.0" };
    static const Lines oddTimes { "2024-01-05 10:00:00.4", "2024-1-5 10:00:00", "2024-01-05",
        "2024-02-30 00:00:00" };
    static const std::vector<KeyColumn> columns {
        { "INT", { "String", "Real", "Integer" }, { "12", "13", "7", "0", "-5" },
            { "12.4", "9.6", "012", "+13", "abc", "13 ", "2147483648", "1.0" } },
        { "DECIMAL(6,2)", { "String", "Real" }, { "1.5", "1.50", "2", "0.1", "-3.25" },
            { "1.005", "-0.00", "12345", "1.5 " } },
        { "DATETIME", { "String", "Real" }, times, oddTimes },
        { "DATETIME(1)", { "String", "Real" }, times, oddTimes },
        { "DATE", { "String", "Real" }, { "2024-01-05", "2024-01-06" },
            { "2024-1-5", "2024-01-05 00:00:00", "20240105" } },
        { "TIME", { "String", "Real" }, { "10:00:00", "11:00:00", "100:00:00" },
            { "10:00:00.4", "10:00", "25:00:00" } },
        { "YEAR", { "String", "Real" }, { "2024", "2025" }, { "24", "1900" } },
        { "CHAR(6)", { "String", "Real", "Integer" }, words, oddWords },
        { "VARCHAR(10)", { "String", "Real", "Integer" }, words, oddWords },
        { "CHAR(6) CHARACTER SET utf8mb4 COLLATE utf8mb4_nopad_bin", { "String", "Real" }, words, oddWords },
    };
    return columns;
}

// One field of the configuration after the primary one.
struct ReportField {
    std::string name;
    std::string type;
    bool update = true;
    bool insert = true;
    std::string ifEmpty;
};

struct Case {
    unsigned long long seed = 0;
    Lines schema; // statements that make t and its trigger
    Lines rows; // statements that put its first rows in
    std::string select; // the rows compared: every column but those the server generates
    std::string keyType;
    std::vector<ReportField> fields;
    std::vector<Lines> records; // the key's text, then each field's
    Lines setup;
    int bulk = 2;
    bool lax = false; // sql_mode '' rather than the server's strict one
    unsigned long maxPacket = 0; // a small max_allowed_packet for the run's connection
};

template <typename T> const T& pick(std::mt19937_64& random, const std::vector<T>& among)
{
    return among[std::uniform_int_distribution<size_t>(0, among.size() - 1)(random)];
}

bool chance(std::mt19937_64& random, double p)
{
    return std::uniform_real_distribution<double>(0, 1)(random) < p;
}

// Mostly a usual text, now and then an odd one.
const std::string& pickText(std::mt19937_64& random, const Lines& texts, const Lines& oddTexts)
{
    return chance(random, 0.25) ? pick(random, oddTexts) : pick(random, texts);
}

Case generate(unsigned long long seed)
{
    std::mt19937_64 random(seed);
    Case c;
    c.seed = seed;
    const KeyColumn& key = pick(random, keyColumns());
    c.keyType = pick(random, key.fieldTypes);
    const std::string charset = pick(random, Lines { "utf8mb4", "utf8mb4", "latin1", "hebrew" });
    const std::string index = pick(
        random, Lines { "PRIMARY KEY", "PRIMARY KEY", "PRIMARY KEY", "PRIMARY KEY", "UNIQUE", "", "INDEX" });
    std::string create
        = "CREATE TABLE t (k " + key.sqlType + (index.starts_with("PRIMARY") ? " NOT NULL" : "");
    std::string select = "SELECT k";
    std::vector<const ValueColumn*> chosen;
    for (const ValueColumn& column : valueColumns())
        if (chance(random, 0.45))
            chosen.push_back(&column);
    if (chosen.empty())
        chosen.push_back(&valueColumns().front());
    for (const ValueColumn* column : chosen) {
        ReportField field { column->name, column->fieldType, true, true, "" };
        if (chance(random, 0.15))
            field.type
                = pick(random, Lines { "String", "Integer", "Real", "Date", "Time", "Boolean", "Nonsense" });
        field.update = chance(random, 0.85);
        field.insert = chance(random, 0.95);
        field.ifEmpty = pick(random, Lines { "", "", "NOTHING", "ZERO", "EXCLUDE", "SKIP" });
        c.fields.push_back(field);
        create += ", " + column->name + " " + column->sqlType + (chance(random, 0.1) ? " NOT NULL" : "");
        select += ", " + column->name;
    }
    if (chance(random, 0.08)) {
        // Values near the packet's size: alone they fit, two do not, one does not at all.
        c.maxPacket = 32768;
        c.fields.push_back({ "big", "String", true, true, "" });
        create += ", big LONGTEXT";
        select += ", big";
    }
    if (chance(random, 0.2))
        create += ", id INT AUTO_INCREMENT, KEY (id)";
    if (chance(random, 0.15))
        create += ", ts TIMESTAMP DEFAULT CURRENT_TIMESTAMP ON UPDATE CURRENT_TIMESTAMP";
    if (chance(random, 0.08))
        create += ", UNIQUE (" + chosen.front()->name + ")";
    if (!index.empty())
        create += ", " + index + " (k)";
    create += ") ENGINE=" + std::string(chance(random, 0.08) ? "MyISAM" : "InnoDB") + " CHARACTER SET "
        + charset;
    c.schema.push_back(create);
    if (chance(random, 0.12) && chosen.front()->name == "s")
        c.schema.push_back("CREATE TRIGGER t_upper BEFORE INSERT ON t FOR EACH ROW SET NEW.s = UPPER(NEW.s)");
    c.select = select + " FROM t";

    const int rows = std::uniform_int_distribution<int>(0, 4)(random);
    for (int row = 0; row < rows; ++row) {
        const std::string& keyText = pickText(random, key.texts, key.oddTexts);
        if (std::any_of(keyText.begin(), keyText.end(),
                [](char ch) { return static_cast<unsigned char>(ch) >= 0x80; }))
            continue;
        std::string statement = "INSERT IGNORE INTO t (k";
        std::string values = ") VALUES ('";
        for (const char ch : keyText)
            values += ch == '\'' || ch == '\\' ? std::string(2, ch) : std::string(1, ch);
        values += "'";
        for (const ValueColumn* column : chosen) {
            statement += ", " + column->name;
            values += ", " + column->initial;
        }
        c.rows.push_back(statement + values + ")");
    }

    c.setup.push_back("DO=" + pick(random, Lines { "", "UPDATE&INSERT", "UPDATEONLY", "INSERTONLY" }));
    if (const std::string set = pick(random, Lines { "", "", "latin1", "hebrew" }); !set.empty())
        c.setup.push_back("SQLCHARSET=" + set);
    c.lax = chance(random, 0.3);
    c.bulk = std::uniform_int_distribution<int>(2, 5)(random);
    const int records = std::uniform_int_distribution<int>(2, 16)(random);
    for (int record = 0; record < records; ++record) {
        Lines texts { pickText(random, key.texts, key.oddTexts) };
        for (const ReportField& field : c.fields) {
            if (field.name == "big") {
                texts.push_back(std::string(pick(random, std::vector<size_t> { 3000, 9000, 13000 }), '\x80'));
                continue;
            }
            const auto column = std::find_if(valueColumns().begin(), valueColumns().end(),
                [&](const ValueColumn& v) { return v.name == field.name; });
            texts.push_back(pickText(random, column->texts, column->oddTexts));
        }
        c.records.push_back(texts);
    }
    if (c.maxPacket > 0)
        c.records.back().back() = std::string(20000, '\x80'); // too long for any statement
    return c;
}

// Real fields as printed reports hold them, mixed within each batch: numbers right-aligned in their
// fields with blanks (now and then a blank after them too), signs, a point with no digit on one
// side, negative zeros, leading zeros, more than 30 digits on a side, and now and then no plain
// number at all (a thousands separator, a decimal comma, a trailing minus, a blank field), into
// columns of exact, floating-point, integer and text types, beside a text field.
Case generateReal(unsigned long long seed)
{
    static const Lines sqlTypes { "DECIMAL(12,2)", "DECIMAL(30,6)", "DECIMAL(65,30)", "DOUBLE", "FLOAT",
        "VARCHAR(40)", "INT", "BIGINT" };
    static const Lines numbers { "12.50", "-3.25", "7", "0.10", "1234.5", "99999.99", "+12.50", "+7", ".50",
        "-.5", "12.", "-12.", "-0.00", "-0", "0", "-0.", "007.10", "-0012.5", "+0.00" };
    static const Lines longNumbers { "1234567890123456789012345678901.5", "0.1234567890123456789012345678901",
        "000000000000000000000000000000000012.25", "-123456789012345678901234567890" };
    static const Lines notNumbers { "1,234.50", "12,50", "12.50-", "", "abc", "1e3", "- 5", "12.5.1" };
    std::mt19937_64 random(seed);
    Case c;
    c.seed = seed;
    c.keyType = "Integer";
    std::string create = "CREATE TABLE t (k INT NOT NULL PRIMARY KEY";
    c.select = "SELECT k";
    c.fields.push_back({ "s", "String", true, true, "" });
    create += ", s VARCHAR(20)";
    c.select += ", s";
    const int reals = std::uniform_int_distribution<int>(1, 3)(random);
    for (int at = 0; at < reals; ++at) {
        const std::string name = "r" + std::to_string(at);
        c.fields.push_back(
            { name, "Real", true, true, pick(random, Lines { "", "NOTHING", "ZERO", "EXCLUDE" }) });
        create += ", " + name + " " + pick(random, sqlTypes);
        c.select += ", " + name;
    }
    c.schema.push_back(create + ") ENGINE=InnoDB CHARACTER SET utf8mb4");
    c.select += " FROM t";
    c.setup.push_back("DO="
        + pick(random, Lines { "INSERTONLY", "INSERTONLY", "UPDATE&INSERT", "UPDATE&INSERT", "UPDATEONLY" }));
    c.lax = chance(random, 0.3);
    c.bulk = std::uniform_int_distribution<int>(3, 8)(random);
    const int records = std::uniform_int_distribution<int>(6, 20)(random);
    for (int key = 1; key <= records; ++key)
        if (chance(random, 0.3))
            c.rows.push_back("INSERT INTO t (k, s) VALUES (" + std::to_string(key) + ", 'old')");
    std::vector<Lines> values(static_cast<size_t>(records));
    for (int record = 0; record < records; ++record) {
        values[static_cast<size_t>(record)].push_back(std::to_string(record + 1));
        values[static_cast<size_t>(record)].push_back(
            pick(random, Lines { "new", "\xF9\xEC\xE5\xED", "x'y" }));
        for (int at = 0; at < reals; ++at) {
            const double p = std::uniform_real_distribution<double>(0, 1)(random);
            values[static_cast<size_t>(record)].push_back(p < 0.75 ? pick(random, numbers)
                    : p < 0.85                                     ? pick(random, longNumbers)
                                                                   : pick(random, notNumbers));
        }
    }
    // Right-aligned in fields a few blanks wider than their longest value.
    for (int at = 0; at < reals; ++at) {
        const size_t field = static_cast<size_t>(at) + 2;
        size_t width = 0;
        for (const Lines& record : values)
            width = std::max(width, record[field].size());
        width += std::uniform_int_distribution<size_t>(1, 3)(random);
        for (Lines& record : values) {
            const size_t after = chance(random, 0.15) ? 1 : 0;
            record[field] = std::string(width - record[field].size() - after, ' ') + record[field]
                + std::string(after, ' ');
        }
    }
    for (Lines& record : values) {
        // The key last, as the report holds it (see reportOf).
        Lines texts { record[0] };
        texts.insert(texts.end(), record.begin() + 1, record.end());
        c.records.push_back(texts);
    }
    return c;
}

// Each field at fixed positions, as wide as its longest text; the primary field last, so that
// its text reaches the report as it stands (a trailing blank included).
std::vector<size_t> widths(const Case& c)
{
    std::vector<size_t> width(c.fields.size(), 1);
    for (const Lines& record : c.records)
        for (size_t field = 0; field < c.fields.size(); ++field)
            width[field] = std::max(width[field], record[field + 1].size());
    return width;
}

std::string reportOf(const Case& c)
{
    const std::vector<size_t> width = widths(c);
    std::string report;
    for (const Lines& record : c.records) {
        for (size_t field = 0; field < c.fields.size(); ++field)
            report += record[field + 1] + std::string(width[field] - record[field + 1].size() + 1, ' ');
        report += record[0] + "\r\n";
    }
    return report;
}

std::string iniOf(const Case& c, const std::string& report, const std::string& rejectFile,
    const std::string& database, int bulk)
{
    std::string ini = "[SETUP]\r\nTXTFILE=" + report + "\r\nREJECTFILE=" + rejectFile + "\r\nSQLHOST="
        + dbtest::env("PLINTH_TEST_DB_HOST") + "\r\nSQLUSER=" + dbtest::env("PLINTH_TEST_DB_USER")
        + "\r\nSQLDB=" + database + "\r\nDATEFORMAT=dd/mm/yyyy\r\nDATESEPARATOR=/\r\nTIMESEPARATOR=:\r\n";
    for (const std::string& line : c.setup)
        ini += line + "\r\n";
    if (bulk > 0)
        ini += "BULK=" + std::to_string(bulk) + "\r\n";
    const std::vector<size_t> width = widths(c);
    size_t at = 1;
    for (size_t field = 0; field < c.fields.size(); ++field) {
        const ReportField& f = c.fields[field];
        ini += "\r\n[FIELD_" + f.name + "]\r\nSTARTCHAR=" + std::to_string(at)
            + "\r\nENDCHAR=" + std::to_string(at + width[field] - 1) + "\r\nFIELDTYPE=" + f.type
            + "\r\nFIELDNAME=" + f.name + "\r\n";
        if (f.update)
            ini += "UPDATE=Y\r\n";
        if (f.insert)
            ini += "INSERT=Y\r\n";
        if (!f.ifEmpty.empty())
            ini += "IFEMPTY=" + f.ifEmpty + "\r\n";
        at += width[field] + 1;
    }
    ini += "\r\n[PRIMARY]\r\nSTARTCHAR=" + std::to_string(at) + "\r\nENDCHAR=" + std::to_string(at + 99)
        + "\r\nFIELDTYPE=" + c.keyType + "\r\nFIELDNAME=k\r\nTABLE=t\r\n";
    return ini;
}

// What a run leaves: the rows (sorted, so that a table without a key compares as a multiset),
// the summary without its time, the exit status's cause, the failures listed, the reject file
// without its time stamps, and the boxes shown.
struct Outcome {
    Rows rows;
    std::string summary;
    bool failed = false;
    Lines failures;
    std::string rejected;
    Lines boxes;

    bool operator==(const Outcome&) const = default;
};

// The time is the clause ", 12.3 s" (other clauses may hold " s" too: "sent nothing").
std::string withoutSeconds(std::string summary)
{
    static const std::regex time(", [0-9]+\\.[0-9] s(;|$)");
    return std::regex_replace(summary, time, "$1", std::regex_constants::format_first_only);
}

// Bytes as a C string would write them, a long run of one byte as its count.
std::string shown(std::string_view bytes)
{
    std::string out;
    for (size_t at = 0; at < bytes.size();) {
        const unsigned char ch = static_cast<unsigned char>(bytes[at]);
        size_t run = 1;
        while (at + run < bytes.size() && bytes[at + run] == bytes[at])
            ++run;
        char text[32];
        if (ch == '\n' || (ch >= 0x20 && ch < 0x7F))
            std::snprintf(text, sizeof text, "%c", ch);
        else
            std::snprintf(text, sizeof text, "\\x%02X", ch);
        if (run > 8) {
            out += "<" + std::to_string(run) + " x " + text + ">";
            at += run;
        } else {
            out += text;
            ++at;
        }
    }
    return out;
}

std::string describe(const Outcome& o)
{
    std::string text = "summary: " + o.summary + "\nfailed: " + (o.failed ? "yes" : "no") + "\nrows:\n";
    for (const auto& row : o.rows) {
        for (const std::string& cell : row)
            text += " | " + (cell.size() > 40 ? cell.substr(0, 40) + "..." : cell);
        text += "\n";
    }
    for (const std::string& failure : o.failures)
        text += "failure: " + failure + "\n";
    for (const std::string& box : o.boxes)
        text += "box: " + box + "\n";
    text += "reject file:\n" + (o.rejected.size() > 3000 ? o.rejected.substr(0, 3000) + "..." : o.rejected);
    return shown(text);
}

int caseCount()
{
    const std::string set = dbtest::env("PLINTH_BULK_CASES");
    if (!set.empty())
        return std::stoi(set);
    return dbtest::env("PLINTH_SANITIZED").empty() ? 200 : 60;
}

class BulkDifferential : public DbTest {
protected:
    // How a run's batches go.
    // Unprepared: arrays planned, but the server prepares no statement (its bound on prepared
    // statements reached), so that each goes as text after all.
    enum class Form { Arrays, Texts, Unprepared };

    // With `procedure`, as /AUTORUN runs the steps: a read that ends with an error ends the run.
    Outcome run(
        const Case& c, int bulk, Form form = Form::Arrays, int streamChunk = 0, bool procedure = false)
    {
        admin->exec("DROP TABLE IF EXISTS t");
        for (const std::string& statement : c.schema)
            admin->exec(statement);
        for (const std::string& statement : c.rows)
            admin->exec(statement);
        QTemporaryDir dir;
        const std::string report = dir.filePath(QStringLiteral("report.txt")).toStdString();
        const std::string rejectFile = dir.filePath(QStringLiteral("rejected.sql")).toStdString();
        const std::string ini = dir.filePath(QStringLiteral("case.ini")).toStdString();
        std::ofstream(report, std::ios::binary) << reportOf(c);
        std::ofstream(ini, std::ios::binary) << iniOf(c, report, rejectFile, database(), bulk);
        std::optional<dbtest::OptionFileHome> home;
        if (c.lax)
            home.emplace("[plinth]\ninit-command=SET SESSION sql_mode=''\n");
        Harness h(database());
        h.ui.fields[Field::IniFileName] = QString::fromStdString(ini);
        h.workflow.setStreamedRun(streamChunk);
        h.workflow.ReadINIFile();
        const bool read = h.workflow.Button1Click();
        if (procedure && !read) {
        } else if (c.maxPacket > 0) {
            // Only the run's own connection meets the small packet: a session keeps the value it
            // met at connecting.
            const std::string before = admin->scalar("SELECT @@GLOBAL.max_allowed_packet");
            admin->exec("SET GLOBAL max_allowed_packet = " + std::to_string(c.maxPacket));
            h.workflow.ConnectClick();
            admin->exec("SET GLOBAL max_allowed_packet = " + before);
        } else {
            h.workflow.ConnectClick();
        }
        if (DbConnection* connection = h.workflow.selectedConnection())
            connection->setArrayBinding(form != Form::Texts);
        const std::string prepared = admin->scalar("SELECT @@GLOBAL.max_prepared_stmt_count");
        if (form == Form::Unprepared)
            admin->exec("SET GLOBAL max_prepared_stmt_count = 0");
        if (!procedure || read)
            h.workflow.UpdateSQLTable();
        admin->exec("SET GLOBAL max_prepared_stmt_count = " + prepared);

        Outcome o;
        o.rows = admin->rows(c.select);
        std::sort(o.rows.begin(), o.rows.end());
        o.summary = h.ui.summaries.empty() ? "" : withoutSeconds(h.ui.summaries.back());
        o.failed = h.workflow.failedStatements() > 0;
        if (!h.ui.outcomes.empty())
            o.failures = h.ui.outcomes.back().failures;
        std::ifstream in(rejectFile, std::ios::binary);
        for (std::string line; std::getline(in, line);)
            o.rejected += (line.starts_with("-- ") && !line.starts_with("-- Plinth:") && line.size() > 23
                                  ? "-- " + line.substr(23)
                                  : line)
                + "\n";
        o.boxes = h.ui.messages;
        o.boxes.insert(o.boxes.end(), h.ui.errors.begin(), h.ui.errors.end());
        m_log = h.logFrom(0);
        // Each batch's records, and what it wrote or that it failed (how the server words an
        // error may differ between the two ways of sending).
        // How each went (the end of its line, after the last "; ") is kept apart.
        m_batchLines.clear();
        m_sentAs.clear();
        for (const std::string& line : h.ui.log)
            if (line.starts_with("BATCH: ")) {
                const size_t how = line.rfind("; ");
                m_batchLines.push_back(line.find(", Result: 0|") != std::string::npos
                        ? line.substr(0, how)
                        : line.substr(0, line.find(": ", 7)) + ": failed");
                m_sentAs.push_back(how == std::string::npos ? std::string() : line.substr(how + 2));
            }
        m_batchWritten = std::any_of(m_batchLines.begin(), m_batchLines.end(),
            [](const std::string& line) { return line.find(", Result: 0|") != std::string::npos; });
        m_arraysBound = std::any_of(h.ui.log.begin(), h.ui.log.end(), [](const std::string& line) {
            return line.starts_with("BULK: ") && line.ends_with("bound as arrays to a prepared statement");
        });
        return o;
    }

    // The last run's log, without the lines that frame it (its start, its summary).
    Lines m_log;
    // The last run's lines on its batches: what each wrote, or that it failed; and how each was
    // sent, as the line ends.
    Lines m_batchLines;
    Lines m_sentAs;
    // Whether the last run wrote rows with a batch statement, and planned arrays for them.
    bool m_batchWritten = false;
    bool m_arraysBound = false;

    // Record by record against batches of the form given, when they differ.
    std::optional<std::pair<Outcome, Outcome>> mismatch(const Case& c, Form form)
    {
        Outcome oneByOne = run(c, 0);
        Outcome batched = run(c, c.bulk, form);
        if (oneByOne == batched)
            return std::nullopt;
        return std::make_pair(std::move(oneByOne), std::move(batched));
    }

    // A smaller case that still differs, within a bounded number of tries: records, first rows
    // and fields left out one at a time.
    Case shrink(Case c, Form form)
    {
        int tries = 30;
        for (bool smaller = true; smaller && tries > 0;) {
            smaller = false;
            for (size_t at = c.records.size(); at-- > 0 && tries > 0 && c.records.size() > 1;) {
                Case fewer = c;
                fewer.records.erase(fewer.records.begin() + static_cast<long>(at));
                --tries;
                if (mismatch(fewer, form)) {
                    c = fewer;
                    smaller = true;
                }
            }
            for (size_t at = c.rows.size(); at-- > 0 && tries > 0;) {
                Case fewer = c;
                fewer.rows.erase(fewer.rows.begin() + static_cast<long>(at));
                --tries;
                if (mismatch(fewer, form)) {
                    c = fewer;
                    smaller = true;
                }
            }
        }
        return c;
    }
};

// A streamed run whose ALLORNOTHING run was undone names the records outside the chunk in hand
// in one comment line instead of holding each: the records those lines name are left out of the
// other run's reject file, and the lines themselves out of the streamed one's.
void leaveOutNamedRecords(Outcome& grid, Outcome& streamed)
{
    static const std::regex named("-- Plinth: records? ([0-9]+)(?: to ([0-9]+))? rolled back[^\n]*\n");
    std::vector<std::pair<int, int>> ranges;
    for (std::sregex_iterator at(streamed.rejected.begin(), streamed.rejected.end(), named), end; at != end;
         ++at)
        ranges.emplace_back(
            std::stoi((*at)[1]), (*at)[2].matched ? std::stoi((*at)[2]) : std::stoi((*at)[1]));
    if (ranges.empty())
        return;
    streamed.rejected = std::regex_replace(streamed.rejected, named, "");
    // A record's text begins with its session's settings, then names it.
    static const std::regex number("\n-- record ([0-9]+),");
    std::string kept;
    for (size_t at = 0; at < grid.rejected.size();) {
        size_t next = grid.rejected.find("SET NAMES ", at + 1);
        if (next == std::string::npos)
            next = grid.rejected.size();
        const std::string entry = grid.rejected.substr(at, next - at);
        std::smatch match;
        bool leave = false;
        if (std::regex_search(entry, match, number)) {
            const int record = std::stoi(match[1]);
            for (const auto& [first, last] : ranges)
                leave = leave || (first <= record && record <= last);
        }
        if (!leave)
            kept += entry;
        at = next;
    }
    grid.rejected = kept;
    // The failures listed: those of the records named left out, then as many of each as both list.
    for (Outcome* o : { &grid, &streamed }) {
        Lines listed;
        for (const std::string& failure : o->failures) {
            bool leave = false;
            if (failure.starts_with("Record ")) {
                const int record = std::atoi(failure.c_str() + 7);
                for (const auto& [first, last] : ranges)
                    leave = leave || (first <= record && record <= last);
            }
            if (!leave)
                listed.push_back(failure);
        }
        o->failures = listed;
    }
    const size_t both = std::min(grid.failures.size(), streamed.failures.size());
    grid.failures.resize(both);
    streamed.failures.resize(both);
}

// Every DO, IFEMPTY rule and field type; keys of numbers, dates, times and texts, some of them
// converted by their column, some twice in a batch; hostile values; tables with triggers,
// AUTO_INCREMENT, a second unique key, no key, MyISAM; utf8mb4, latin1 and hebrew; strict and
// lax sql_mode; values near a small max_allowed_packet.
TEST_F(BulkDifferential, BatchesWriteWhatRecordByRecordWrites)
{
    const int cases = caseCount();
    int mismatches = 0;
    int batched = 0;
    int bound = 0;
    for (int n = 0; n < cases; ++n) {
        const Case c = generate(0x5EED0000ull + static_cast<unsigned long long>(n));
        const Outcome oneByOne = run(c, 0);
        Lines boundBatches;
        for (const Form form : { Form::Arrays, Form::Texts, Form::Unprepared }) {
            if (form == Form::Unprepared && n % 3 != 0)
                continue;
            Outcome inBatches = run(c, c.bulk, form);
            if (form == Form::Arrays) {
                batched += m_batchWritten;
                bound += m_batchWritten && m_arraysBound;
                boundBatches = m_batchLines;
            }
            // Statements the server would not prepare go as texts, batch for batch, and say so.
            if (form == Form::Unprepared) {
                EXPECT_EQ(m_batchLines, boundBatches) << "case " << n << " (seed " << c.seed << ")";
                for (const std::string& how : m_sentAs)
                    EXPECT_FALSE(how.ends_with("bound as arrays")) << "case " << n << ": " << how;
            }
            // Sent as texts, no batch says it was bound.
            if (form == Form::Texts) {
                for (const std::string& how : m_sentAs) {
                    EXPECT_TRUE(how.ends_with("as statement texts: the server binds no arrays")
                        || how.ends_with("as a statement text: the server binds no arrays")
                        || how.find("UPDATEONLY") != std::string::npos)
                        << "case " << n << ": " << how;
                }
            }
            if (oneByOne == inBatches)
                continue;
            const Case small = shrink(c, form);
            const auto outcomes
                = mismatch(small, form).value_or(std::make_pair(oneByOne, std::move(inBatches)));
            ADD_FAILURE() << "case " << n << " (seed " << c.seed << ") writes otherwise in batches of "
                          << small.bulk
                          << (form == Form::Arrays         ? " bound as arrays"
                                     : form == Form::Texts ? " sent as texts"
                                                           : " planned as arrays, the server preparing none")
                          << "\n-- table:\n"
                          <<
                [&] {
                    std::string text;
                    for (const std::string& s : small.schema)
                        text += s + ";\n";
                    for (const std::string& s : small.rows)
                        text += s + ";\n";
                    return shown(text);
                }() << (small.lax ? "-- sql_mode ''\n" : "")
                          << "-- INI:\n"
                          << shown(iniOf(small, "report.txt", "rejected.sql", database(), small.bulk))
                          << "\n-- report:\n"
                          << shown(reportOf(small)) << "\n-- record by record:\n"
                          << describe(outcomes.first) << "\n-- in batches:\n"
                          << describe(outcomes.second);
            ++mismatches;
        }
    }
    EXPECT_EQ(mismatches, 0) << "of " << cases << " cases";
    // The generator is no use unless batches write in a good share of its cases.
    EXPECT_GE(batched * 6, cases) << batched << " of " << cases << " cases wrote rows in batches";
    // The test server binds arrays: most cases that write batches must have taken that path.
    EXPECT_GE(bound * 2, batched) << bound << " of " << batched << " batched cases bound arrays";
}

// Real values as reports print them, in batches bound as arrays and sent as texts, against record
// by record. Bound, every statement of INSERTONLY and UPDATE&INSERT is bound as arrays but one with
// a number of more than 30 significant digits on a side (which a statement reads otherwise), named
// in its BATCH line; a record whose value is no plain number goes one by one instead of sending its
// statement as text.
TEST_F(BulkDifferential, RealValuesOfReportsAreBoundAsTheirStatementsReadThem)
{
    const int cases = std::max(8, caseCount() / 2);
    int mismatches = 0;
    int boundStatements = 0;
    int notANumberAlone = 0;
    for (int n = 0; n < cases; ++n) {
        const Case c = generateReal(0x4EA10000ull + static_cast<unsigned long long>(n));
        const Outcome oneByOne = run(c, 0);
        for (const Form form : { Form::Arrays, Form::Texts }) {
            const Outcome inBatches = run(c, c.bulk, form);
            if (form == Form::Arrays && m_arraysBound) {
                bool longNumber = false;
                for (const Lines& record : c.records)
                    for (size_t field = 2; field < record.size(); ++field) {
                        const std::string value(text::trimmed(record[field]));
                        longNumber = longNumber || value.size() > 30;
                    }
                for (const std::string& how : m_sentAs) {
                    boundStatements += how == "bound as arrays";
                    EXPECT_TRUE(how.ends_with("bound as arrays")
                        || (longNumber && how.ends_with("would be read otherwise bound than written")))
                        << "case " << n << " (seed " << c.seed << "): " << how;
                }
                notANumberAlone += std::any_of(m_log.begin(), m_log.end(), [](const std::string& line) {
                    return line.find("that is no plain number") != std::string::npos;
                });
            }
            if (oneByOne == inBatches)
                continue;
            ADD_FAILURE() << "case " << n << " (seed " << c.seed << ") writes otherwise in batches of "
                          << c.bulk << (form == Form::Arrays ? " bound as arrays" : " sent as texts")
                          << "\n-- table:\n"
                          << shown(c.schema.front()) << (c.lax ? "\n-- sql_mode ''" : "") << "\n-- INI:\n"
                          << shown(iniOf(c, "report.txt", "rejected.sql", database(), c.bulk))
                          << "\n-- report:\n"
                          << shown(reportOf(c)) << "\n-- record by record:\n"
                          << describe(oneByOne) << "\n-- in batches:\n"
                          << describe(inBatches);
            ++mismatches;
        }
    }
    EXPECT_EQ(mismatches, 0) << "of " << cases << " cases";
    // No use unless statements are bound and records with no number go alone.
    EXPECT_GE(boundStatements, cases / 2);
    EXPECT_GE(notANumberAlone, 1);
}

// The cases again, each report streamed in chunks of one to three records (whole batches of BULK)
// against the same report written from the grid: record by record and in batches, and every
// fourth case as one transaction (ALLORNOTHING=Y), so that records, batches and an undone run
// straddle the chunks' borders. Rows, summary, exit status, failures, reject file and log agree.
TEST_F(BulkDifferential, StreamedRunsWriteWhatTheGridWrites)
{
    const int cases = std::max(4, caseCount() / 2);
    int mismatches = 0;
    int straddled = 0;
    int rolledBack = 0;
    for (int n = 0; n < cases; ++n) {
        Case c = generate(0x5EED0000ull + static_cast<unsigned long long>(n));
        if (n % 4 == 3)
            c.setup.push_back("ALLORNOTHING=Y");
        const int bulk = n % 2 == 0 ? 0 : c.bulk;
        const int chunk = 1 + n % 3;
        Outcome grid = run(c, bulk, Form::Arrays, 0, true);
        const Lines gridLog = m_log;
        Outcome streamed = run(c, bulk, Form::Arrays, chunk, true);
        straddled += static_cast<int>(c.records.size()) > chunk * std::max(1, bulk);
        rolledBack += grid.summary.find("rolled back") != std::string::npos;
        leaveOutNamedRecords(grid, streamed);
        if (grid == streamed && gridLog == m_log)
            continue;
        std::string logs = "-- log of the grid's run:\n";
        for (const std::string& line : gridLog)
            logs += line + "\n";
        logs += "-- log of the streamed run:\n";
        for (const std::string& line : m_log)
            logs += line + "\n";
        ADD_FAILURE() << "case " << n << " (seed " << c.seed << ") streamed in chunks of " << chunk
                      << (bulk > 0 ? " with BULK=" + std::to_string(bulk) : std::string()) << "\n-- INI:\n"
                      << shown(iniOf(c, "report.txt", "rejected.sql", database(), bulk)) << "\n-- report:\n"
                      << shown(reportOf(c)) << "\n-- from the grid:\n"
                      << describe(grid) << "\n-- streamed:\n"
                      << describe(streamed) << "\n"
                      << shown(logs);
        ++mismatches;
    }
    EXPECT_EQ(mismatches, 0) << "of " << cases << " cases";
    // No use unless chunks end inside the reports, and some runs are undone across them.
    EXPECT_GE(straddled * 2, cases) << straddled << " of " << cases << " reports span chunks";
    if (cases >= 40) {
        EXPECT_GE(rolledBack, 1);
    }
}

} // namespace
