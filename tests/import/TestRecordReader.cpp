#include "app/Workflow.h"
#include "support/RecordingUi.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Rows = std::vector<std::vector<std::string>>;
using Definitions = std::vector<std::vector<std::string>>; // one per column; empty: no definition

// A configuration shaped by hand as the loader leaves it, a report file and step 2.
class ReportRun {
public:
    explicit ReportRun(const Definitions& columns, int primary = 0, int header = -1)
    {
        RecordModel& model = workflow.model();
        model.grid.setColumnCount(static_cast<int>(columns.size()));
        for (size_t c = 0; c < columns.size(); ++c)
            if (!columns[c].empty())
                model.grid.attachDefinition(static_cast<int>(c), KeyValueList::fromLines(columns[c]));
        model.primaryColumn = primary;
        model.headerColumn = header;
        model.currentRow = 1;
        workflow.setState(WorkflowState::ConfigurationLoaded);
        workflow.setClock([] { return QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)); });
        workflow.dateTime() = DateTimeSettings {}; // fixed formats, whatever the machine's locale
        EXPECT_TRUE(dir.isValid());
    }

    void writeReport(std::string_view bytes, const QString& name = QStringLiteral("report.txt"))
    {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes.data(), static_cast<qint64>(bytes.size()));
        ui.fields[Field::TxtFile] = file.fileName();
    }

    bool read() { return workflow.Button1Click(); }

    // Rows 1 to the spare row, every column.
    Rows rows() const
    {
        const RecordGrid& grid = workflow.model().grid;
        Rows result;
        for (int r = 1; r < grid.rowCount(); ++r) {
            std::vector<std::string> row;
            for (int c = 0; c < grid.columnCount(); ++c)
                row.emplace_back(grid.cell(c, r));
            result.push_back(row);
        }
        return result;
    }

    RecordModel& model() { return workflow.model(); }

    RecordingUi ui;
    Workflow workflow { ui };
    QTemporaryDir dir;
};

