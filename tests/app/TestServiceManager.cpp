#include "support/NotifySocket.h"
#include "support/PlinthProcess.h"
#include "support/PseudoTerminal.h"
#include "support/TestServer.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

// plinth as systemd runs it: the notify socket, the journal on standard error, the state
// directory.

namespace {

// "device:inode" of a file, as systemd puts the journal's stream into JOURNAL_STREAM.
std::string deviceAndInode(const QString& path)
{
    struct stat status { };
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return {};
    return std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino);
}

std::string readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
}

class UnderSystemd : public testing::Test {
protected:
    static void SetUpTestSuite() { ensureCoreApplication(); }

    void SetUp() override
    {
        ASSERT_TRUE(QFileInfo(plinthPath()).isExecutable()) << plinthPath().toStdString();
        // Standard error goes into a file that exists before the program starts, so that its
        // device and inode are known, as the journal's stream's are to systemd.
        errPath = dir.filePath(QStringLiteral("stderr"));
        QFile(errPath).open(QIODevice::WriteOnly);
        process.setStandardErrorFile(errPath);
        process.setWorkingDirectory(QStringLiteral(PLINTH_EXAMPLES "/.."));
    }

    // Runs plinth to its end; its standard error is then in errPath.
    int run(const QStringList& arguments, const QProcessEnvironment& environment)
    {
        process.setProcessEnvironment(environment);
        process.start(plinthPath(), arguments);
        if (!process.waitForFinished(kGiveUpMilliseconds))
            process.kill();
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

    QTemporaryDir dir;
    QString errPath;
    QProcess process;
};

class UnderSystemdWithServer : public UnderSystemd {
protected:
    void SetUp() override
    {
        UnderSystemd::SetUp();
        if (!TestDatabase::available())
            GTEST_SKIP() << "PLINTH_TEST_DB_HOST is not set: no private database server";
        database = std::make_unique<TestDatabase>();
    }
    std::unique_ptr<TestDatabase> database;
};

} // namespace

// Priorities only when standard error is the journal's very stream: a program started from a
// service's shell inherits JOURNAL_STREAM with another standard error, and a terminal or a file
// must not get "<3>" in its text.
TEST_F(UnderSystemd, StandardErrorCarriesPrioritiesOnlyWhenItIsTheJournal)
{
    const QString ini = writeExampleConfig(dir.path(), QStringLiteral("x"),
        { { QStringLiteral("TXTFILE"), dir.filePath(QStringLiteral("gone.txt")) } });
    struct Case {
        const char* name;
        std::string journalStream; // empty: unset
        std::string missingReport;
        std::string unknownOption;
    };
    const std::vector<Case> cases {
        { "the journal", deviceAndInode(errPath), "<3>Plinth: File not found.\n",
            "<3>Plinth: unknown option --bogus\n<3>Try 'plinth --help'.\n" },
        { "another stream", deviceAndInode(ini), "Plinth: File not found.\n",
            "Plinth: unknown option --bogus\nTry 'plinth --help'.\n" },
        { "no journal", "", "Plinth: File not found.\n",
            "Plinth: unknown option --bogus\nTry 'plinth --help'.\n" },
    };
    for (const Case& c : cases) {
        QProcessEnvironment environment = headlessEnvironment();
        environment.remove(QStringLiteral("JOURNAL_STREAM"));
        if (!c.journalStream.empty())
            environment.insert(QStringLiteral("JOURNAL_STREAM"), QString::fromStdString(c.journalStream));
        EXPECT_EQ(run({ QStringLiteral("--batch"), QStringLiteral("/AUTORUN"), QStringLiteral("/I=") + ini },
                      environment),
            2)
            << c.name;
        EXPECT_EQ(readFile(errPath), c.missingReport) << c.name;
        EXPECT_EQ(run({ QStringLiteral("--bogus") }, environment), 2) << c.name;
        EXPECT_EQ(readFile(errPath), c.unknownOption) << c.name;
    }
}

