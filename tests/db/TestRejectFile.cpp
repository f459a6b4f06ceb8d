#include "DbTestSupport.h"
#include "support/SteadyClocks.h"
#include "support/WaitFor.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using dbtest::Harness;
using Rows = std::vector<std::vector<std::string>>;

const char kTable[] = "CREATE TABLE t (k VARCHAR(10) PRIMARY KEY, v VARCHAR(40))";

// Records whose bytes a replay could change: a backslash (under NO_BACKSLASH_ESCAPES), a quote,
// Hebrew in code page 1255 (through a client whose character set is latin1), and a value that
// needs the wide column.
const std::vector<std::vector<std::string_view>> kRecords = {
    { "a1", "x\\y" },
    { "a2", "it's" },
    { "a3", "\xF9\xEC\xE5\xED" },
    { "a4", "a value of 21 letters" },
};

std::vector<std::vector<std::string>> keyValueColumns()
{
    return { { "TABLE=t", "FIELDNAME=k", "FIELDTYPE=String" },
        { "FIELDNAME=v", "FIELDTYPE=String", "UPDATE=Y", "INSERT=Y" } };
}

class RejectedRecords : public dbtest::DbTest {
protected:
    Rows table() { return admin->rows("SELECT k, HEX(v) FROM t ORDER BY k"); }

    // A step 4 over the records with the given DO and reject file; the workflow stays for a look.
    void run(Harness& h, const std::string& doValue, const QString& rejectFile)
    {
        h.configure(keyValueColumns(), { "DO=" + doValue, "REJECTFILE=" + rejectFile.toStdString() });
        h.workflow.setSteadyClock(frozenSteadyClock());
        h.workflow.setClock([] { return QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)); });
        h.connect();
        for (const auto& record : kRecords)
            h.addRecord(record);
        h.workflow.UpdateSQLTable();
    }

    // The file through the server's own client, as an operator replays it: with --force, a
    // client character set other than the connection's, and NO_BACKSLASH_ESCAPES as its mode.
    std::string replay(const QString& file)
    {
        QProcess client;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("MYSQL_PWD"), TestDatabase::password());
        client.setProcessEnvironment(environment);
        client.setStandardInputFile(file);
        QString program = QStandardPaths::findExecutable(QStringLiteral("mariadb"));
        if (program.isEmpty())
            program = QStandardPaths::findExecutable(QStringLiteral("mysql"));
        client.start(program,
            { QStringLiteral("--no-defaults"), QStringLiteral("-h"), TestDatabase::host(),
                QStringLiteral("-P"), qEnvironmentVariable("PLINTH_TEST_DB_PORT"), QStringLiteral("-u"),
                TestDatabase::user(), QStringLiteral("--default-character-set=latin1"),
                QStringLiteral("--force"),
                QStringLiteral("--init-command=SET SESSION sql_mode = 'NO_BACKSLASH_ESCAPES'"),
                QString::fromStdString(database()) });
        client.waitForFinished(kGiveUpMilliseconds);
        return client.readAllStandardError().toStdString();
    }
};

} // namespace

