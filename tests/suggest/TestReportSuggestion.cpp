#include "config/IniFile.h"
#include "suggest/ReportSuggestion.h"
#include "suggest/SuggestionCheck.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

const QDateTime kNow(QDate(2026, 12, 18), QTime(9, 0));

std::string report(const std::vector<std::string>& lines)
{
    std::string bytes;
    for (const std::string& line : lines)
        bytes += line + "\r\n";
    return bytes;
}

// Code page 862 letters, as a DOS program stores them: alef is 128.
std::string dos(std::initializer_list<int> letters)
{
    std::string text;
    for (const int letter : letters)
        text += static_cast<char>(128 + letter);
    return text;
}

std::string padded(const std::string& text, int width, bool right)
{
    const std::string blanks(std::max(0, width - static_cast<int>(text.size())), ' ');
    return right ? blanks + text : text + blanks;
}

// A record of the stock list: code 1-6, name 8-17, quantity 19-24, price 26-33, date 35-42,
// time 44-48, flag 50.
std::string stockLine(const std::string& code, const std::string& name, const std::string& qty,
    const std::string& price, const std::string& date, const std::string& time, const std::string& flag)
{
    return padded(code, 6, false) + " " + padded(name, 10, false) + " " + padded(qty, 6, true) + " "
        + padded(price, 8, true) + " " + padded(date, 8, false) + " " + padded(time, 5, false) + " " + flag;
}

// A stock list with a title, a heading, a rule and six records of every type.
std::vector<std::string> stockList()
{
    return {
        "                 STOCK LIST   14/12/26    PAGE 1",
        "",
        "CODE   NAME          QTY    PRICE COUNTED  AT    F",
        "------ ---------- ------ -------- -------- ----- -",
        stockLine("A1001", "Chair", "120", "12.50", "12/12/26", "09:30", "Y"),
        stockLine("A1002", "Desk lamp", "5", "7.25", "31/01/27", "14:05", "N"),
        stockLine("B2001", dos({ 11, 21, 0 }), "-300", "1200.00", "01/02/26", "23:59", "Y"),
        stockLine("B2002", "Shelf", "17", "199.90", "28/02/26", "08:00", "N"),
        stockLine("B2003", "Table", "1450", "45.00", "15/03/26", "17:45", "Y"),
        stockLine("C3001", "Stool", "9", "3.10", "30/04/26", "12:00", "N"),
    };
}

struct Expected {
    std::string name;
    int start;
    int end;
    std::string type;
};

void expectFields(const ReportSuggestion& suggestion, const std::vector<Expected>& expected)
{
    ASSERT_EQ(suggestion.fields.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const SuggestedField& field = suggestion.fields[i];
        EXPECT_EQ(field.name, expected[i].name) << i;
        EXPECT_EQ(field.start, expected[i].start) << expected[i].name;
        EXPECT_EQ(field.end, expected[i].end) << expected[i].name;
        EXPECT_EQ(field.type, expected[i].type) << expected[i].name;
    }
}

class ReportFile {
public:
    explicit ReportFile(const std::string& bytes)
    {
        QFile file(path());
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes.data(), static_cast<qint64>(bytes.size()));
    }
    QString path() const { return m_dir.filePath(QStringLiteral("report.txt")); }

private:
    QTemporaryDir m_dir;
};

// The proposal, checked as --suggest checks it: no finding beyond the missing TABLE and
// FIELDNAME, and every record read as its own line shows it.
void expectReadsCleanly(const ReportSuggestion& suggestion, const std::string& bytes)
{
    const ReportFile file(bytes);
    const SuggestionCheck check = checkSuggestion(suggestion, bytes, file.path(), kNow);
    for (const Finding& finding : check.unexpected)
        ADD_FAILURE() << "finding: " << finding.section << " " << finding.message;
    for (const std::string& difference : check.differences)
        ADD_FAILURE() << difference;
    EXPECT_EQ(check.records, static_cast<int>(suggestion.recordLines.size()));
    EXPECT_FALSE(check.findings.empty()) << "the commented-out TABLE is a finding";
}

} // namespace