// A nightly run over a report without a record keeps its status (0), and its summary reaches the
// journal as a warning.
TEST_F(UnderSystemdWithServer, AnEmptyReportsSummaryIsAWarning)
{
    QFile empty(dir.filePath(QStringLiteral("empty.txt")));
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();
    const QString ini
        = writeExampleConfig(dir.path(), database->name, { { QStringLiteral("TXTFILE"), empty.fileName() } });
    QProcessEnvironment environment = headlessEnvironment();
    environment.insert(QStringLiteral("JOURNAL_STREAM"), QString::fromStdString(deviceAndInode(errPath)));
    EXPECT_EQ(run({ QStringLiteral("--batch"), QStringLiteral("/AUTORUN"), QStringLiteral("/I=") + ini },
                  environment),
        0);
    const std::string err = readFile(errPath);
    EXPECT_TRUE(err.starts_with("<4>SUMMARY: 0 records: 0 written (0 updated, 0 inserted), 0 not written, "))
        << err;
    EXPECT_TRUE(err.ends_with(" s; no records to write\n")) << err;
}

// The serial service tells systemd that it is ready once the port is open and the database
// selected, shows how it is doing in the status, feeds the watchdog from its poll and says when
// it stops. The watchdog here is far shorter than a connection attempt and a statement may take,
// which the service warns of, with the journal's warning priority.
TEST_F(UnderSystemdWithServer, TheSerialServiceReportsReadinessStatusAndWatchdog)
{
    NotifySocket manager(dir.filePath(QStringLiteral("notify")).toStdString());
    ASSERT_TRUE(manager.bound());
    PseudoTerminal device;
    ASSERT_TRUE(device.isValid());
    QProcessEnvironment environment = headlessEnvironment();
    environment.insert(QStringLiteral("PLINTH_COM2"), device.slaveName());
    environment.insert(QStringLiteral("NOTIFY_SOCKET"), dir.filePath(QStringLiteral("notify")));
    environment.insert(QStringLiteral("WATCHDOG_USEC"), QStringLiteral("20000"));
    environment.insert(QStringLiteral("JOURNAL_STREAM"), QString::fromStdString(deviceAndInode(errPath)));
    process.setProcessEnvironment(environment);
    process.start(plinthPath(),
        { QStringLiteral("--batch"), QStringLiteral("/AUTOCONNECT"),
            QStringLiteral("/I=")
                + writeExampleConfig(
                    dir.path(), database->name, { { QStringLiteral("MODE"), QStringLiteral("COM2") } }) });

    std::vector<std::string> heard;
    const auto hear = [&](const std::function<bool(const std::string&)>& wanted) {
        return waitFor([&] {
            const std::vector<std::string> fresh = manager.received();
            heard.insert(heard.end(), fresh.begin(), fresh.end());
            return std::any_of(heard.begin(), heard.end(), wanted);
        });
    };
    const auto startsWith = [](const char* prefix) {
        return [prefix](const std::string& datagram) { return datagram.rfind(prefix, 0) == 0; };
    };
    const std::string port = "COM2 (" + device.slaveName().toStdString() + ")";
    ASSERT_TRUE(hear(startsWith("READY=1"))) << readFile(errPath);
    // Nothing but the watchdog before it: the connection and the port came first.
    const auto ready = std::find_if(heard.begin(), heard.end(), startsWith("READY=1"));
    EXPECT_TRUE(std::all_of(heard.begin(), ready, [](const std::string& d) { return d == "WATCHDOG=1"; }));
    EXPECT_EQ(*ready, "READY=1\nSTATUS=serving " + port + ", no records written yet");
    ASSERT_TRUE(hear([](const std::string& d) { return d == "WATCHDOG=1"; }));

    ASSERT_TRUE(device.write(QByteArray("E5001").leftJustified(28, ' ') + "   42\r\n"));
    const QRegularExpression written(
        QStringLiteral("^STATUS=serving COM2 \\(.*\\), 1 record written, last at \\d\\d:\\d\\d$"));
    ASSERT_TRUE(hear([&](const std::string& d) {
        return written.match(QString::fromStdString(d)).hasMatch();
    })) << (heard.empty() ? "" : heard.back());

    process.terminate();
    ASSERT_TRUE(process.waitForFinished(kGiveUpMilliseconds));
    EXPECT_EQ(process.exitCode(), 0);
    const std::vector<std::string> last = manager.received();
    EXPECT_NE(std::find(last.begin(), last.end(), "STOPPING=1"), last.end());
    EXPECT_EQ(database->run(QStringLiteral("SELECT qty FROM stock WHERE item_no = 'E5001'")), "42\n");

    const std::string err = readFile(errPath);
    EXPECT_TRUE(
        err.starts_with("<4>Plinth: the watchdog (0.02 s) is not longer than SQLCONNECTTIMEOUT and "
                        "SQLTIMEOUT together (70 s): a slow server would be taken for a hung service"))
        << err;
    EXPECT_NE(err.find("\n<6>SUMMARY: 1 records: 1 written (0 updated, 1 inserted), 0 not written, "),
        std::string::npos)
        << err;
}