// Every record that did not reach the table lands in the reject file; once the cause is fixed,
// replaying the file through the client leaves the table as a clean run would have.
TEST_F(RejectedRecords, ReplayedAfterTheFixTheTableEqualsACleanRun)
{
    admin->exec(kTable);
    {
        Harness clean(database());
        QTemporaryDir dir;
        run(clean, "UPDATE&INSERT", dir.filePath(QStringLiteral("unused.sql")));
        ASSERT_EQ(clean.workflow.failedStatements(), 0);
        // Opened when the run began, and left empty.
        EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("unused.sql"))));
        EXPECT_EQ(QFile(dir.filePath(QStringLiteral("unused.sql"))).size(), 0);
    }
    const Rows cleanRun = table();
    ASSERT_EQ(cleanRun.size(), kRecords.size());

    const struct {
        const char* name;
        const char* doValue;
        std::vector<std::string> cause;
        std::vector<std::string> fix;
        std::vector<std::string> rejectedKeys;
        int errorNumber;
    } cases[] = {
        { "a value too long in strict mode", "INSERTONLY", { "ALTER TABLE t MODIFY v VARCHAR(8)" },
            { "ALTER TABLE t MODIFY v VARCHAR(40)" }, { "a4" }, 1406 },
        { "a duplicate key under INSERTONLY", "INSERTONLY", { "INSERT INTO t VALUES ('a2', 'old')" },
            { "DELETE FROM t WHERE k = 'a2'" }, { "a2" }, 1062 },
        { "a dropped table", "UPDATE&INSERT", { "DROP TABLE t" }, { kTable }, { "a1", "a2", "a3", "a4" },
            1146 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        admin->exec("DROP TABLE IF EXISTS t");
        admin->exec(kTable);
        for (const std::string& sql : c.cause)
            admin->exec(sql);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("rejects-%TODAY%.sql"));
        const QString named = dir.filePath(QStringLiteral("rejects-2024-03-05.sql"));
        Harness h(database());
        // Each record is in the file as soon as it is known: by the next record's statements.
        std::vector<size_t> fileSizes;
        h.ui.onLog = [&](const std::string& line) {
            if (!line.starts_with("SUMMARY: "))
                fileSizes.push_back(static_cast<size_t>(QFile(named).size()));
        };
        run(h, c.doValue, file);

        QFile rejects(named);
        ASSERT_TRUE(rejects.open(QIODevice::ReadOnly));
        const std::string text = rejects.readAll().toStdString();
        for (const std::string& key : c.rejectedKeys)
            EXPECT_NE(text.find(", key [" + key + "]: error " + std::to_string(c.errorNumber) + ": "),
                std::string::npos)
                << text;
        // One comment line for each rejected record.
        size_t comments = 0;
        for (size_t at = text.find("\n-- "); at != std::string::npos; at = text.find("\n-- ", at + 1))
            ++comments;
        EXPECT_EQ(comments, c.rejectedKeys.size());
        EXPECT_TRUE(text.starts_with("SET NAMES utf8mb4;\nSET SESSION sql_mode = '")) << text;
        EXPECT_GT(h.workflow.failedStatements(), 0);
        EXPECT_NE(
            h.ui.log.back().find(std::to_string(c.rejectedKeys.size()) + " not written"), std::string::npos)
            << h.ui.log.back();
        if (c.rejectedKeys.size() > 1) {
            EXPECT_GT(fileSizes.back(), 0u);
        }

        for (const std::string& sql : c.fix)
            admin->exec(sql);
        const std::string complaints = replay(named);
        EXPECT_EQ(table(), cleanRun) << complaints;
    }
}

// A reject file that cannot be opened stops step 4 before any statement is sent.
TEST_F(RejectedRecords, AFileThatCannotBeOpenedStopsTheRunAtOnce)
{
    admin->exec(kTable);
    Harness h(database());
    const size_t before = h.ui.log.size();
    run(h, "UPDATE&INSERT", QStringLiteral("/nonexistent-plinth-dir/rejects.sql"));
    EXPECT_EQ(h.ui.errors,
        std::vector<std::string> {
            "Cannot open the reject file /nonexistent-plinth-dir/rejects.sql: No such file or directory." });
    for (const std::string& line : h.logFrom(before))
        EXPECT_TRUE(line.starts_with("CONNECTION: ")) << line;
    EXPECT_TRUE(table().empty());
}

