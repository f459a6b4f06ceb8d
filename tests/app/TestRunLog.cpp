// The log of a run outside the window: the log file, and which lines reach standard output.
#include "app/HeadlessUi.h"
#include "app/LogFile.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::string readAll(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll().toStdString();
}

// What a stdio stream received, read back from its temporary file.
std::string contents(std::FILE* stream)
{
    std::fflush(stream);
    std::rewind(stream);
    std::string text;
    char buffer[4096];
    for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, stream)) > 0;)
        text.append(buffer, got);
    return text;
}

// Every line carries its local time to the millisecond; an entry's further lines are indented
// and have none; Hebrew is UTF-8; a file that exists is appended to.
TEST(LogFile, EveryLineWithItsTime)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("run.log"));
    {
        LogFile log(path);
        log.write("CONNECTION: Connected to db: stock");
        log.write("INSERTING: INSERT INTO t\r\n(a)\r\nVALUES ('\xF9\xEC\xE5\xED')\r\n Result: 0");
        log.flush();
        // Flushed lines are in the file while the program runs.
        EXPECT_NE(readAll(path).find("VALUES"), std::string::npos);
    }
    {
        LogFile again(path);
        again.write("NOTE: second run");
    }
    const QStringList lines = QString::fromUtf8(readAll(path)).split(u'\n');
    const QRegularExpression stamp(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} "));
    ASSERT_EQ(lines.size(), 7) << lines.join(u'|').toStdString();
    EXPECT_TRUE(stamp.match(lines[0]).hasMatch()) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral(" CONNECTION: Connected to db: stock")));
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral(" INSERTING: INSERT INTO t")));
    EXPECT_EQ(lines[2], QStringLiteral("  (a)"));
    EXPECT_EQ(lines[3], QString::fromUtf8("  VALUES ('\u05E9\u05DC\u05D5\u05DD')"));
    EXPECT_EQ(lines[4], QStringLiteral("   Result: 0"));
    EXPECT_TRUE(stamp.match(lines[5]).hasMatch());
    EXPECT_TRUE(lines[5].endsWith(QStringLiteral(" NOTE: second run")));
    EXPECT_EQ(lines[6], QString());
    EXPECT_EQ(QFile::permissions(path) & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
}

// One file per run under $XDG_STATE_HOME/plinth; of the older ones only the newest few stay.
TEST(LogFile, NewRunsKeepOnlyTheNewestFiles)
{
    QTemporaryDir state;
    qputenv("XDG_STATE_HOME", state.path().toUtf8());
    QDir runs(state.filePath(QStringLiteral("plinth")));
    ASSERT_TRUE(runs.mkpath(QStringLiteral(".")));
    for (int day = 10; day < 15; ++day) {
        QFile old(runs.filePath(QStringLiteral("plinth-202612%1-080000-1.log").arg(day)));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    }
    QFile other(runs.filePath(QStringLiteral("notes.txt")));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.close();

    const QString path = LogFile::newRunPath();
    EXPECT_TRUE(path.startsWith(runs.path() + QStringLiteral("/plinth-"))) << path.toStdString();
    EXPECT_TRUE(path.endsWith(QStringLiteral(".log")));
    LogFile log(path, LogSpace { LogSpace::kDefaultBytes, 3 }, LogFile::Family::Runs);
    EXPECT_EQ(runs.entryList(QDir::Files, QDir::Name),
        (QStringList { QStringLiteral("notes.txt"), QStringLiteral("plinth-20261213-080000-1.log"),
            QStringLiteral("plinth-20261214-080000-1.log"), QFileInfo(path).fileName() }));
    qunsetenv("XDG_STATE_HOME");
}

// The files of a family in a directory: their names and their bytes together.
struct Family {
    QStringList names;
    long long bytes = 0;
};
Family familyIn(const QDir& dir, const QStringList& filters)
{
    Family family;
    family.names = dir.entryList(filters, QDir::Files, QDir::Name);
    for (const QString& name : family.names)
        family.bytes += QFileInfo(dir.filePath(name)).size();
    return family;
}

void writeBytes(const QString& path, qint64 size)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(size, 'x'));
}