// Under systemd each run keeps its log, and a relative REJECTFILE, in the state directory that
// systemd gives it; a failed record's summary reaches the journal as an error.
TEST_F(UnderSystemdWithServer, LogAndRejectFilesGoIntoTheStateDirectory)
{
    // Every record fails: no row to update, and its shelf no longer fits a new one.
    database->run(QStringLiteral("DELETE FROM stock"));
    database->run(QStringLiteral("ALTER TABLE stock MODIFY shelf VARCHAR(2)"));
    const QString state = dir.filePath(QStringLiteral("state"));
    ASSERT_TRUE(QDir().mkpath(state));
    QProcessEnvironment environment = headlessEnvironment();
    environment.insert(QStringLiteral("STATE_DIRECTORY"), state);
    environment.insert(QStringLiteral("JOURNAL_STREAM"), QString::fromStdString(deviceAndInode(errPath)));
    const int status
        = run({ QStringLiteral("--batch"), QStringLiteral("/AUTORUN"), QStringLiteral("--output=summary"),
                  QStringLiteral("/I=")
                      + writeExampleConfig(dir.path(), database->name,
                          { { QStringLiteral("REJECTFILE"), QStringLiteral("rejects-%TODAY%.sql") } }) },
            environment);
    EXPECT_EQ(status, 1);
    const QString today = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    EXPECT_NE(
        readFile(state + QStringLiteral("/rejects-") + today + QStringLiteral(".sql")).find("key [A1001]"),
        std::string::npos);
    const QStringList logs = QDir(state).entryList({ QStringLiteral("plinth-*.log") }, QDir::Files);
    ASSERT_EQ(logs.size(), 1) << logs.join(u' ').toStdString();
    const std::string log = readFile(state + u'/' + logs[0]);
    EXPECT_NE(log.find(" STARTING AUTOMATIC PROCEDURE:\n"), std::string::npos) << log;
    EXPECT_NE(log.find(" DONE UPDATING TABLE:\n"), std::string::npos) << log;
    EXPECT_TRUE(readFile(errPath).starts_with("<3>SUMMARY: 6 records: 0 written")) << readFile(errPath);
}