TEST(ReportSuggestion, ProposesEachFieldOfAHeadedReportWithItsTypeAndHeading)
{
    const std::string bytes = report(stockList());
    const ReportSuggestion suggestion = suggestFromReport(bytes, "stock.txt", 2026);
    EXPECT_EQ(suggestion.recordLines, (std::vector<int> { 4, 5, 6, 7, 8, 9 }));
    // The rule line gives each field its whole width: the code's six characters, the quantity's
    // and the price's blanks before their digits.
    expectFields(suggestion,
        {
            { "CODE", 1, 6, "String" },
            { "NAME", 8, 17, "HebString" },
            { "QTY", 19, 24, "Integer" },
            { "PRICE", 26, 33, "Real" },
            { "COUNTED", 35, 42, "Date" },
            { "AT", 44, 48, "Time" },
            { "F", 50, 50, "Boolean" },
        });
    EXPECT_EQ(suggestion.fields[0].role, SuggestedField::Role::Primary);
    EXPECT_EQ(suggestion.dateFormat, "dd/mm/yy");
    EXPECT_EQ(suggestion.dateSeparator, '/');
    EXPECT_EQ(suggestion.timeSeparator, ':');
    // The heading and the rule put text into the code's columns; the title does not.
    EXPECT_EQ(suggestion.fields[0].excepts, (std::vector<std::string> { "CODE  ", "------" }));
    expectReadsCleanly(suggestion, bytes);
}

TEST(ReportSuggestion, WithoutHeadingsFieldsAreNumberedAndNumbersTakeTheRoomBeforeThem)
{
    const std::string bytes = report({
        "K-17 Red chair      12  3.50",
        "K-18 Lamp            7 12.25",
        "K-19 Big desk      130  0.75",
        "K-20 Shelf           1  9.99",
    });
    const ReportSuggestion suggestion = suggestFromReport(bytes, "r.txt", 2026);
    // Right-aligned numbers reach back to one blank after the field before them; the text stays
    // as wide as its widest value, one blank before the next field.
    expectFields(suggestion,
        {
            { "PRIMARY", 1, 4, "String" },
            { "FIELD1", 6, 14, "String" },
            { "FIELD2", 16, 22, "Integer" },
            { "FIELD3", 24, 28, "Real" },
        });
    expectReadsCleanly(suggestion, bytes);
}

TEST(ReportSuggestion, DatesTellTheOrderOfDayMonthAndYear)
{
    struct Case {
        std::vector<std::string> dates;
        std::string format;
        char separator;
        bool unsure;
    };
    const Case cases[] = {
        { { "31/12/26", "01/02/26", "15/06/99" }, "dd/mm/yy", '/', false },
        { { "12/31/26", "02/01/26", "06/15/99" }, "mm/dd/yy", '/', false },
        { { "2026-12-31", "2026-02-01", "1999-06-15" }, "yyyy/mm/dd", '-', false },
        { { "31.12.2026", "01.02.2026", "15.06.1999" }, "dd/mm/yyyy", '.', false },
        // Every day twelve or less: day first, said to be unsure.
        { { "01/02/26", "03/04/26", "12/11/26" }, "dd/mm/yy", '/', true },
        // No order reads 31/31/26: a text.
        { { "31/31/26", "01/02/26", "03/04/26" }, "", 0, false },
    };
    for (const Case& c : cases) {
        std::vector<std::string> lines;
        int n = 0;
        for (const std::string& date : c.dates)
            lines.push_back("R" + std::to_string(++n) + "  " + date);
        const ReportSuggestion suggestion = suggestFromReport(report(lines), "r.txt", 2026);
        ASSERT_EQ(suggestion.fields.size(), 2u) << c.dates[0];
        const SuggestedField& date = suggestion.fields[1];
        EXPECT_EQ(date.type, c.format.empty() ? "String" : "Date") << c.dates[0];
        EXPECT_EQ(suggestion.dateFormat, c.format) << c.dates[0];
        EXPECT_EQ(suggestion.dateSeparator, c.separator) << c.dates[0];
        const bool unsure = std::any_of(date.notes.begin(), date.notes.end(),
            [](const std::string& note) { return note.rfind("unsure", 0) == 0; });
        EXPECT_EQ(unsure, c.unsure) << c.dates[0];
    }
}