// A run that writes far more than the space: its log goes on in new files, the oldest go
// (other runs' first, then its own earliest), and at no moment do the files take more than the
// space or its number of files; the newest lines are always there. So also a service that runs
// for months.
TEST(LogFile, ALongRunStaysWithinItsSpace)
{
    QTemporaryDir dir;
    const QDir runs(dir.path());
    for (int day = 10; day < 13; ++day)
        writeBytes(runs.filePath(QStringLiteral("plinth-202612%1-080000-1.log").arg(day)), 900);
    writeBytes(runs.filePath(QStringLiteral("notes.txt")), 5000);
    const LogSpace space { 4000, 4 };
    const QString first = runs.filePath(QStringLiteral("plinth-20261215-080000-2.log"));
    LogFile log(first, space, LogFile::Family::Runs);
    // There was room for the new file beside the three.
    EXPECT_EQ(familyIn(runs, { QStringLiteral("plinth-*.log") }).names.size(), 4);
    const std::string entry = "INSERTING: INSERT INTO stock (item_no) VALUES ('A1001') Result: 0";
    const long long entryBytes = 40 + static_cast<long long>(entry.size());
    for (int i = 1; i <= 300; ++i) {
        log.write(entry + " " + std::to_string(i));
        log.flush();
        const Family now = familyIn(runs, { QStringLiteral("plinth-*.log") });
        ASSERT_LE(now.names.size(), 4) << i;
        ASSERT_LE(now.bytes, space.bytes + entryBytes) << i;
        std::string kept;
        for (const QString& name : now.names)
            kept += readAll(runs.filePath(name));
        ASSERT_NE(kept.find(" Result: 0 " + std::to_string(i) + "\n"), std::string::npos) << i;
    }
    EXPECT_GT(log.fileCount(), 4);
    EXPECT_EQ(log.location(), runs.filePath(QStringLiteral("plinth-20261215-080000-2*.log")));
    EXPECT_EQ(
        log.path(), runs.filePath(QStringLiteral("plinth-20261215-080000-2.%1.log").arg(log.fileCount())));
    // Only this run's newest files are left, and the files that are no log.
    const Family left = familyIn(runs, { QStringLiteral("*") });
    for (const QString& name : left.names)
        EXPECT_TRUE(name == QStringLiteral("notes.txt")
            || name.startsWith(QStringLiteral("plinth-20261215-080000-2.")))
            << name.toStdString();
    EXPECT_TRUE(QFileInfo::exists(runs.filePath(QStringLiteral("notes.txt"))));
}

// A file named by --log-file keeps to the space with its own continuations; an existing one that
// has had its share already goes on in a new file at once; other files beside it stay.
TEST(LogFile, ANamedFileGoesOnInNumberedFiles)
{
    QTemporaryDir dir;
    const QDir here(dir.path());
    const QString named = here.filePath(QStringLiteral("run.log"));
    writeBytes(named, 1500);
    writeBytes(here.filePath(QStringLiteral("run.old.log")), 100);
    writeBytes(here.filePath(QStringLiteral("plinth-20261210-080000-1.log")), 100);
    {
        LogFile log(named, LogSpace { 4000, 4 });
        EXPECT_EQ(log.path(), here.filePath(QStringLiteral("run.2.log")));
        for (int i = 0; i < 200; ++i)
            log.write("a line of the log " + std::to_string(i));
        log.flush();
        EXPECT_LE(
            familyIn(here, { QStringLiteral("run.log"), QStringLiteral("run.[0-9]*.log") }).bytes, 4000 + 60);
    }
    EXPECT_FALSE(QFileInfo::exists(named));
    EXPECT_TRUE(QFileInfo::exists(here.filePath(QStringLiteral("run.old.log"))));
    EXPECT_TRUE(QFileInfo::exists(here.filePath(QStringLiteral("plinth-20261210-080000-1.log"))));
}

TEST(LogFile, SizesForTheLogLimit)
{
    const std::pair<const char*, long long> cases[] = {
        { "1G", 1LL << 30 },
        { "500M", 500LL << 20 },
        { "64k", 64LL << 10 },
        { "2048", 2048 },
        { "", 0 },
        { "1.5G", 0 },
        { "-1M", 0 },
        { "12T", 0 },
        { "99999999999999G", 0 },
    };
    for (const auto& [text, bytes] : cases)
        EXPECT_EQ(parseLogLimit(QString::fromLatin1(text)), bytes) << text;
}

