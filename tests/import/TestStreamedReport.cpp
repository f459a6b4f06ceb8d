// A report read in chunks gives the records of the same report read whole: generated reports (fixed
// seeds) with continuation lines, header lines, EXCLUDE ranges, blank lines and every line end,
// read with chunks so small that all of them straddle the chunks' borders.

#include "import/RecordReader.h"
#include "text/FileIdentity.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <random>

namespace {

using Rows = std::vector<std::vector<std::string>>;

// Each read gets a model of its own, because reading changes it. The field positions match the
// columns that generate() fills, so a shift in one needs the same shift in the other.
RecordModel configured(int excludeFirst, int excludeLast)
{
    RecordModel model;
    const std::vector<std::vector<std::string>> columns = {
        { "STARTCHAR=1", "ENDCHAR=4", "FIELDTYPE=String" }, // the primary field
        { "STARTCHAR=6", "ENDCHAR=9", "FIELDTYPE=String" }, // the header field
        { "STARTCHAR=11", "ENDCHAR=14", "FIELDTYPE=Integer" },
        { "STARTCHAR=16", "ENDCHAR=19", "FIELDTYPE=String" },
    };
    model.grid.setColumnCount(static_cast<int>(columns.size()));
    for (size_t c = 0; c < columns.size(); ++c)
        model.grid.attachDefinition(static_cast<int>(c), KeyValueList::fromLines(columns[c]));
    model.primaryColumn = 0;
    model.headerColumn = 1;
    model.excludeFirst = excludeFirst;
    model.excludeLast = excludeLast;
    return model;
}

// Records of one to three lines, header lines and blank lines between them, lines before the first
// record, every line end; the primary line of each record noted with its place.
struct Report {
    std::string bytes;
    std::vector<ReportPlace> records; // every record line, excluded ones included
};

// All draws come from one seeded generator, so the seed named in a failure builds the same report
// again. A roll added, removed or moved shifts the draws after it and so changes the reports.
Report generate(unsigned seed)
{
    std::mt19937 random(seed);
    const auto roll = [&random](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    const char* const ends[] = { "\r\n", "\r", "\r\n", "\r" };
    Report report;
    long long line = 0;
    const auto add = [&](const std::string& text) {
        ++line;
        report.bytes += text + ends[roll(4)];
    };
    if (roll(3) == 0)
        add("          77   early");
    // One to 14 records, so the keys run from K101 to K114 and fill the four characters of the
    // primary field exactly.
    const int records = 1 + roll(14);
    for (int r = 1; r <= records; ++r) {
        if (roll(4) == 0)
            add("     H" + std::to_string(r));
        if (roll(5) == 0)
            add("");
        report.records.push_back({ r, line + 1, static_cast<long long>(report.bytes.size()) });
        // For r = 1 the key K101 is in columns 1 to 4, the integer 1 in column 11 and v1 from
        // column 16 on. The header field, 6 to 9, stays blank on this line.
        add("K" + std::to_string(100 + r) + "      " + std::to_string(r % 10) + "    v" + std::to_string(r));
        for (int more = roll(3); more > 0; --more)
            add("          " + std::to_string(roll(100)) + (roll(2) ? "    c" + std::to_string(more) : ""));
    }
    if (roll(3) == 0)
        report.bytes += "\x1A trailing bytes after Ctrl-Z";
    return report;
}

// Records start at row 1, so row 0 is left out. The cells are copied into strings, and the rows
// gathered from one chunk do not depend on what the model holds later.
Rows rowsOf(const RecordModel& model, int records)
{
    Rows rows;
    for (int r = 1; r <= records; ++r) {
        std::vector<std::string> row;
        for (int c = 0; c < model.grid.columnCount(); ++c)
            row.emplace_back(model.grid.cell(c, r));
        rows.push_back(row);
    }
    return rows;
}

class StreamedReport : public testing::Test {
protected:
    QString write(const std::string& bytes)
    {
        const QString path = dir.filePath(QStringLiteral("report.txt"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes.data(), static_cast<qint64>(bytes.size()));
        return path;
    }

    QTemporaryDir dir;
    DateTimeSettings dateTime;
    // One fixed time for the whole read and the chunked ones. Members are initialised in the order
    // they are declared, so dateTime has to stay above context.
    const ReadContext context { dateTime, QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)), steadyNow, {}, {} };
};

TEST_F(StreamedReport, ChunksHoldTheRecordsOfAWholeRead)
{
    for (unsigned seed = 1; seed <= 300; ++seed) {
        const Report report = generate(seed);
        const QString path = write(report.bytes);
        // The first goes from -1 to 5 and the last lies 0 to 2 past it: seed 5 gives 4 and 6, seed
        // 3 gives 2 and 2. As 7 and 3 share no factor, 21 seeds in a row meet every pair.
        const int excludeFirst = static_cast<int>(seed % 7) - 1; // -1: no range
        const int excludeLast = excludeFirst + static_cast<int>(seed % 3);

        RecordModel whole = configured(excludeFirst, excludeLast);
        const FileIdentity identity = readReportFile(whole, path, context);
        const Rows expected = rowsOf(whole, whole.grid.rowCount() - 2);

        for (const int chunk : { 1, 2, 3, 5 }) {
            SCOPED_TRACE(testing::Message() << "seed " << seed << ", chunks of " << chunk);
            RecordModel model = configured(excludeFirst, excludeLast);
            Rows rows;
            bool sawLast = false;
            const FileIdentity streamed = streamReportFile(
                model, path, context, chunk,
                [&](const RecordModel& part, int records, const ReportPlace& first, bool last) {
                    EXPECT_FALSE(sawLast);
                    sawLast = last;
                    EXPECT_GE(records, 1);
                    // Only the last chunk may be short, and it is not empty either. Seven records
                    // in chunks of 3 come as 3, 3 and 1, with first.record at 1, 4 and 7 and
                    // releasedRecords at 0, 3 and 6.
                    EXPECT_TRUE(last ? records <= chunk : records == chunk);
                    EXPECT_EQ(first.record, static_cast<int>(rows.size()) + 1);
                    EXPECT_EQ(part.releasedRecords, first.record - 1);
                    // The place is the record's primary line: a record line of the report, which
                    // EXCLUDE may have dropped records before.
                    const auto at = std::find_if(report.records.begin(), report.records.end(),
                        [&](const ReportPlace& p) { return p.line == first.line; });
                    EXPECT_NE(at, report.records.end());
                    // EXPECT_NE lets the test go on after a failure, so this check keeps the end
                    // iterator from being dereferenced.
                    if (at != report.records.end()) {
                        EXPECT_EQ(at->offset, first.offset);
                    }
                    const Rows got = rowsOf(part, records);
                    rows.insert(rows.end(), got.begin(), got.end());
                },
                identity);
            EXPECT_EQ(rows, expected);
            // With no record left to hand on, the callback is not called at all and sawLast stays
            // false.
            EXPECT_EQ(sawLast, !expected.empty());
            EXPECT_EQ(model.excludeLast, whole.excludeLast);
            EXPECT_EQ(streamed, identity);
        }
    }
}

TEST_F(StreamedReport, AFileChangedSinceTheCheckingReadEndsBeforeTheChunkInHand)
{
    std::string bytes;
    for (int r = 1; r <= 9; ++r)
        bytes += "K" + std::to_string(100 + r) + "\r\n";
    const QString path = write(bytes);
    RecordModel checked = configured(-1, -1);
    const FileIdentity identity = readReportFile(checked, path, context);

    // Changed in place between two chunks: the chunks before stand, the one in hand is not handed on.
    struct Case {
        const char* name;
        std::function<void()> change;
    };
    const std::vector<Case> cases {
        { "appended",
            [&] {
                QFile file(path);
                ASSERT_TRUE(file.open(QIODevice::Append));
                file.write("K999\r\n");
            } },
        { "replaced under its name",
            [&] {
                // The copy holds the same bytes, so a comparison of content alone would not notice
                // this change. QFile::copy does not overwrite, hence the removal first, and
                // ::rename is used because QFile::rename refuses a name that exists.
                const QString other = dir.filePath(QStringLiteral("other.txt"));
                QFile::remove(other);
                ASSERT_TRUE(QFile::copy(path, other));
                ASSERT_EQ(
                    ::rename(QFile::encodeName(other).constData(), QFile::encodeName(path).constData()), 0);
            } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write(bytes);
        const FileIdentity before = readReportFile(checked, path, context);
        int handed = 0;
        RecordModel model = configured(-1, -1);
        EXPECT_THROW(streamReportFile(
                         model, path, context, 4,
                         [&](const RecordModel&, int records, const ReportPlace&, bool) {
                             handed += records;
                             // Nine records in chunks of 4 would come as 4, 4 and 1. The change is
                             // made inside the first call, so the error has to come before the
                             // second chunk is handed on, and the count stays at 4.
                             if (handed == 4)
                                 c.change();
                         },
                         before),
            ReportChangedError);
        EXPECT_EQ(handed, 4);
    }

    // A file that is not the one checked at all hands on nothing.
    write(bytes + "K999\r\n");
    // The identity passed below is that of the nine-record file, while the path now holds ten
    // records.
    RecordModel model = configured(-1, -1);
    int handed = 0;
    EXPECT_THROW(
        streamReportFile(
            model, path, context, 4,
            [&](const RecordModel&, int records, const ReportPlace&, bool) { handed += records; }, identity),
        ReportChangedError);
    EXPECT_EQ(handed, 0);
}

} // namespace