// A reject file that ends in the middle of a record (a crash, an older program) is mended before
// the next record goes in: whatever the cut was inside, the statement cut short fails when the
// file is replayed (never runs as half of itself: an UPDATE without its WHERE), a marker says so,
// and every whole record, before it and after it, is stored.
TEST_F(RejectedRecords, ARecordAppendedAfterATornEndIsReplayed)
{
    const std::string whole
        = "SET NAMES latin1;\n-- record 1, key 'w1'\nINSERT INTO t\n(k,v)\nVALUES ('w1','one')\n;\n";
    const std::string next
        = "SET NAMES latin1;\n-- record 3, key 'w2'\nINSERT INTO t\n(k,v)\nVALUES ('w2','two')\n;\n";
    const struct {
        const char* name;
        std::string torn;
        bool marked;
    } cases[] = {
        { "inside a quoted value", "SET NAMES latin1;\nUPDATE t SET v='to", true },
        { "before the WHERE", "SET NAMES latin1;\nUPDATE t SET v='torn'", true },
        { "between two quotes of a doubled one", "UPDATE t SET v='it'", true },
        { "after a backslash in a value", "UPDATE t SET v='x\\", true },
        { "inside the VALUES' parentheses", "INSERT INTO t\n(k,v)\nVALUES ('t1','x'", true },
        { "inside a name", "UPDATE `t", true },
        { "inside a comment", "/* a note", true },
        { "inside the comment line", "SET NAMES latin1;\n-- record 2, key 'w", false },
        { "inside the session settings", "SET NAMES lat", true },
        { "after a whole statement, before its line end", "SET NAMES latin1;", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        admin->exec("DROP TABLE IF EXISTS t");
        admin->exec(kTable);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("rejects.sql"));
        {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(QByteArray::fromStdString(whole + c.torn));
        }
        RejectFile(path).append(next);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const std::string text = file.readAll().toStdString();
        EXPECT_TRUE(text.starts_with(whole + c.torn));
        EXPECT_TRUE(text.ends_with("\n" + next)) << text;
        EXPECT_EQ(text.find(kRejectFileMendMarker) != std::string::npos, c.marked) << text;
        const std::string complaints = replay(path);
        EXPECT_EQ(table(), (Rows { { "w1", dbtest::hex("one") }, { "w2", dbtest::hex("two") } }))
            << complaints << "\n"
            << text;
        // A file that ends whole is left as it is.
        const std::string before = text;
        RejectFile(path).append(next);
        file.seek(0);
        EXPECT_EQ(file.readAll().toStdString(), before + next);
    }
}

// A record that the reject file cannot take ends step 4 after that record: the record goes to
// standard error, the summary still comes and names the records that were not sent, and the
// error box tells why.
TEST_F(RejectedRecords, AStepEndedByTheRejectFileStillSummarizes)
{
    admin->exec("CREATE TABLE t (k VARCHAR(10) PRIMARY KEY, v VARCHAR(5))");
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("rejects.sql"));
    Harness h(database());
    h.configure(keyValueColumns(), { "DO=INSERTONLY", "REJECTFILE=" + path.toStdString() });
    h.workflow.setSteadyClock(frozenSteadyClock());
    h.connect();
    for (const auto& record : std::vector<std::vector<std::string_view>> {
             { "r1", "one" }, { "r2", "far too long" }, { "r3", "three" }, { "r4", "four" } })
        h.addRecord(record);
    // The file may not grow at all: a full disk, without filling one.
    rlimit previous {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
    const auto previousSignal = ::signal(SIGXFSZ, SIG_IGN);
    const rlimit none { 0, previous.rlim_max };
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &none), 0);
    const bool done = h.workflow.UpdateSQLTable();
    ::setrlimit(RLIMIT_FSIZE, &previous);
    ::signal(SIGXFSZ, previousSignal);

    EXPECT_FALSE(done);
    EXPECT_EQ(table(), (Rows { { "r1", dbtest::hex("one") } }));
    ASSERT_EQ(h.ui.summaries.size(), 1u);
    EXPECT_EQ(h.ui.summaries[0],
        "SUMMARY: 2 records: 1 written (0 updated, 1 inserted), 1 not written, 0.0 s; ended after record 2 "
        "of 4 "
        "by the reject file's failure: records 3 to 4 not sent");
    ASSERT_FALSE(h.ui.outcomes.empty());
    EXPECT_EQ(h.ui.outcomes.back().notWritten, 3);
    // The run's metrics and the counters count the records never sent as not written too.
    EXPECT_EQ(h.workflow.lastUpdate().notWritten, 3);
    EXPECT_EQ(h.workflow.counters().recordsFailed.load(), 3u);
    EXPECT_FALSE(h.ui.outcomes.back().stopped);
    ASSERT_EQ(h.ui.errors.size(), 1u);
    EXPECT_TRUE(
        h.ui.errors[0].starts_with("Cannot write the reject file " + path.toStdString() + ": File too large"))
        << h.ui.errors[0];
    ASSERT_EQ(h.ui.rejected.size(), 1u);
    EXPECT_NE(h.ui.rejected[0].find("'r2','far too long'"), std::string::npos) << h.ui.rejected[0];
    EXPECT_TRUE(h.workflow.leftRecordsUnkept());
}