// With the journal on both streams (as systemd connects them) and a log file in the state
// directory, the journal gets the summary once and no statement; the log file has every line.
// --output=log sends every line to the journal again.
TEST_F(UnderSystemdWithServer, TheJournalGetsTheSummaryAndTheLogFileTheStatements)
{
    const QString state = dir.filePath(QStringLiteral("state"));
    ASSERT_TRUE(QDir().mkpath(state));
    const QString ini = writeExampleConfig(dir.path(), database->name);
    for (const bool everyLine : { false, true }) {
        QFile(errPath).open(QIODevice::WriteOnly | QIODevice::Truncate);
        process.setStandardErrorFile(errPath, QIODevice::Append);
        process.setStandardOutputFile(errPath, QIODevice::Append);
        QProcessEnvironment environment = headlessEnvironment();
        environment.insert(QStringLiteral("STATE_DIRECTORY"), state);
        environment.insert(QStringLiteral("JOURNAL_STREAM"), QString::fromStdString(deviceAndInode(errPath)));
        QStringList arguments { QStringLiteral("--batch"), QStringLiteral("/AUTORUN"),
            QStringLiteral("/I=") + ini };
        if (everyLine)
            arguments << QStringLiteral("--output=log");
        EXPECT_EQ(run(arguments, environment), 0) << readFile(errPath);
        const std::string journal = readFile(errPath);
        const QString text = QString::fromStdString(journal);
        EXPECT_EQ(text.count(QStringLiteral("SUMMARY: 6 records: 6 written")), 1) << journal;
        EXPECT_EQ(journal.find("<6>INSERTING: ") != std::string::npos, everyLine) << journal;
        EXPECT_EQ(journal.find("UPDATING: ") != std::string::npos, everyLine) << journal;
        database->run(QStringLiteral("DELETE FROM stock"));
    }
    const QStringList logs
        = QDir(state).entryList({ QStringLiteral("plinth-*.log") }, QDir::Files, QDir::Name);
    ASSERT_EQ(logs.size(), 2);
    EXPECT_NE(readFile(state + u'/' + logs[0]).find(" INSERTING: "), std::string::npos);
}

// The runs' log files in the state directory keep within --log-limit, in at most ten files: the
// oldest go before a new run's file is made.
TEST_F(UnderSystemd, TheRunsLogFilesKeepWithinTheLogLimit)
{
    const QString state = dir.filePath(QStringLiteral("state"));
    QDir runs(state);
    ASSERT_TRUE(runs.mkpath(QStringLiteral(".")));
    for (int day = 10; day < 22; ++day) {
        QFile old(runs.filePath(QStringLiteral("plinth-200012%1-080000-1.log").arg(day)));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write(QByteArray(300 * 1024, 'x'));
    }
    QProcessEnvironment environment = headlessEnvironment();
    environment.insert(QStringLiteral("STATE_DIRECTORY"), state);
    const QString ini = writeExampleConfig(dir.path(), QStringLiteral("x"),
        { { QStringLiteral("TXTFILE"), dir.filePath(QStringLiteral("gone.txt")) } });
    EXPECT_EQ(run({ QStringLiteral("--batch"), QStringLiteral("--log-limit=2M"), QStringLiteral("/AUTORUN"),
                      QStringLiteral("/I=") + ini },
                  environment),
        2);
    const QStringList logs = runs.entryList({ QStringLiteral("plinth-*.log") }, QDir::Files, QDir::Name);
    qint64 bytes = 0;
    for (const QString& name : logs)
        bytes += QFileInfo(runs.filePath(name)).size();
    EXPECT_LE(bytes, 2 << 20);
    ASSERT_GE(logs.size(), 2);
    // The newest old ones stay, with the run's own.
    EXPECT_EQ(logs[logs.size() - 2], QStringLiteral("plinth-20001221-080000-1.log"));
    EXPECT_NE(readFile(runs.filePath(logs.last())).find(" DONE READING INI FILE:\n"), std::string::npos);
}