// Which log lines reach standard output in each mode; the log file has every one of them.
TEST(HeadlessUi, OutputModesChooseTheLinesOnStandardOutput)
{
    const struct {
        LogOutput output;
        std::string expected;
    } cases[] = {
        { LogOutput::Everything,
            "CONNECTION: x\nINSERTING: bad\nERROR 1062: dup\nINSERTING: good\nCONNECTION: lost\nCONNECTION: "
            "back\nSUMMARY: s\n" },
        { LogOutput::Failures,
            "INSERTING: bad\nERROR 1062: dup\nCONNECTION: lost\nCONNECTION: back\nSUMMARY: s\n" },
        { LogOutput::Summary, "SUMMARY: s\n" },
        // The summary comes on the message stream (showOutcome).
        { LogOutput::Journal, "INSERTING: bad\nERROR 1062: dup\nCONNECTION: lost\nCONNECTION: back\n" },
    };
    for (const auto& c : cases) {
        QTemporaryDir dir;
        std::FILE* out = std::tmpfile();
        std::FILE* err = std::tmpfile();
        const QString logPath = dir.filePath(QStringLiteral("run.log"));
        {
            LogFile file(logPath);
            HeadlessUi ui(out, err);
            ui.setLogOutput(c.output);
            ui.setLogFile(&file);
            ui.appendLog("CONNECTION: x");
            ui.appendLogEntry("INSERTING: bad", LogKind::FailedStatement);
            ui.appendLogEntry("ERROR 1062: dup", LogKind::Failure);
            ui.appendLogEntry("INSERTING: good", LogKind::Plain);
            ui.appendLogEntry("CONNECTION: lost", LogKind::Warning);
            ui.appendLogEntry("CONNECTION: back", LogKind::Notice);
            ui.appendLogEntry("SUMMARY: s", LogKind::Summary);
        }
        EXPECT_EQ(contents(out), c.expected);
        EXPECT_EQ(contents(err), "");
        EXPECT_EQ(QString::fromStdString(readAll(logPath)).count(u'\n'), 7);
        std::fclose(out);
        std::fclose(err);
    }
}

// The summary reaches both streams, unless they are one file (a terminal, the journal's stream,
// "2>&1"): then once, on the message stream with its priority. On the journal each log entry is
// one line, so that it is one record there, and a value cannot choose its priority.
TEST(HeadlessUi, TheSummaryOnceWhenBothStreamsAreOneFileAndAnEntryOneJournalRecord)
{
    const std::string insert = "INSERTING: INSERT INTO t\r\n(a)\r\nVALUES ('<0>x')\r\n Result: 1";
    const std::string insertLines = "INSERTING: INSERT INTO t\n  (a)\n  VALUES ('<0>x')\n   Result: 1\n";
    const struct {
        const char* name;
        bool oneFile;
        bool journal;
        std::string out; // with one file: everything
        std::string err;
    } cases[] = {
        { "two files", false, false, insertLines + "SUMMARY: s\n", "SUMMARY: s\n" },
        { "one file", true, false, insertLines + "SUMMARY: s\n", "" },
        { "the journal", true, true,
            "<6>INSERTING: INSERT INTO t (a) VALUES ('<0>x')  Result: 1\n<3>SUMMARY: s\n", "" },
    };
    for (const auto& c : cases) {
        std::FILE* out = std::tmpfile();
        // Another descriptor of the same file, as "2>&1" gives.
        std::FILE* err = c.oneFile ? ::fdopen(::dup(::fileno(out)), "w") : std::tmpfile();
        {
            HeadlessUi ui(out, err);
            ui.setJournal(c.journal);
            ui.setLogJournal(c.journal);
            ui.appendLogEntry(insert, LogKind::Plain);
            ui.appendLogEntry("SUMMARY: s", LogKind::Summary);
            RunOutcome outcome;
            outcome.summary = "SUMMARY: s";
            outcome.notWritten = 1;
            ui.showOutcome(outcome);
        }
        std::fflush(err);
        EXPECT_EQ(contents(out), c.out) << c.name;
        if (!c.oneFile) {
            EXPECT_EQ(contents(err), c.err) << c.name;
        }
        std::fclose(out);
        std::fclose(err);
    }
}