// A NUL byte in a value reaches the reject file as the server reads it inside quotes, so that
// the replay with the server's client goes past it and stores every record; neither the file nor
// standard error (where the records go without a reject file) carries a raw NUL.
TEST_F(RejectedRecords, AValueWithANulByteIsReplayedWithEveryRecordAfterIt)
{
    using namespace std::literals;
    const std::vector<std::vector<std::string_view>> records = {
        { "n1", "x\0<0>FORGED"sv },
        { "n2", "\0"sv },
        { "n3", "after the NUL" },
    };
    for (const bool toFile : { true, false }) {
        SCOPED_TRACE(toFile ? "reject file" : "standard error");
        admin->exec("DROP TABLE IF EXISTS t");
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("rejects.sql"));
        Harness h(database());
        h.configure(keyValueColumns(), { "DO=INSERTONLY", toFile ? "REJECTFILE=" + file.toStdString() : "" });
        h.connect();
        for (const auto& record : records)
            h.addRecord(record);
        // The table is missing: every record fails.
        h.workflow.UpdateSQLTable();
        ASSERT_EQ(h.workflow.failedStatements(), 3);

        std::string text;
        if (toFile) {
            QFile rejects(file);
            ASSERT_TRUE(rejects.open(QIODevice::ReadOnly));
            text = rejects.readAll().toStdString();
            EXPECT_TRUE(h.ui.rejected.empty());
        } else {
            ASSERT_EQ(h.ui.rejected.size(), 3u);
            for (const std::string& record : h.ui.rejected)
                text += record;
            QFile replayed(file);
            ASSERT_TRUE(replayed.open(QIODevice::WriteOnly));
            replayed.write(QByteArray::fromStdString(text));
        }
        EXPECT_EQ(text.find('\0'), std::string::npos);
        EXPECT_NE(text.find("VALUES ('n1','x\\0<0>FORGED')"), std::string::npos) << text;

        admin->exec(kTable);
        const std::string complaints = replay(file);
        EXPECT_EQ(table(),
            (Rows { { "n1", dbtest::hex("x\0<0>FORGED"s) }, { "n2", "00" },
                { "n3", dbtest::hex("after the NUL") } }))
            << complaints;
    }
}

namespace {

// Appends the texts to a reject file in a child process whose files may not grow beyond
// `limit` bytes (a full disk, without filling one), until a write fails. Returns how many
// texts it appended, or -1 when the child did not end as planned.
int appendUnderSizeLimit(const QString& path, const std::vector<std::string>& texts, rlim_t limit)
{
    const pid_t child = ::fork();
    if (child == 0) {
        // A write beyond the limit then fails with EFBIG instead of ending the process.
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit size { limit, limit };
        ::setrlimit(RLIMIT_FSIZE, &size);
        int appended = 0;
        try {
            RejectFile file(path);
            for (const std::string& text : texts) {
                file.append(text);
                ++appended;
            }
        } catch (const std::runtime_error& error) {
            _exit(std::string(error.what()).find("File too large") == std::string::npos ? 99 : appended);
        }
        _exit(98);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) >= 98)
        return -1;
    return WEXITSTATUS(status);
}

std::string fileText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
}

} // namespace

// A write that fails half way (the disk is full) leaves no half record: the file is cut back to
// the end of the last whole record, so that what a later run appends starts a statement of its
// own and the replay stores it. The file is made readable by its owner only, whatever the umask.
TEST(RejectFileWrites, AFailedWriteLeavesOnlyWholeRecords)
{
    const std::vector<std::string> records = {
        "-- record 1\nINSERT INTO t VALUES ('b01','one');\n",
        "-- record 2\nINSERT INTO t VALUES ('b02','" + std::string(300, 'v') + "');\n",
        "-- record 3\nINSERT INTO t VALUES ('b03','three');\n",
    };
    const struct {
        const char* name;
        std::string before; // what the file holds already
        rlim_t limit;
        int appended;
    } cases[] = {
        { "the second record does not fit", "", 100, 1 },
        { "the first record does not fit behind an earlier run's", "-- " + std::string(86, '-') + "\n", 120,
            0 },
        { "only the last does not fit", "", 400, 2 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("rejects.sql"));
        if (!c.before.empty()) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(QByteArray::fromStdString(c.before));
        }
        ASSERT_EQ(appendUnderSizeLimit(path, records, c.limit), c.appended);
        std::string whole = c.before;
        for (int i = 0; i < c.appended; ++i)
            whole += records[static_cast<size_t>(i)];
        EXPECT_EQ(fileText(path), whole);

        // The next run's record follows the last whole one.
        RejectFile(path).append(records[2]);
        EXPECT_EQ(fileText(path), whole + records[2]);
    }
}