TEST(ReportSuggestion, TypesFollowTheValuesNotTheirLook)
{
    struct Case {
        std::vector<std::string> values;
        std::string type;
    };
    const Case cases[] = {
        { { "  12", " -40", "   7" }, "Integer" },
        // Leading zeros are a code's: an Integer would drop them.
        { { "0012", "0040", "0007" }, "String" },
        { { "12.50", " 7.00", "-0.25" }, "Real" },
        { { "09:30", "23:59", "00:00" }, "Time" },
        { { "25:30", "23:59", "00:00" }, "String" },
        { { "Y", "n", "N" }, "Boolean" },
        { { "YES", " NO", " NO" }, "String" },
        { { dos({ 1, 2 }), dos({ 3, 4 }), "AB" }, "HebString" },
        { { "1,000", "  200", "  300" }, "String" },
    };
    for (const Case& c : cases) {
        std::vector<std::string> lines;
        int n = 0;
        for (int twice = 0; twice < 2; ++twice)
            for (const std::string& value : c.values)
                lines.push_back("R" + std::to_string(++n) + "  " + value);
        const ReportSuggestion suggestion = suggestFromReport(report(lines), "r.txt", 2026);
        ASSERT_EQ(suggestion.recordLines.size(), lines.size()) << c.values[0];
        ASSERT_EQ(suggestion.fields.size(), 2u) << c.values[0];
        EXPECT_EQ(suggestion.fields[1].type, c.type) << c.values[0];
    }
}

TEST(ReportSuggestion, HebrewHeadingsBecomeNamesInLogicalOrder)
{
    // "shem" (shin, mem) and "kamut" (kuf, mem, vav, tav) as the DOS screen stored them: back
    // to front.
    const std::string name = dos({ 13, 25 }); // final mem, shin: visually
    const std::string qty = dos({ 26, 5, 14, 23 }); // tav, vav, mem, qof: visually
    const std::string bytes = report({
        "CODE  " + name + "            " + qty,
        "A1    " + dos({ 1, 2, 3 }) + "             12",
        "A2    " + dos({ 4, 5 }) + "               7",
        "A3    " + dos({ 6, 7, 8, 9 }) + "           130",
        "A4    " + dos({ 10, 11 }) + "              44",
    });
    const ReportSuggestion suggestion = suggestFromReport(bytes, "r.txt", 2026);
    ASSERT_EQ(suggestion.fields.size(), 3u);
    EXPECT_EQ(suggestion.fields[1].name, "\xf9\xed"); // shin, final mem: code page 1255
    EXPECT_EQ(suggestion.fields[2].name, "\xf7\xee\xe5\xfa"); // qof, mem, vav, tav
    EXPECT_EQ(suggestion.fields[1].type, "HebString");
    expectReadsCleanly(suggestion, bytes);
}

TEST(ReportSuggestion, TitlesRepeatedBetweenRecordsLeaveTheRecordsAlone)
{
    std::vector<std::string> lines;
    for (int page = 1; page <= 3; ++page) {
        lines.push_back("WEEKLY COUNT                 PAGE " + std::to_string(page));
        lines.push_back("ITEM   QTY  DATE");
        lines.push_back("            ");
        for (int i = 0; i < 4; ++i) {
            const int n = page * 10 + i;
            lines.push_back("X" + std::to_string(n) + "    " + std::to_string(n * 3) + "  0"
                + std::to_string(i + 1) + "/03/26");
        }
    }
    const std::string bytes = report(lines);
    const ReportSuggestion suggestion = suggestFromReport(bytes, "r.txt", 2026);
    EXPECT_EQ(suggestion.recordLines.size(), 12u);
    ASSERT_EQ(suggestion.fields.size(), 3u);
    EXPECT_EQ(suggestion.fields[0].name, "ITEM");
    // The line of blanks reaches into the quantity: excepted as well, or it would blank the
    // quantity of the record before it.
    const std::vector<std::string>& qty = suggestion.fields[1].excepts;
    EXPECT_NE(std::find(qty.begin(), qty.end(), "  "), qty.end());
    expectReadsCleanly(suggestion, bytes);
}

