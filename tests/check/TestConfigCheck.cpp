/*
 * Feeds small configuration texts to the checker and compares the findings that come back by line,
 * severity and message. Texts held in strings go through check(), which parses them and runs
 * checkConfiguration; the report tests write real files to a temporary directory and call
 * runCheck, which reads the report as well. cleanFile() supplies the text that many cases spoil,
 * so its layout fixes their expected line numbers. The remaining tests cover the status worked out
 * from a list of findings, and the edit distance and nearest-name search.
 */
#include "check/CheckRun.h"
#include "check/ConfigCheck.h"
#include "check/NearestName.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// A file that loads cleanly; each case changes a few lines of it. The lines are numbered here
// because each case's expected line number counts from them.
std::string cleanFile(const std::string& setupExtra = {}, const std::string& primaryExtra = {},
    const std::string& fieldExtra = {}, const std::string& tail = {})
{
    return "[SETUP]\n" // 1
           "DO=UPDATE&INSERT\n" // 2
        + setupExtra
        + "[PRIMARY]\n"
          "STARTCHAR=1\n"
          "ENDCHAR=6\n"
          "FIELDTYPE=String\n"
          "FIELDNAME=item_no\n"
          "TABLE=stock\n"
        + primaryExtra
        + "[FIELD1]\n"
          "STARTCHAR=8\n"
          "ENDCHAR=20\n"
          "FIELDTYPE=String\n"
          "FIELDNAME=descr\n"
          "UPDATE=Y\n"
          "INSERT=Y\n"
        + fieldExtra + tail;
}

struct Case {
    const char* what;
    std::string ini;
    int line;
    Severity severity;
    std::string message;
    std::size_t findings = 1; // all told, this one included
};

// Writes one line of text per finding, such as "16 warning: COLOUR: unknown key". Section and key
// are left out, so comparing two described lists does not compare those members.
std::string describe(const std::vector<Finding>& findings)
{
    std::string text;
    for (const Finding& f : findings)
        text += std::to_string(f.line) + (f.severity == Severity::Error ? " error: " : " warning: ")
            + f.message + "\n";
    return text;
}

std::vector<Finding> check(const std::string& ini)
{
    return checkConfiguration(parseForCheck(ini));
}

TEST(ConfigCheck, CleanFileHasNoFindings)
{
    // Comparing text rather than a count makes a failure print the unexpected findings themselves.
    EXPECT_EQ(describe(check(cleanFile())), "");
}