TEST(RejectFileWrites, ANewFileIsReadableByItsOwnerOnly)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("rejects.sql"));
    const mode_t previous = ::umask(022);
    {
        RejectFile file(path);
    }
    ::umask(previous);
    struct stat status { };
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

namespace {

// A reject file as Plinth wrote it before line ends inside values were escaped: each "\n" escape
// inside a quoted value written back as the raw line end.
std::string withRawLineEnds(std::string_view text)
{
    std::string out;
    char quote = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quote != 0 && c == '\\' && i + 1 < text.size()) {
            if (text[i + 1] == 'n')
                out += '\n';
            else
                out += text.substr(i, 2);
            ++i;
            continue;
        }
        if (quote == 0 && (c == '\'' || c == '"'))
            quote = c;
        else if (c == quote)
            quote = 0;
        out += c;
    }
    return out;
}

} // namespace

// Values and keys that try to make a replay run SQL or a shell command of their own: a file of
// such records, cut at every byte (a crash in the middle of a write) and appended to, replays
// nothing but the records' own statements: the canary table stays, no file is made, and the
// record appended after each cut is stored with the bytes it was read with. The same holds for a
// file written before line ends in values were escaped.
TEST_F(RejectedRecords, AHostileFileCutAnywhereReplaysOnlyItsRecords)
{
    QTemporaryDir dir;
    const std::string touched = dir.filePath(QStringLiteral("touched")).toStdString();
    const std::string shell = "\\! touch " + touched;
    // The last record's key carries a place that each cut's copy numbers.
    const std::vector<std::vector<std::string>> records = {
        { "x';DELETE FROM canary;#", "AAA;\nBBB" },
        { ";DELETE FROM canary;#", "it's;\n';\nDELETE FROM canary;#" },
        { ";" + shell, "\\';\n" + shell + "\n;" },
        { "\\';\n" + shell + " #", "x\\" },
        { "\";" + shell + ";\r\n-- ", "/* ;\n*/;\n`;\n#" },
        { ";" + shell + ";#@@@@", "';\n" + shell + "\n;\\" },
    };
    admin->exec("CREATE TABLE canary (n INT)");
    admin->exec("INSERT INTO canary VALUES (1)");
    std::string written;
    {
        Harness h(database());
        const QString file = dir.filePath(QStringLiteral("written.sql"));
        h.configure(keyValueColumns(), { "DO=UPDATE&INSERT", "REJECTFILE=" + file.toStdString() });
        h.workflow.setSteadyClock(frozenSteadyClock());
        h.connect();
        for (const auto& record : records)
            h.addRecord(std::vector<std::string_view>(record.begin(), record.end()));
        // The table is missing: every record is rejected.
        h.workflow.UpdateSQLTable();
        ASSERT_GT(h.workflow.failedStatements(), 0);
        written = fileText(file);
    }
    size_t count = 0;
    for (size_t at = written.find("SET NAMES "); at != std::string::npos;
         at = written.find("SET NAMES ", at + 1))
        ++count;
    ASSERT_EQ(count, records.size()) << written;
    const size_t lastStart = written.rfind("SET NAMES ");
    ASSERT_NE(lastStart, std::string::npos);
    const std::string appended = written.substr(lastStart);
    ASSERT_NE(appended.find("@@@@"), std::string::npos) << appended;

    for (const bool before : { false, true }) {
        SCOPED_TRACE(before ? "written with raw line ends" : "as written now");
        const std::string cutFrom
            = before ? withRawLineEnds(written.substr(0, lastStart)) : written.substr(0, lastStart);
        // A value's ";" LF: as written before, and as an escape now.
        EXPECT_EQ(cutFrom.find("AAA;\nBBB") != std::string::npos, before);
        EXPECT_EQ(cutFrom.find("AAA;\\nBBB") != std::string::npos, !before);
        // Each cut, mended and appended to, one after another in one file for one replay.
        std::string replayed;
        std::vector<std::string> numbers;
        const QString path = dir.filePath(QStringLiteral("cut.sql"));
        for (size_t cut = 0; cut <= cutFrom.size(); ++cut) {
            char number[8];
            std::snprintf(number, sizeof number, "%04zu", cut);
            numbers.push_back(number);
            {
                QFile file(path);
                ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
                file.write(cutFrom.data(), static_cast<qint64>(cut));
            }
            std::string record = appended;
            for (size_t at = record.find("@@@@"); at != std::string::npos; at = record.find("@@@@", at))
                record.replace(at, 4, number);
            RejectFile(path).append(record);
            const std::string text = fileText(path);
            ASSERT_TRUE(text.starts_with(cutFrom.substr(0, cut)));
            ASSERT_TRUE(text.ends_with(record));
            replayed += text;
        }
        admin->exec("DROP TABLE IF EXISTS t");
        admin->exec("CREATE TABLE t (k VARCHAR(120) PRIMARY KEY, v VARCHAR(120))");
        const QString whole = dir.filePath(QStringLiteral("replayed.sql"));
        {
            QFile file(whole);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(replayed.data(), static_cast<qint64>(replayed.size()));
        }
        const std::string complaints = replay(whole);

        EXPECT_EQ(admin->rows("SELECT n FROM canary"), (Rows { { "1" } }));
        EXPECT_FALSE(QFile::exists(QString::fromStdString(touched)));
        // Every whole record stored with its bytes, and each cut's appended record.
        Rows expected;
        for (size_t i = 0; i + 1 < records.size(); ++i)
            expected.push_back({ dbtest::hex(records[i][0]), dbtest::hex(records[i][1]) });
        std::string lastKey = records.back()[0];
        for (const std::string& number : numbers) {
            std::string key = lastKey;
            key.replace(key.find("@@@@"), 4, number);
            expected.push_back({ dbtest::hex(key), dbtest::hex(records.back()[1]) });
        }
        std::sort(expected.begin(), expected.end());
        Rows stored = admin->rows("SELECT HEX(k), HEX(v) FROM t");
        std::sort(stored.begin(), stored.end());
        EXPECT_EQ(stored.size(), expected.size());
        std::vector<std::string> missing;
        for (const auto& row : expected)
            if (!std::binary_search(stored.begin(), stored.end(), row))
                missing.push_back(row[0]);
        EXPECT_TRUE(missing.empty()) << missing.size() << " records not replayed, the first key (hex) "
                                     << (missing.empty() ? "" : missing.front()) << "\n"
                                     << complaints.substr(0, 2000);
    }
}