// The lines of a journal (one stream, as systemd connects both), split.
std::vector<std::string> journalLines(std::FILE* stream)
{
    std::vector<std::string> lines;
    std::istringstream in(contents(stream));
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// On the journal with a log file, a run of any length gives a bounded number of entries: the
// first warnings and failures at their priorities, how many more the log file has, and the
// summary once; the log file has every line.
TEST(HeadlessUi, TheJournalGetsABoundedNumberOfEntriesWhateverTheRecordCount)
{
    for (const int records : { 3, 5000 }) {
        QTemporaryDir dir;
        const QString logPath = dir.filePath(QStringLiteral("run.log"));
        std::FILE* out = std::tmpfile();
        std::FILE* err = ::fdopen(::dup(::fileno(out)), "w");
        {
            LogFile file(logPath);
            HeadlessUi ui(out, err);
            ui.setJournal(true);
            ui.setLogJournal(true);
            ui.setLogOutput(LogOutput::Journal);
            ui.setLogFile(&file);
            ui.runStarted(RunProgress::Kind::Update);
            ui.appendLogEntry("CONNECTION: lost", LogKind::Warning);
            for (int record = 1; record <= records; ++record) {
                ui.appendLog("COM ATTN: line " + std::to_string(record));
                ui.appendLogEntry("INSERTING: " + std::to_string(record), LogKind::FailedStatement);
                ui.appendLogEntry("ERROR 1406: too long", LogKind::Failure);
            }
            ui.appendLogEntry("CONNECTION: back", LogKind::Notice);
            ui.appendLogEntry("SUMMARY: s", LogKind::Summary);
            ui.runEnded(RunProgress::Kind::Update);
            RunOutcome outcome;
            outcome.summary = "SUMMARY: s";
            outcome.notWritten = records;
            ui.showOutcome(outcome);
        }
        std::fflush(err);
        const std::vector<std::string> lines = journalLines(out);
        const int trouble = 1 + 2 * records;
        const int shown = std::min(trouble, HeadlessUi::kJournalLinesPerRun);
        ASSERT_EQ(static_cast<int>(lines.size()), shown + 1 + (trouble > shown ? 1 : 0) + 1) << records;
        EXPECT_EQ(lines.front(), "<4>CONNECTION: lost");
        EXPECT_EQ(lines[1], "<6>INSERTING: 1");
        EXPECT_EQ(lines[static_cast<size_t>(shown)], "<5>CONNECTION: back");
        if (trouble > shown) {
            EXPECT_EQ(lines[lines.size() - 2],
                "<4>Plinth: " + std::to_string(trouble - shown)
                    + " more warning and failure lines are in the log file " + logPath.toStdString());
        }
        EXPECT_EQ(lines.back(), "<3>SUMMARY: s");
        EXPECT_EQ(QString::fromStdString(readAll(logPath)).count(u'\n'), 3 * records + 3);
        std::fclose(out);
        std::fclose(err);
    }
}

// The serial service's summary: the first at once, then at most one an interval, at once after
// a failure, a lost connection or a reconnection, and what was held back at the stop.
TEST(HeadlessUi, TheServiceSummaryAtItsRhythm)
{
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    auto now = std::chrono::steady_clock::time_point();
    HeadlessUi ui(out, err);
    ui.setLogOutput(LogOutput::Journal);
    ui.setServiceSummaryRhythm(std::chrono::minutes(10), [&now] { return now; });
    int uploads = 0;
    const auto upload = [&](int notWritten, bool lost = false) {
        RunOutcome outcome;
        outcome.serviceUpload = true;
        outcome.summary = "SUMMARY: " + std::to_string(++uploads);
        outcome.notWritten = notWritten;
        outcome.connectionLost = lost;
        ui.showOutcome(outcome);
        now += std::chrono::seconds(1);
    };
    upload(0); // the first: shown
    upload(0);
    upload(0);
    upload(1); // a failure: shown
    upload(1);
    upload(1, true); // the connection was lost: shown
    upload(1);
    ui.appendLogEntry("CONNECTION: back", LogKind::Notice);
    upload(1); // after the reconnection: shown
    upload(1);
    ui.flushServiceSummary(false); // not due yet
    now += std::chrono::minutes(10);
    ui.flushServiceSummary(false); // due: the held one
    ui.flushServiceSummary(false); // nothing held
    upload(1);
    now += std::chrono::minutes(11);
    upload(1); // due
    upload(1);
    ui.flushServiceSummary(true); // the stop
    ui.flushServiceSummary(true);
    EXPECT_EQ(contents(err),
        "SUMMARY: 1\nSUMMARY: 4\nSUMMARY: 6\nSUMMARY: 8\nSUMMARY: 9\nSUMMARY: 11\nSUMMARY: 12\n");
    std::fclose(out);
    std::fclose(err);
}

// Progress is one line rewritten in place, for a terminal only; it is cleared before any other
// text and when the step ends.
TEST(HeadlessUi, ProgressOnlyWhereItIsShown)
{
    for (const bool shown : { false, true }) {
        std::FILE* out = std::tmpfile();
        std::FILE* err = std::tmpfile();
        HeadlessUi ui(out, err);
        ui.setProgressShown(shown);
        ui.runStarted(RunProgress::Kind::Update);
        ui.showProgress({ RunProgress::Kind::Update, 1, 2, 0.5, 0, 1.0 });
        ui.showMessage("Careful");
        ui.showProgress({ RunProgress::Kind::Update, 2, 2, 1.0, 0, 2.0 });
        ui.runEnded(RunProgress::Kind::Update);
        const std::string expected = shown ? "\rWriting: 1 of 2 records (50%), 1/s, 0:01 left\033[K\r\033[K"
                                             "Plinth: Careful\n"
                                             "\rWriting: 2 of 2 records (100%), 1/s\033[K\r\033[K"
                                           : "Plinth: Careful\n";
        EXPECT_EQ(contents(err), expected);
        EXPECT_EQ(contents(out), "");
        std::fclose(out);
        std::fclose(err);
    }
}

} // namespace