std::string dataFile(const char* name)
{
    QFile file(QStringLiteral(PLINTH_TEST_DATA "/import/") + QLatin1String(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    const QByteArray bytes = file.readAll();
    return bytes.toStdString();
}

const Definitions kTwoFields = {
    { "STARTCHAR=1", "ENDCHAR=4", "FIELDTYPE=String" },
    { "STARTCHAR=6", "ENDCHAR=9", "FIELDTYPE=String" },
};

} // namespace

// Header lines, continuation lines, DOS Hebrew, dates, integers, tags, EXCEPT, a DEFAULT macro
// and a Ctrl-Z, in one report.
TEST(RecordReader, StockReportWithHeadersContinuationsAndTags)
{
    ReportRun run(
        {
            { "NAME=Item", "STARTCHAR=1", "ENDCHAR=6", "FIELDTYPE=String" },
            { "NAME=Branch", "STARTCHAR=8", "ENDCHAR=20", "FIELDTYPE=String" },
            { "STARTCHAR=22", "ENDCHAR=33", "FIELDTYPE=HebString" },
            { "STARTCHAR=35", "ENDCHAR=40", "FIELDTYPE=Integer" },
            { "STARTCHAR=42", "ENDCHAR=49", "FIELDTYPE=Date" },
            { "STARTCHAR=51", "ENDCHAR=70", "FIELDTYPE=Command" },
            { "IDENTIFY=P=", "FIELDTYPE=Integer" },
            { "IDENTIFY=F=", "FIELDTYPE=Boolean" },
            { "IDENTIFY=N=", "FIELDTYPE=String" },
            { "DEFAULT=%TODAY%", "FIELDTYPE=Date" },
            { "STARTCHAR=72", "ENDCHAR=74", "FIELDTYPE=String", "EXCEPT1=---" },
        },
        0, 1);
    run.workflow.dateTime().shortDateFormat = "dd/mm/yy";
    run.writeReport(dataFile("stock.txt"));
    ASSERT_TRUE(run.read());
    const Rows expected = {
        // The continuation line blanks the description and the date and replaces qty and note;
        // its command stretch runs on in blanks, all but the last of which the note keeps.
        { "A100", "NORTH", "", "7", "", "", "150", "Y", "CRATE." + std::string(11, ' '), "2024-03-05", "" },
        // Took SOUTH from the header line that came before its last line.
        { "A101", "SOUTH", "ABC \xE1\xE0", "", "", "", "", "", "", "2024-03-05", "" },
        { "A102", "SOUTH", "\"A\" \xE7\xE5\xEE", "-2", "2024-03-05", "", "9.5", "N", "", "2024-03-05", "OK" },
        { "", "", "", "", "", "", "", "", "", "", "" },
    };
    EXPECT_EQ(run.rows(), expected);
    EXPECT_EQ(run.model().currentRow, 3);
    EXPECT_EQ(run.model().grid.selectedRow(), 1);
    EXPECT_EQ(run.workflow.state(), WorkflowState::TextRead);
    EXPECT_TRUE(run.ui.errors.empty());
}

// Small reports against a two-field layout: line ends, Ctrl-Z, short lines, blanks.
TEST(RecordReader, LineEndsAndLineShapes)
{
    const struct {
        const char* name;
        std::string report;
        Rows expected;
    } cases[] = {
        { "CR LF", "AAAA 1111\r\nBBBB 2222\r\n", { { "AAAA", "1111" }, { "BBBB", "2222" }, { "", "" } } },
        { "CR only, no end on the last line", "AAAA 1111\rBBBB 2222",
            { { "AAAA", "1111" }, { "BBBB", "2222" }, { "", "" } } },
        { "bare LF is part of the line", "AAAA 1111\nBBBB 2222\n", { { "AAAA", "1111" }, { "", "" } } },
        { "LF CR: the LF opens the next line", "AAAA 1111\n\rBBBB 2222\r",
            { { "AAAA", "1111" }, { "BBBB", "2222" }, { "", "" } } },
        { "a second LF after CR LF belongs to the next line", "AAAA 1111\r\n\nBBB 2222\r\n",
            { { "AAAA", "1111" }, { "BBB", "2222" }, { "", "" } } },
        { "Ctrl-Z ends the text",
            "AAAA 1111\r\nBB\x1a"
            "BB 2222\r\nCCCC 3333\r\n",
            { { "AAAA", "1111" }, { "BB", "" }, { "", "" } } },
        { "empty lines are skipped", "\r\n\r\nAAAA 1111\r\n\r\n\r\n", { { "AAAA", "1111" }, { "", "" } } },
        { "empty file", "", { { "", "" } } },
        { "blank lines only", "\r\n\r\n\r\n", { { "", "" } } },
        { "short continuation keeps the cell; blanks empty it",
            "AAAA 1111\r\n         \r\nBBBB 2222\r\n      2\r\n  \r\n",
            { { "AAAA", "" }, { "BBBB", "2" }, { "", "" } } },
        { "continuation with text overwrites", "AAAA 1111\r\n     99\r\n", { { "AAAA", "99" }, { "", "" } } },
        { "lines before the first record go into row 1, which it takes over",
            "     0000\r\n     zz\r\nAAAA\r\n", { { "AAAA", "zz" }, { "", "" } } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReportRun run(kTwoFields);
        run.writeReport(c.report);
        ASSERT_TRUE(run.read());
        EXPECT_EQ(run.rows(), c.expected);
        EXPECT_EQ(run.model().grid.selectedRow(), 1);
        EXPECT_EQ(run.workflow.state(), WorkflowState::TextRead);
    }
}

TEST(RecordReader, LinesLongerThanAReadBlockAndLineEndsAcrossBlocks)
{
    ReportRun run({ { "STARTCHAR=1", "ENDCHAR=4" }, { "STARTCHAR=3000000", "ENDCHAR=3000003" } });
    std::string report;
    // A first line that puts its CR on the last byte of the first megabyte, its LF after it.
    report += "AAAA";
    report.append((1 << 20) - 1 - report.size(), '.');
    report += "\r\n";
    // A line of three megabytes with a field near its end.
    std::string longLine = "BBBB" + std::string(3000000 - 5, 'x') + "tail" + std::string(100, 'y');
    report += longLine + "\r\n";
    report += "CCCC\r";
    run.writeReport(report);
    ASSERT_TRUE(run.read());
    EXPECT_EQ(run.rows(), (Rows { { "AAAA", "" }, { "BBBB", "tail" }, { "CCCC", "" }, { "", "" } }));
}

TEST(RecordReader, HeaderValuesAreCarriedIntoFollowingRecords)
{
    const Definitions columns = {
        { "STARTCHAR=1", "ENDCHAR=4", "FIELDTYPE=String" },
        { "STARTCHAR=6", "ENDCHAR=9", "FIELDTYPE=String" },
        { "STARTCHAR=11", "ENDCHAR=12", "FIELDTYPE=Integer" },
    };
    ReportRun run(columns, 0, 1);
    run.writeReport("     H1\r\n"
                    "AAAA      1\r\n"
                    "BBBB      2\r\n"
                    "     H2\r\n" // between BBBB and its further line: BBBB takes H2
                    "           3\r\n"
                    "     \r\n"
                    "CCCC\r\n");
    ASSERT_TRUE(run.read());
    EXPECT_EQ(run.rows(),
        (Rows { { "AAAA", "H1", "1" }, { "BBBB", "H2", "3" }, { "CCCC", "H2", "" }, { "", "", "" } }));

    // A header column with a DEFAULT makes every line without a primary field a header line.
    ReportRun withDefault({ columns[0], { "DEFAULT=Main", "FIELDTYPE=String" }, columns[2] }, 0, 1);
    withDefault.writeReport("AAAA      1\r\n           2\r\nBBBB      3\r\n           4\r\n");
    ASSERT_TRUE(withDefault.read());
    EXPECT_EQ(withDefault.rows(), (Rows { { "AAAA", "", "1" }, { "BBBB", "Main", "3" }, { "", "", "" } }));
}

TEST(RecordReader, WithoutPrimaryEveryLineFillsRowOne)
{
    ReportRun run({ { "STARTCHAR=1", "ENDCHAR=4", "FIELDTYPE=String" },
                      { "STARTCHAR=6", "ENDCHAR=9", "FIELDTYPE=String" } },
        -1, 0);
    run.writeReport("AAAA 1111\r\nBBBB\r\n     2222\r\n");
    ASSERT_TRUE(run.read());
    // The header column only receives the carried value, which no line sets without a primary column.
    EXPECT_EQ(run.rows(), (Rows { { "", "2222" } }));
    EXPECT_EQ(run.model().grid.rowCount(), 2);
}

TEST(RecordReader, ConcatenationsDefaultsAndMacrosByRole)
{
    ReportRun run({
        { "STARTCHAR=1", "ENDCHAR=2", "LEFTCONCAT=%TODAY%", "RIGHTCONCAT=-x" },
        { "STARTCHAR=4", "ENDCHAR=5", "LEFTCONCAT=%TODAY%", "RIGHTCONCAT=%NOW%" },
        { "STARTCHAR=4", "ENDCHAR=5", "DEFAULT=N/A", "FIELDTYPE=String" },
        { "DEFAULT=Today%TODAY%" },
        { "STARTCHAR=7", "ENDCHAR=9", "DEFAULT=%NOW%", "FIELDTYPE=Time" },
    });
    // The primary's concatenation makes every non-empty line a record line.
    run.writeReport("AB ZZ\r\n   YY\r\n");
    ASSERT_TRUE(run.read());
    EXPECT_EQ(run.rows(),
        (Rows {
            { "%TODAY%AB-x", "05/03/2024ZZ14:07:09", "N/A", "Today%TODAY%", "14:07:09" },
            { "%TODAY%  -x", "05/03/2024YY14:07:09", "N/A", "Today%TODAY%", "14:07:09" },
            { "", "", "", "", "" },
        }));
}

TEST(RecordReader, ExceptRulesEmptyTheFieldBeforeConversion)
{
    ReportRun run({
        { "STARTCHAR=1", "ENDCHAR=4", "EXCEPT1=TOTL" },
        { "STARTCHAR=6", "ENDCHAR=10", "FIELDTYPE=String", "EXCEPT1=00000" },
    });
    // 00000 is excepted and leaves the cell; " 0000" goes on to the conversion. A primary field
    // that is excepted makes no record.
    run.writeReport("AAAA abcde\r\n     00000\r\nBBBB abcde\r\n      0000\r\nTOTL 99999\r\n");
    ASSERT_TRUE(run.read());
    EXPECT_EQ(run.rows(), (Rows { { "AAAA", "abcde" }, { "BBBB", "99999" }, { "", "" } }));
}

TEST(RecordReader, ExcludeRangeDropsRecordLinesByNumber)
{
    const auto report = [](int records) {
        std::string text;
        for (int i = 1; i <= records; ++i)
            text += "R" + std::to_string(i) + "   x\r\n    c" + std::to_string(i) + "\r\n";
        return text;
    };
    const struct {
        int first, last, records;
        std::vector<std::string> kept; // primary values, then the value of the continuation column
        int lastAfter;
    } cases[] = {
        // The dropped records' further lines write into the last record kept.
        { 3, 5, 9, { "R1:c1", "R2:c5", "R6:c6", "R7:c7", "R8:c8", "R9:c9" }, 2 },
        { 1, 2, 4, { "R3:c3", "R4:c4" }, 0 },
        { 1, 1, 4, { "R2:c2", "R3:c3", "R4:c4" }, 0 },
        { 4, 4, 4, { "R1:c1", "R2:c2", "R3:c4" }, 3 },
        { 5, 3, 4, { "R1:c1", "R2:c2", "R3:c3", "R4:c4" }, 3 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << ".." << c.last);
        ReportRun run({ { "STARTCHAR=1", "ENDCHAR=3", "FIELDTYPE=String" },
            { "STARTCHAR=5", "ENDCHAR=7", "FIELDTYPE=String" } });
        run.model().excludeFirst = c.first;
        run.model().excludeLast = c.last;
        run.writeReport(report(c.records));
        ASSERT_TRUE(run.read());
        std::vector<std::string> kept;
        for (const auto& row : run.rows())
            if (!row[0].empty())
                kept.push_back(row[0] + ":" + row[1]);
        EXPECT_EQ(kept, c.kept);
        EXPECT_EQ(run.model().excludeLast, c.lastAfter);
    }

    // A range the first read did not use up goes on dropping in the next; one used up drops no more.
    ReportRun run({ { "STARTCHAR=1", "ENDCHAR=3", "FIELDTYPE=String" }, { "STARTCHAR=5", "ENDCHAR=7" } });
    run.model().excludeFirst = 4;
    run.model().excludeLast = 5;
    run.writeReport(report(4));
    ASSERT_TRUE(run.read());
    EXPECT_EQ(run.model().grid.rowCount(), 5);
    ASSERT_TRUE(run.read());
    EXPECT_EQ(run.model().grid.rowCount(), 5); // record 4 dropped again; last is now 3
    ASSERT_TRUE(run.read());
    EXPECT_EQ(run.model().grid.rowCount(), 6);
}

TEST(RecordReader, SecondReadAfterALongerFirstLeavesNothingOfIt)
{
    ReportRun run(kTwoFields);
    run.writeReport("AAAA 1111\r\nBBBB 2222\r\nCCCC 3333\r\n");
    ASSERT_TRUE(run.read());
    ASSERT_EQ(run.model().currentRow, 3);
    // The new file's first line comes before any record: it writes into row 1 of the emptied grid.
    run.writeReport("     pre\r\nXXXX\r\n");
    ASSERT_TRUE(run.read());
    EXPECT_EQ(run.rows(), (Rows { { "XXXX", "pre" }, { "", "" } }));
    EXPECT_EQ(run.model().currentRow, 1);
    EXPECT_EQ(run.workflow.state(), WorkflowState::TextRead);

    // And a report without records leaves two rows, nothing of the earlier ones.
    run.writeReport("     only\r\n");
    ASSERT_TRUE(run.read());
    EXPECT_EQ(run.rows(), (Rows { { "", "only" } }));
}

TEST(RecordReader, SelectionJumpsToTheEndAtEveryTwentyRows)
{
    ReportRun run(kTwoFields);
    std::string report;
    for (int i = 0; i < 38; ++i)
        report += "R" + std::to_string(100 + i) + "\r\n";
    run.writeReport(report);
    ASSERT_TRUE(run.read());
    EXPECT_EQ(run.model().grid.rowCount(), 40);
    EXPECT_EQ(run.model().grid.selectedRow(), 1);

    // Serial lines are read one per run and end without selecting row 1, so each jump shows.
    ReportRun serial(kTwoFields);
    std::vector<int> selections;
    for (int i = 0; i < 38; ++i) {
        serial.workflow.pendingSerialLine() = "R" + std::to_string(100 + i) + "\r\n";
        ASSERT_TRUE(serial.read());
        selections.push_back(serial.model().grid.selectedRow());
    }
    for (int i = 0; i < 38; ++i) {
        const int rows = i + 3;
        const int expected = rows < 20 ? -1 : rows < 40 ? 19 : 39;
        EXPECT_EQ(selections[i], expected) << "after serial line " << i + 1;
    }
}

TEST(RecordReader, PendingSerialLineIsOneLineAppendedToTheGrid)
{
    ReportRun run(
        {
            { "STARTCHAR=1", "ENDCHAR=4", "FIELDTYPE=String" },
            { "STARTCHAR=6", "ENDCHAR=9", "FIELDTYPE=String" },
            { "STARTCHAR=11", "ENDCHAR=40", "FIELDTYPE=Command" },
            { "IDENTIFY=N=", "FIELDTYPE=String" },
        },
        0, 1);
    run.writeReport("AAAA\r\n");
    ASSERT_TRUE(run.read());
    run.workflow.setState(WorkflowState::ConfigurationLoaded);
    run.ui.fields[Field::TxtFile] = run.dir.filePath(QStringLiteral("missing.txt")); // not touched

    // A header line on the port has no effect beyond its own run.
    run.workflow.pendingSerialLine() = "     HDR1\r\n";
    ASSERT_TRUE(run.read());
    EXPECT_TRUE(run.workflow.pendingSerialLine().empty());
    EXPECT_EQ(run.workflow.state(), WorkflowState::TextRead);
    // The line end is not data: the command text ends where the line does, and the String
    // value leaves out its last character as it would from a file.
    run.workflow.pendingSerialLine() = "BBBB      N=abcd\r\n";
    ASSERT_TRUE(run.read());
    EXPECT_EQ(run.rows(), (Rows { { "AAAA", "", "", "" }, { "BBBB", "", "", "abc" }, { "", "", "", "" } }));
    EXPECT_EQ(run.model().currentRow, 2);
    EXPECT_TRUE(run.ui.errors.empty());

    // Without a configuration the line stays pending and nothing moves.
    run.workflow.setState(WorkflowState::NothingLoaded);
    run.workflow.pendingSerialLine() = "CCCC\r\n";
    ASSERT_TRUE(run.read());
    EXPECT_EQ(run.ui.messages, (std::vector<std::string> { "First load .INI file" }));
    EXPECT_EQ(run.workflow.pendingSerialLine(), "CCCC\r\n");
    EXPECT_EQ(run.model().grid.rowCount(), 4);
}

// A serial line is split into lines as the same bytes in a report file are: a lone CR inside it
// ends a line there (the CR is never data), an LF after a CR belongs to that CR, and a Ctrl-Z ends
// the text. Only the serial line end itself (CR LF or LF CR) is taken off first.
TEST(RecordReader, ASerialLineGivesTheRecordsOfTheSameBytesInAFile)
{
    const Definitions columns = {
        { "STARTCHAR=1", "ENDCHAR=4", "FIELDTYPE=String" },
        { "STARTCHAR=6", "ENDCHAR=12", "FIELDTYPE=String" },
        { "STARTCHAR=6", "ENDCHAR=12", "FIELDTYPE=Real" }, // as the report has it, blanks trimmed
    };
    const struct {
        const char* name;
        std::string bytes;
        Rows expected;
    } cases[] = {
        { "a lone CR between two records", "AAAA a\rBBBB b\r\n",
            { { "AAAA", "a", "a" }, { "BBBB", "b", "b" }, { "", "", "" } } },
        { "a CR before the line end", "AAAA 12\r\r\n", { { "AAAA", "12", "12" }, { "", "", "" } } },
        { "a CR at the start", "\rAAAA 12\r\n", { { "AAAA", "12", "12" }, { "", "", "" } } },
        { "a CR, then a continuation", "AAAA 1\r     2.5\r\n", { { "AAAA", "2.5", "2.5" }, { "", "", "" } } },
        { "two lines", "AAAA a\r\nBBBB\r\n", { { "AAAA", "a", "a" }, { "BBBB", "", "" }, { "", "", "" } } },
        { "a Ctrl-Z ends the text", "AAAA 1\x1a\rBBBB 2\r\n", { { "AAAA", "1", "1" }, { "", "", "" } } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReportRun fromFile(columns);
        fromFile.writeReport(c.bytes);
        ASSERT_TRUE(fromFile.read());
        EXPECT_EQ(fromFile.rows(), c.expected);

        // The port hands over one complete line at a time, its end included.
        ReportRun fromPort(columns);
        size_t begin = 0;
        for (size_t end = c.bytes.find("\r\n"); end != std::string::npos; end = c.bytes.find("\r\n", begin)) {
            fromPort.workflow.pendingSerialLine() = c.bytes.substr(begin, end + 2 - begin);
            ASSERT_TRUE(fromPort.read());
            begin = end + 2;
        }
        EXPECT_EQ(fromPort.rows(), c.expected);
    }
}

TEST(RecordReader, FileErrorsEndTheRunAndLeaveTheGrid)
{
    ReportRun run(kTwoFields);
    run.writeReport("AAAA 1111\r\nBBBB 2222\r\n");
    ASSERT_TRUE(run.read());
    run.workflow.setState(WorkflowState::Connected);
    const Rows before = run.rows();

    const QString directory = run.dir.path();
    const QString pipe = run.dir.filePath(QStringLiteral("pipe"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const struct {
        QString name;
        const char* error;
        std::string reason; // in the log line
    } cases[] = {
        { directory + QStringLiteral("/missing.txt"), "File not found.", "" },
        { directory + QStringLiteral("/no such dir/missing.txt"), "Invalid filename.", "" },
        { directory + QStringLiteral("/report.txt/inside"), "Invalid filename.", "" },
        { QString(), "No TXT file name given.", "" },
        // Only a regular file is a report: a directory, a pipe (whose open would block for
        // ever) and a device (which never ends) are refused before the grid is touched; the log
        // says what the name led to.
        { directory, "File access denied.", "a directory" },
        { pipe, "File access denied.", "a named pipe" },
        { QStringLiteral("/dev/zero"), "File access denied.", "a device" },
        { QStringLiteral("/dev/null"), "File access denied.", "a device" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        run.ui.errors.clear();
        run.ui.fields[Field::TxtFile] = c.name;
        EXPECT_FALSE(run.read());
        EXPECT_EQ(run.ui.errors, (std::vector<std::string> { c.error }));
        // The log names the file the box does not (an empty name is no file error).
        if (!c.name.isEmpty()) {
            std::string error = c.error;
            error.pop_back();
            EXPECT_EQ(run.ui.log.back(),
                "REPORT FILE: " + error + ": " + c.name.toStdString()
                    + (c.reason.empty()
                            ? std::string()
                            : " (it is " + c.reason + ", and only a regular file is read as a report)"));
        }
        EXPECT_EQ(run.workflow.state(), WorkflowState::Connected);
        EXPECT_EQ(run.rows(), before);
    }
}

TEST(RecordReader, UnreadableFileIsAccessDenied)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads every file";
    ReportRun run(kTwoFields);
    run.writeReport("AAAA\r\n");
    QFile::setPermissions(run.ui.fields[Field::TxtFile], QFileDevice::Permissions());
    EXPECT_FALSE(run.read());
    EXPECT_EQ(run.ui.errors, (std::vector<std::string> { "File access denied." }));
    EXPECT_EQ(run.workflow.state(), WorkflowState::ConfigurationLoaded);
}

TEST(RecordReader, FileNameIsFoundWithoutRegardToCase)
{
    ReportRun run(kTwoFields);
    run.writeReport("AAAA 1111\r\n", QStringLiteral("Report.TXT"));
    run.ui.fields[Field::TxtFile] = run.dir.filePath(QStringLiteral("REPORT.txt"));
    ASSERT_TRUE(run.read());
    EXPECT_EQ(run.rows(), (Rows { { "AAAA", "1111" }, { "", "" } }));
}

TEST(RecordReader, IntegerOutOfRangeEndsTheRunKeepingWhatWasRead)
{
    ReportRun run({
        { "STARTCHAR=1", "ENDCHAR=4", "FIELDTYPE=String" },
        { "STARTCHAR=6", "ENDCHAR=9", "FIELDTYPE=String" },
        { "STARTCHAR=11", "ENDCHAR=40", "FIELDTYPE=Integer" },
        { "STARTCHAR=6", "ENDCHAR=9", "FIELDTYPE=String" },
    });
    run.model().grid.setCell(2, 0, "Quantity");
    run.writeReport("AAAA a    1\r\n\r\nBBBB b    1e30\r\nCCCC c    3\r\n");
    EXPECT_FALSE(run.read());
    // The message says where the value stood: the line (empty lines count), the column's
    // title and the text.
    EXPECT_EQ(run.ui.errors,
        (std::vector<std::string> { "Invalid floating point operation (line 3, Quantity: 1e30)." }));
    EXPECT_EQ(run.workflow.state(), WorkflowState::ConfigurationLoaded);
    // The failing line's cells before the bad value are written; nothing after it is.
    EXPECT_EQ(run.rows(), (Rows { { "AAAA", "a", "1", "a" }, { "BBBB", "b", "", "" }, { "", "", "", "" } }));
}