TEST(ReportSuggestion, ATextThatIsAlsoARecordsValueIsNotExceptedAndTheFileSaysSo)
{
    // The total line's N stands where the flag is: excepting it would take N from the records,
    // and leaving it makes the total line write N over the last record's Y.
    const std::string bytes = report({
        "ITEM  F",
        "A1    Y",
        "A2    N",
        "A3    Y",
        "A4    N",
        "A5    Y",
        "TOTAL N",
    });
    const ReportFile file(bytes);
    const ReportSuggestion suggestion = suggestForReport(file.path(), kNow);
    ASSERT_EQ(suggestion.fields.size(), 2u);
    // The codes take the room up to one blank before the flag.
    EXPECT_EQ(suggestion.fields[0].start, 1);
    EXPECT_EQ(suggestion.fields[0].end, 5);
    EXPECT_EQ(suggestion.fields[0].excepts, (std::vector<std::string> { "ITEM ", "TOTAL" }));
    EXPECT_TRUE(suggestion.fields[1].excepts.empty());
    ASSERT_FALSE(suggestion.fields[1].notes.empty());
    EXPECT_NE(suggestion.fields[1].notes.back().find("unsure"), std::string::npos);
    // The read with the proposal shows it, and the file's comments say it.
    const std::string text = suggestionText(suggestion);
    EXPECT_NE(
        text.find(
            "; unsure: read with this file, record 5 (line 6): F reads \"N\" where its lines give \"Y\""),
        std::string::npos)
        << text;
}

TEST(ReportSuggestion, TheFileIsCodePage1255WithCrLfAndReadsBackAsProposed)
{
    const std::string bytes = report(stockList());
    ReportSuggestion suggestion = suggestFromReport(bytes, "reports/stock.txt", 2026);
    suggestion.fields[1].name = "\xf9\xed"; // a Hebrew name, as a window might set it
    const std::string text = suggestionText(suggestion);
    for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1))
        ASSERT_TRUE(at > 0 && text[at - 1] == '\r') << "a bare LF at " << at;
    const IniFile ini = IniFile::parse(text);
    EXPECT_EQ(ini.section("SETUP").value("TXTFILE"), "reports/stock.txt");
    EXPECT_EQ(ini.section("SETUP").value("DO"), "INSERTONLY");
    EXPECT_EQ(ini.section("SETUP").value("DATEFORMAT"), "dd/mm/yy");
    const KeyValueList primary = ini.section("PRIMARY");
    EXPECT_EQ(primary.value("STARTCHAR"), "1");
    EXPECT_EQ(primary.value("ENDCHAR"), "6");
    // Commented out until a person names them.
    EXPECT_FALSE(primary.contains("TABLE"));
    EXPECT_FALSE(primary.contains("FIELDNAME"));
    EXPECT_NE(text.find("\r\n;TABLE=\r\n"), std::string::npos);
    // Blanks at a value's end survive the reader's trimming.
    EXPECT_EQ(primary.value("EXCEPT1"), "CODE  ");
    EXPECT_EQ(ini.section("FIELD1").value("NAME"), "\xf9\xed");
    EXPECT_EQ(ini.section("FIELD6").value("FIELDTYPE"), "Boolean");
    EXPECT_EQ(ini.section("FIELD6").value("INSERT"), "Y");
}

TEST(ReportSuggestion, AReportThatCannotBeReadOrIsEmptyIsRefusedWithItsReason)
{
    QTemporaryDir dir;
    const auto write = [&](const char* name, const std::string& bytes) {
        QFile file(dir.filePath(QString::fromLatin1(name)));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes.data(), static_cast<qint64>(bytes.size()));
        return file.fileName();
    };
    struct Case {
        QString file;
        std::string reason;
    };
    const Case cases[] = {
        { dir.filePath(QStringLiteral("missing.txt")), "no such file" },
        { dir.path(), "it is a directory" },
        { write("empty.txt", ""), "is empty" },
        { write("blank.txt",
              "   \r\n\r\n\t\r\n\x1a"
              "A1 12\r\n"),
            "is empty" },
    };
    for (const Case& c : cases) {
        try {
            suggestForReport(c.file, kNow);
            ADD_FAILURE() << "no error for " << c.file.toStdString();
        } catch (const std::runtime_error& error) {
            EXPECT_NE(std::string(error.what()).find(c.reason), std::string::npos) << error.what();
        }
    }
}