// Each silent mistake, in a small file of its own, gives exactly this finding.
TEST(ConfigCheck, EverySilentMistakeIsNamedWithItsLine)
{
    const std::vector<Case> cases = {
        { "misspelt key", cleanFile({}, {}, "STARTCAHR=9\n"), 16, Severity::Warning,
            "STARTCAHR: unknown key; did you mean STARTCHAR?" },
        { "unknown key with nothing near", cleanFile({}, {}, "COLOUR=red\n"), 16, Severity::Warning,
            "COLOUR: unknown key" },
        { "lower-case y",
            cleanFile({}, {}, "",
                "[FIELD2]\nSTARTCHAR=22\nENDCHAR=24\nFIELDTYPE=Integer\n"
                "FIELDNAME=qty\nUPDATE=y\n"),
            21, Severity::Warning,
            "UPDATE=y: only Y in capitals counts; the column is left out of every UPDATE" },
        { "lower-case DO", "[SETUP]\nDO=updateonly\n" + cleanFile().substr(25), 2, Severity::Error,
            "DO=updateonly: not UPDATEONLY, UPDATE&INSERT or INSERTONLY as written (letter case counts); "
            "step 4 sends nothing" },
        { "unknown FIELDTYPE", cleanFile({}, {}, "", "[FIELD2]\nSTARTCHAR=22\nENDCHAR=24\nFIELDTYPE=Strng\n"),
            19, Severity::Warning,
            "FIELDTYPE=Strng: unknown type; the value is taken unchanged and never written; did you mean "
            "String?" },
        { "FIELDTYPE in the wrong case",
            cleanFile({}, {}, "", "[FIELD2]\nSTARTCHAR=22\nENDCHAR=24\nFIELDTYPE=integer\n"), 19,
            Severity::Warning,
            "FIELDTYPE=integer: the record reader knows only Integer as written and takes the "
            "value unchanged" },
        { "MODE without COM", cleanFile("MODE=2,9600,8,N,1\n"), 3, Severity::Warning,
            "MODE=2,9600,8,N,1: does not begin with COM in capitals, so it sets no serial port" },
        { "EXCLUDE reversed", cleanFile("EXCLUDE=5..3\n"), 3, Severity::Warning,
            "EXCLUDE=5..3: drops nothing; it needs first..last, two whole numbers with first not above "
            "last" },
        { "EXCLUDE without dots", cleanFile("EXCLUDE=3\n"), 3, Severity::Warning,
            "EXCLUDE=3: drops nothing; it needs first..last, two whole numbers with first not above last" },
        { "BULK not a number of records", cleanFile("BULK=many\n"), 3, Severity::Warning,
            "BULK=many: not a number of records; the records go one by one" },
        { "SQLRECONNECTTIMEOUT below 0", cleanFile("SQLRECONNECTTIMEOUT=-1\n"), 3, Severity::Warning,
            "SQLRECONNECTTIMEOUT=-1: not a whole number of seconds, 0 or more; a run waits 300 s for its "
            "server" },
        { "ALLORNOTHING in lower case", cleanFile("ALLORNOTHING=y\n"), 3, Severity::Warning,
            "ALLORNOTHING=y: only Y in capitals counts; each statement is its own transaction" },
        { "IFEMPTY outside the three", cleanFile({}, {}, "IFEMPTY=SKIP\n"), 16, Severity::Warning,
            "IFEMPTY=SKIP: not ZERO, EXCLUDE or NOTHING; the column is left out of every statement" },
        { "field without positions", cleanFile({}, {}, "", "[FIELD2]\nFIELDTYPE=String\n"), 16,
            Severity::Warning, "no STARTCHAR and ENDCHAR: the field is always empty" },
        { "ENDCHAR below STARTCHAR", cleanFile({}, {}, "", "[FIELD2]\nSTARTCHAR=30\nENDCHAR=25\n"), 18,
            Severity::Warning, "ENDCHAR=25 is below STARTCHAR=30: the field is always empty" },
        { "STARTCHAR not a number", cleanFile({}, {}, "", "[FIELD2]\nSTARTCHAR=x\nENDCHAR=25\n"), 17,
            Severity::Warning, "STARTCHAR=x: not a whole number; the field is always empty" },
        { "overlapping fields", cleanFile({}, {}, "", "[FIELD2]\nSTARTCHAR=18\nENDCHAR=25\n"), 17,
            Severity::Warning, "characters 18 to 20 are also read by [FIELD1] (line 9)" },
        { "lower-case FIELD prefix", cleanFile({}, {}, "", "[Field2]\nSTARTCHAR=22\nENDCHAR=24\n"), 16,
            Severity::Warning,
            "[Field2] makes no column: only names beginning with FIELD in capitals do; it leaves a blank "
            "column "
            "in the grid" },
        { "lower-case COMMAND prefix", cleanFile({}, {}, "", "[command1]\nSTARTCHAR=22\nENDCHAR=60\n"), 16,
            Severity::Warning,
            "[command1] makes no column: only names beginning with COMMAND in capitals do; it leaves a blank "
            "column in the grid" },
        { "unknown section", cleanFile({}, {}, "", "[SETPU]\n"), 16, Severity::Warning,
            "[SETPU]: unknown section; did you mean SETUP? It leaves a blank column in the grid" },
        { "taking part without FIELDNAME",
            cleanFile({}, {}, "",
                "[FIELD2]\nSTARTCHAR=22\nENDCHAR=24\n"
                "FIELDTYPE=String\nINSERT=Y\n"),
            20, Severity::Warning, "INSERT=Y without FIELDNAME: the value is not written" },
        { "no PRIMARY", "[SETUP]\nDO=INSERTONLY\n[FIELD1]\nSTARTCHAR=1\nENDCHAR=4\n", 0, Severity::Error,
            "no PRIMARY section: no record starts, and nothing can be written" },
        { "no TABLE", "[SETUP]\n[PRIMARY]\nSTARTCHAR=1\nENDCHAR=4\nFIELDTYPE=String\nFIELDNAME=code\n", 2,
            Severity::Error, "no TABLE: step 4 passes over every record" },
        { "no SETUP", "[PRIMARY]\nSTARTCHAR=1\nENDCHAR=4\nFIELDTYPE=String\nFIELDNAME=code\nTABLE=t\n", 0,
            Severity::Error, "no SETUP section: step 4 makes no statement" },
        { "no section without a column",
            "[PRIMARY]\nSTARTCHAR=1\nENDCHAR=4\nFIELDTYPE=String\nFIELDNAME=code\nTABLE=t\n[FIELD1]\n"
            "STARTCHAR=5\nENDCHAR=6\n",
            0, Severity::Error,
            "every section makes a column: step 1 stops with \"Grid index out of range\"; add a SETUP "
            "section",
            2 }, // and no SETUP section
        { "missing TXT file", cleanFile("TXTFILE=/nonexistent/plinth-report.txt\n"), 3, Severity::Error,
            "TXTFILE=/nonexistent/plinth-report.txt: the report file does not exist; step 2 would stop" },
        { "repeated section", cleanFile({}, {}, "", "[FIELD1]\nSTARTCHAR=30\n"), 16, Severity::Warning,
            "[FIELD1] repeated: only the first, on line 9, is read; this one is passed over" },
        { "repeated key", cleanFile({}, "TABLE=other\n"), 9, Severity::Warning,
            "TABLE repeated: only the first, on line 8, is read" },
        { "key before the first section", "TXTFILE=a.txt\n" + cleanFile(), 1, Severity::Warning,
            "TXTFILE: a key before the first section is not read" },
        { "line that is not read", cleanFile({}, {}, "ENDCHAR 20\n"), 16, Severity::Warning,
            "the line is not read: it is neither [SECTION], KEY=value nor a ; comment" },
        { "lower-case EXCEPT", cleanFile({}, {}, "except1=--\n"), 16, Severity::Warning,
            "except1: only keys beginning with EXCEPT in capitals give exception values; this one is not "
            "read" },
        { "value cut", cleanFile({}, {}, "DEFAULT=" + std::string(3000, 'a') + "\n"), 16, Severity::Warning,
            "DEFAULT: the value is longer than 2,047 characters and is cut there" },
        { "same column twice",
            cleanFile({}, {}, "",
                "[FIELD2]\nSTARTCHAR=22\nENDCHAR=24\nFIELDTYPE=String\n"
                "FIELDNAME=descr\nINSERT=Y\n"),
            20, Severity::Error,
            "FIELDNAME=descr is also the column of [FIELD1]: the server rejects a statement that names a "
            "column "
            "twice" },
        { "PRIMARY without FIELDNAME",
            "[SETUP]\n[PRIMARY]\nSTARTCHAR=1\nENDCHAR=4\nFIELDTYPE=String\nTABLE=t\n", 2, Severity::Error,
            "no FIELDNAME: no UPDATE can be keyed, so no record is written" },
        { "SETUP key in a column", cleanFile({}, {}, "SQLDB=shop\n"), 16, Severity::Warning,
            "SQLDB belongs in SETUP; a column section does not read it" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<Finding> findings = check(c.ini);
        // The total has to match as well, so a second, unwanted finding about the same mistake
        // fails the case. A row that really gives two sets its count to 2.
        ASSERT_EQ(findings.size(), c.findings) << describe(findings);
        // Found by its exact message, so a row with two findings does not depend on their order.
        const auto found = std::find_if(
            findings.begin(), findings.end(), [&](const Finding& f) { return f.message == c.message; });
        // This has to be an ASSERT: the lines below dereference the iterator, which must not be
        // end().
        ASSERT_NE(found, findings.end()) << describe(findings);
        EXPECT_EQ(found->line, c.line);
        EXPECT_EQ(found->severity, c.severity);
    }
}

TEST(ConfigCheck, SectionNamesBeyondTheReadersListAreNamed)
{
    std::string ini = cleanFile();
    // The first line after cleanFile's fifteen; each added section takes one line.
    int line = 16;
    int firstBeyond = 0;
    // Running total of the space the section names take, each counted as its length plus one byte:
    // SETUP 6, PRIMARY 8, and 7 for FIELD1, 21 in all.
    std::size_t used = std::string("SETUP").size() + 1 + std::string("PRIMARY").size() + 1 + 7;
    // Each name has 6 + 4 + 90 = 100 characters and adds 101 bytes, so the total runs 21, 122, 223
    // and so on. The loop ends once the total has passed the limit, which makes the last section
    // written the first one that does not fit. The counter keeps the names distinct, as a repeated
    // name would be a finding of another kind.
    for (int i = 0; used <= IniFile::kNameListBytes; ++i) {
        const std::string name = "FIELD_" + std::to_string(1000 + i) + std::string(90, 'X');
        used += name.size() + 1;
        // The line is noted before it is advanced below, so it is the line of the section that
        // crossed the limit.
        if (used > IniFile::kNameListBytes && firstBeyond == 0)
            firstBeyond = line;
        ini += "[" + name + "]\n";
        ++line;
    }
    const std::vector<Finding> findings = check(ini);
    ASSERT_FALSE(findings.empty());
    // The added sections have no STARTCHAR or ENDCHAR and give findings of their own, so the list
    // is not expected to have just one entry. The one about the limit must come last.
    const Finding& last = findings.back();
    EXPECT_EQ(last.line, firstBeyond) << describe(findings);
    EXPECT_NE(last.message.find("every later section are not read"), std::string::npos) << last.message;
}

TEST(ConfigCheck, LinesCountTheWayEditorsDo)
{
    // CR LF, a lone CR and LF each end one line.
    const std::vector<Finding> findings = check("[SETUP]\r\nDO=UPDATE&INSERT\r[PRIMARY]\nSTARTCAHR=1\r\n");
    ASSERT_FALSE(findings.empty());
    // PRIMARY is incomplete here and other findings may come with it, so this one is looked up by
    // its key.
    const auto misspelt = std::find_if(
        findings.begin(), findings.end(), [](const Finding& f) { return f.key == "STARTCAHR"; });
    ASSERT_NE(misspelt, findings.end()) << describe(findings);
    EXPECT_EQ(misspelt->line, 4);
    EXPECT_EQ(misspelt->section, "PRIMARY");
}

TEST(ConfigCheck, AFileThatDoesNotExistIsAnError)
{
    QTemporaryDir dir;
    const CheckedFile file = readForCheck(dir.filePath(QStringLiteral("missing.ini")));
    const std::vector<Finding> findings = checkConfiguration(file);
    // Exactly one: a file that cannot be opened must not also be reported as lacking SETUP and
    // PRIMARY.
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(findings[0].severity, Severity::Error);
    EXPECT_EQ(findings[0].line, 0);
    EXPECT_EQ(checkStatus(findings), 2);
}

TEST(ConfigCheck, TheShippedExampleIsClean)
{
    // TXTFILE in the example is relative to the source tree.
    const QString saved = QDir::currentPath();
    // The macro is a string literal, so it joins with "/.." to name the directory above the
    // examples. The current directory belongs to the whole process and has to be put back before
    // other tests run.
    QDir::setCurrent(QStringLiteral(PLINTH_EXAMPLES "/.."));
    const std::vector<Finding> findings
        = checkConfiguration(readForCheck(QStringLiteral("examples/stock.ini")));
    QDir::setCurrent(saved);
    EXPECT_EQ(describe(findings), "");
}

TEST(ConfigCheck, StatusFollowsTheWorstFinding)
{
    // The status is 0 with no findings, 1 when there are only warnings and 2 as soon as there is
    // an error.
    EXPECT_EQ(checkStatus({}), 0);
    EXPECT_EQ(checkStatus(check(cleanFile("EXCLUDE=3\n"))), 1);
    EXPECT_EQ(checkStatus(check(cleanFile("EXCLUDE=3\nDO=x\n"))), 1); // the first DO is read
    // Here DO=x replaces the first DO, so its value is the one read, and that is an error.
    EXPECT_EQ(checkStatus(check("[SETUP]\nDO=x\n" + cleanFile().substr(25))), 2);
}

TEST(NearestName, SwapsAndSlipsAreNearButOtherWordsAreNot)
{
    // Two neighbouring letters swapped count as one edit; with plain replacements it would be two.
    EXPECT_EQ(editDistance("STARTCAHR", "STARTCHAR"), 1);
    // Letter case costs nothing, so the missing A is the one edit.
    EXPECT_EQ(editDistance("fieldnme", "FIELDNAME"), 1);
    const std::vector<std::string> keys = { "STARTCHAR", "ENDCHAR", "FIELDNAME", "NAME" };
    EXPECT_EQ(nearestName("STARTCAHR", keys), "STARTCHAR");
    EXPECT_EQ(nearestName("ENDCHR", keys), "ENDCHAR");
    EXPECT_EQ(nearestName("NAM", keys), "NAME");
    EXPECT_EQ(nearestName("COLOUR", keys), "");
    // A short word is not matched at any price: turning AB into NAME, the closest key, takes three
    // edits, and the result is empty.
    EXPECT_EQ(nearestName("AB", keys), "");
}

} // namespace