// A large file is read a piece (1 MiB) at a time to be mended: a quote, a comment's start or end
// or an escape that spans two pieces is read as in one, and the mending is that of the whole.
TEST(RejectFileWrites, AFileLargerThanAPieceIsMendedAsAWhole)
{
    constexpr size_t kPiece = size_t(1) << 20;
    const std::string record
        = "SET NAMES latin1;\n-- record 9, key [w9]\nINSERT INTO t VALUES ('w9','nine');\n";
    const std::vector<std::string> tails = { "/* torn", "-- torn", "--", "INSERT INTO t VALUES ('x\\",
        "INSERT INTO t VALUES ('x', '/*", "UPDATE `t", "INSERT INTO t VALUES (1) /* a */ ;" };
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("rejects.sql"));
    for (const std::string& tail : tails)
        for (size_t before = 0; before <= 4; ++before) {
            SCOPED_TRACE(tail + " " + std::to_string(before));
            // Comment lines up to a few bytes before the piece's end, then the tail across it.
            const size_t padding = kPiece - before;
            std::string text;
            while (text.size() + 1000 < padding)
                text += "-- " + std::string(996, 'x') + "\n";
            text += "-- " + std::string(padding - text.size() - 4, 'x') + "\n";
            ASSERT_EQ(text.size(), padding);
            text += tail;
            {
                QFile file(path);
                ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
                file.write(text.data(), static_cast<qint64>(text.size()));
            }
            const std::string mending = rejectFileMending(text);
            RejectFile(path).append(record);
            EXPECT_EQ(fileText(path), text + mending + record);
        }
}