// A service without a port to serve is a mistake in its configuration: it says so and ends with
// status 2, which the unit does not restart. Outside a service manager such a run simply ends.
TEST_F(UnderSystemdWithServer, AServiceWhoseConfigurationNamesNoPortEndsWithTwo)
{
    NotifySocket manager(dir.filePath(QStringLiteral("notify")).toStdString());
    QProcessEnvironment environment = headlessEnvironment();
    environment.insert(QStringLiteral("NOTIFY_SOCKET"), dir.filePath(QStringLiteral("notify")));
    environment.insert(QStringLiteral("JOURNAL_STREAM"), QString::fromStdString(deviceAndInode(errPath)));
    const QStringList arguments { QStringLiteral("--batch"), QStringLiteral("/AUTOCONNECT"),
        QStringLiteral("/I=") + writeExampleConfig(dir.path(), database->name) };
    EXPECT_EQ(run(arguments, environment), 2);
    EXPECT_EQ(readFile(errPath),
        "<3>Plinth: the configuration names no serial port (MODE=COMn in SETUP): the service has nothing to "
        "serve\n");
    EXPECT_EQ(manager.received(), std::vector<std::string> {});

    environment.remove(QStringLiteral("NOTIFY_SOCKET"));
    EXPECT_EQ(run(arguments, environment), 0);
    EXPECT_EQ(readFile(errPath), "");
}

// A value cannot forge a journal entry: journald ends a line at a NUL byte and would read a
// "<0>" after it as the priority of an entry of its own (an emergency). A value with a NUL goes
// to the log on standard output as U+2400 and, in the rejected record on standard error, as the
// "\\0" the server reads; neither stream carries a raw NUL, and every line on the journal's stream
// starts with the priority Plinth gave it.
TEST_F(UnderSystemdWithServer, ANulInAValueForgesNoJournalEntry)
{
    database->run(QStringLiteral("CREATE TABLE t (k VARCHAR(5) PRIMARY KEY, v VARCHAR(8))"));
    const QString report = dir.filePath(QStringLiteral("nul.txt"));
    {
        QFile file(report);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        const char line[] = "K0001 x\0<0>FORGED an emergency\r\n";
        file.write(line, sizeof line - 1);
    }
    const QString ini = dir.filePath(QStringLiteral("nul.ini"));
    {
        QFile file(ini);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        const std::string setup = "[SETUP]\nTXTFILE=" + report.toStdString() + "\nSQLHOST="
            + TestDatabase::host().toStdString() + "\nSQLUSER=" + TestDatabase::user().toStdString()
            + "\nSQLPW=" + TestDatabase::password().toStdString() + "\nSQLDB=" + database->name.toStdString()
            + "\nDO=INSERTONLY\n[PRIMARY]\nSTARTCHAR=1\nENDCHAR=5\nFIELDTYPE=String\nFIELDNAME=k\nTABLE=t\n"
              "[FIELD1]\nSTARTCHAR=7\nENDCHAR=40\nFIELDTYPE=String\nFIELDNAME=v\nINSERT=Y\n";
        file.write(setup.data(), static_cast<qint64>(setup.size()));
    }
    QProcessEnvironment environment = headlessEnvironment();
    environment.insert(QStringLiteral("JOURNAL_STREAM"), QString::fromStdString(deviceAndInode(errPath)));
    const QString outPath = dir.filePath(QStringLiteral("stdout"));
    process.setStandardOutputFile(outPath);
    EXPECT_EQ(run({ QStringLiteral("--batch"), QStringLiteral("/AUTORUN"), QStringLiteral("/I=") + ini },
                  environment),
        1);

    const std::string out = readFile(outPath);
    const std::string err = readFile(errPath);
    EXPECT_EQ(out.find('\0'), std::string::npos);
    EXPECT_EQ(err.find('\0'), std::string::npos);
    EXPECT_NE(out.find("VALUES ('K0001','x\xE2\x90\x80<0>FORGED an emergency')"), std::string::npos) << out;
    EXPECT_NE(err.find("<4>VALUES ('K0001','x\\0<0>FORGED an emergency')"), std::string::npos) << err;
    size_t lines = 0;
    for (size_t start = 0; start < err.size(); start = err.find('\n', start) + 1) {
        ++lines;
        EXPECT_TRUE(err.compare(start, 3, "<3>") == 0 || err.compare(start, 3, "<4>") == 0)
            << err.substr(start, err.find('\n', start) - start);
    }
    EXPECT_GT(lines, 3u);
}