namespace {

// ASSERT needs a function that returns void, and on failure it leaves only this helper; the
// calling test runs on. The file is closed when the QFile goes out of scope, so the bytes can be
// read once this returns.
void writeBytes(const QString& path, const std::string& bytes)
{
    QFile file(path);
    // Opened without the Text flag, so the CR LF and LF endings given by the tests reach the disk
    // unchanged on every platform.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes.data(), static_cast<qint64>(bytes.size()));
}

// With the report at hand the checker reads its first lines as step 2 would and names what came
// out wrong, at the line of the field's FIELDTYPE (or its section).
TEST(ReportCheck, NamesFieldsEmptyInEveryRecordAndTextsThatDidNotConvert)
{
    QTemporaryDir dir;
    const QString report = dir.filePath(QStringLiteral("r.txt"));
    // Columns have to line up with the positions in the configuration below: code 1 to 2, quantity
    // 6 to 7, date 10 to 17, flag 19. No line reaches character 21, where FIELD_NOTE begins. The
    // title's first two characters, CO, are the EXCEPT value of PRIMARY, which keeps that line
    // from starting a record.
    writeBytes(report,
        "CODE QT  DATE     Y\r\n" // a title above the first record: not counted
        "A1   12  01/02/26 Y\r\n"
        "A2   1x  31/02/26 N\r\n"
        "A3   7   03/02/26 X\r\n"
        "     8a\r\n"); // more of record 3
    const QString ini = dir.filePath(QStringLiteral("r.ini"));
    // Strings that hold several \n make several lines; the numbers alongside count lines of the
    // file, and the expected findings use them.
    writeBytes(ini,
        "[SETUP]\n" // 1
        "DATEFORMAT=dd/mm/yy\n"
        "DATESEPARATOR=/\n"
        "[PRIMARY]\n" // 4
        "STARTCHAR=1\nENDCHAR=2\nFIELDTYPE=String\nFIELDNAME=code\nTABLE=t\nEXCEPT=CO\n"
        "[FIELD_QTY]\n" // 11
        "STARTCHAR=6\nENDCHAR=7\n"
        "FIELDTYPE=Integer\n" // 14
        "[FIELD_DATE]\n" // 15
        "STARTCHAR=10\nENDCHAR=17\n"
        "FIELDTYPE=Date\n" // 18
        "[FIELD_FLAG]\n" // 19
        "STARTCHAR=19\nENDCHAR=19\n"
        "FIELDTYPE=Boolean\n" // 22
        "[FIELD_NOTE]\n" // 23
        "STARTCHAR=21\nENDCHAR=30\nFIELDTYPE=String\n");
    CheckRequest request;
    request.iniFileName = ini;
    request.reportFile = report;
    const CheckResult result = runCheck(request);
    // The quantity column has four texts, 12, 1x, 7 and 8a, because the last line continues record
    // 3; 1x and 8a fail. Date and flag are blank on that line, so they have three texts each.
    // 31/02/26 has the shape dd/mm/yy but is no real day. FIELD_NOTE has no text that could fail
    // to convert, so its finding stands at the section's line, 23.
    const std::vector<Finding> expected = {
        { 14, Severity::Warning, "FIELD_QTY", "FIELDTYPE",
            "2 of 4 Integer texts did not convert and stay empty, the first \"1x\" on report line 3" },
        { 18, Severity::Warning, "FIELD_DATE", "FIELDTYPE",
            "1 of 3 Date texts did not convert and stay empty, the first \"31/02/26\" on report line 3" },
        { 22, Severity::Warning, "FIELD_FLAG", "FIELDTYPE",
            "1 of 3 Boolean texts are neither Y nor N and read as N, the first \"X\" on report line 4" },
        { 23, Severity::Warning, "FIELD_NOTE", "", "empty in every one of the 3 records read" },
    };
    EXPECT_EQ(describe(result.findings), describe(expected));
    ASSERT_TRUE(result.preview);
    // The preview holds all five report lines, the title included, although the title is left out
    // of the counts above.
    EXPECT_EQ(result.preview->lines.size(), 5u);
}

TEST(ReportCheck, AReportThatCannotBeReadIsAnError)
{
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("r.ini"));
    // This configuration has no findings of its own and names no TXTFILE, so the single finding
    // must come from the report set in the request.
    writeBytes(ini, cleanFile());
    CheckRequest request;
    request.iniFileName = ini;
    request.reportFile = dir.filePath(QStringLiteral("missing.txt"));
    const CheckResult result = runCheck(request);
    ASSERT_EQ(result.findings.size(), 1u) << describe(result.findings);
    EXPECT_EQ(result.findings[0].severity, Severity::Error);
    EXPECT_EQ(result.findings[0].message,
        "the report " + request.reportFile->toStdString() + " cannot be read: File not found");
}

} // namespace
