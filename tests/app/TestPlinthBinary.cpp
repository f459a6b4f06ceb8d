#include "support/PlinthProcess.h"
#include "support/PseudoTerminal.h"
#include "support/TestServer.h"

#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>

namespace {

struct Result {
    int status = -1;
    std::string out;
    std::string err;
};

Result runPlinth(const QStringList& arguments, const QProcessEnvironment& environment = headlessEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(QStringLiteral(PLINTH_EXAMPLES "/.."));
    process.start(plinthPath(), arguments);
    if (!process.waitForFinished(60000))
        process.kill();
    Result result;
    result.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput().toStdString();
    result.err = process.readAllStandardError().toStdString();
    return result;
}

class PlinthBinary : public testing::Test {
protected:
    static void SetUpTestSuite() { ensureCoreApplication(); }
    void SetUp() override
    {
        ASSERT_TRUE(QFileInfo(plinthPath()).isExecutable()) << plinthPath().toStdString();
        // Without this the windows would try to start: say so once, plainly.
        static const bool wired
            = runPlinth({ QStringLiteral("--version") }).out == "plinth " PLINTH_VERSION "\n";
        ASSERT_TRUE(wired)
            << "plinth does not answer --version: src/main.cpp must call runWithoutWindows() first";
    }

    QTemporaryDir dir;
    std::unique_ptr<TestDatabase> database;
};

// Tests against the private database server (scripts/db-server.sh), each with a database of
// its own.
class PlinthBinaryWithServer : public PlinthBinary {
protected:
    void SetUp() override
    {
        PlinthBinary::SetUp();
        if (!TestDatabase::available())
            GTEST_SKIP() << "PLINTH_TEST_DB_HOST is not set: no private database server";
        database = std::make_unique<TestDatabase>();
    }
};

const char kProcedureStart[] = "STARTING AUTOMATIC PROCEDURE:\nDONE READING INI FILE:\n";

} // namespace

TEST_F(PlinthBinary, PreviewPrintsTheExampleGridAsTabSeparatedText)
{
    const Result result = runPlinth({ QStringLiteral("--preview"), QStringLiteral("/I=examples/stock.ini") });
    const QString today = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    const std::string expected = QStringLiteral(
        "Item\tWarehouse\tDescription\tQuantity\tCounted\tRemarks\tMinimum\tOn order\tShelf\tLoaded\n"
        "A1001\t01\tכסא משרדי\t120\t2026-12-12\t\t50\tN\tA-01\t%1\n"
        "A1002\t01\tשולחן 160 ס\"מ\t35\t2026-12-12\t\t40\tY\tA-07\t%1\n"
        "A1003\t01\tמנורת שולחן LED\t8\t2026-12-13\t\t10\tY\tB-11\t%1\n"
        "B2001\t02\tעט ג'ל כחול\t480\t2026-12-13\t\t100\tN\tK-03\t%1\n"
        "B2002\t02\tארון 2 דלתות\t-3\t2026-12-14\t\t2\tN\tK-05\t%1\n"
        "B2003\t02\tנייר A4 500 דף\t260\t2026-12-14\t\t200\tY\tK-09\t%1\n")
                                     .arg(today)
                                     .toStdString();
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, expected);
    EXPECT_EQ(result.err, "");
}

TEST_F(PlinthBinary, PreviewEscapesTabsLineEndsAndBackslashesInsideCells)
{
    QFile report(dir.filePath(QStringLiteral("r.txt")));
    report.open(QIODevice::WriteOnly);
    // A bare line feed does not end a line; the tab and the backslash are cell text.
    report.write("K1\tx\\y\nz\r\n");
    report.close();
    QFile ini(dir.filePath(QStringLiteral("r.ini")));
    ini.open(QIODevice::WriteOnly);
    ini.write(("[SETUP]\nTXTFILE=" + report.fileName().toUtf8()
        + "\n[PRIMARY]\nNAME=Key\nSTARTCHAR=1\nENDCHAR=2\n[FIELD1]\nNAME=Raw\nSTARTCHAR=3\nENDCHAR=20\n")
                  .constData());
    ini.close();
    const Result result = runPlinth({ QStringLiteral("--preview"), QStringLiteral("/I=") + ini.fileName() });
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "Key\tRaw\nK1\t\\tx\\\\y\\nz\n");
}

// --preview and --sql print a report of many chunks as they read it: every record, continuation
// lines across the chunks' borders included, in report order; a value that stops the read late
// leaves the records before its chunk printed, and the status says the read did not end.
TEST_F(PlinthBinary, PreviewAndSqlPrintALargeReportAsTheyReadIt)
{
    constexpr int kRecords = 1201;
    const auto reportWith = [&](int failing) {
        QFile report(dir.filePath(QStringLiteral("large.txt")));
        report.open(QIODevice::WriteOnly);
        for (int record = 1; record <= kRecords; ++record) {
            char lines[96];
            std::snprintf(lines, sizeof lines, "K%04d first\r\n                     more%04d %s\r\n", record,
                record, record == failing ? "1e30" : "7");
            report.write(lines);
        }
        return report.fileName();
    };
    QFile ini(dir.filePath(QStringLiteral("large.ini")));
    ini.open(QIODevice::WriteOnly);
    ini.write(("[SETUP]\nDO=INSERTONLY\nTXTFILE=" + reportWith(0).toUtf8()
        + "\n[PRIMARY]\nNAME=Key\nSTARTCHAR=1\nENDCHAR=5\nTABLE=t\nFIELDNAME=k\nFIELDTYPE=String\n[FIELD1]"
          "\nNAME=A\n"
          "STARTCHAR=7\nENDCHAR=20\nFIELDNAME=a\nFIELDTYPE=String\nINSERT=Y\n[FIELD2]\nNAME=B\nSTARTCHAR="
          "22\nENDCHAR=29\n"
          "FIELDNAME=b\nFIELDTYPE=String\nINSERT=Y\n[FIELD3]\nNAME=N\nSTARTCHAR=31\nENDCHAR=35\nFIELDTYPE="
          "Integer\n"
          "FIELDNAME=n\nINSERT=Y\n")
                  .constData());
    ini.close();
    const QString config = QStringLiteral("/I=") + ini.fileName();

    std::string grid = "Key\tA\tB\tN\n";
    for (int record = 1; record <= kRecords; ++record) {
        char row[48];
        // The continuation line's blank A, read after the first line's "first", is its value.
        std::snprintf(row, sizeof row, "K%04d\t\tmore%04d\t7\n", record, record);
        grid += row;
    }
    const Result preview = runPlinth({ QStringLiteral("--preview"), config });
    EXPECT_EQ(preview.status, 0) << preview.err;
    EXPECT_EQ(preview.out, grid);

    const Result sql = runPlinth({ QStringLiteral("--sql"), config });
    EXPECT_EQ(sql.status, 0) << sql.err;
    size_t statements = 0;
    for (size_t at = sql.out.find("INSERT INTO t"); at != std::string::npos;
         at = sql.out.find("INSERT INTO t", at + 1))
        ++statements;
    EXPECT_EQ(statements, static_cast<size_t>(kRecords));
    EXPECT_TRUE(sql.out.starts_with("-- record 1, key [K0001]\n")) << sql.out.substr(0, 200);
    EXPECT_NE(sql.out.find("-- record 1201, key [K1201]\nINSERT INTO t\n(k,b,n)\nVALUES "
                           "('K1201','more1201',7);\n"),
        std::string::npos)
        << sql.out.substr(sql.out.size() - 300);

    reportWith(1100);
    const Result stopped = runPlinth({ QStringLiteral("--preview"), config });
    EXPECT_EQ(stopped.status, 2);
    EXPECT_TRUE(stopped.out.starts_with(grid.substr(0, grid.find("K0002")))) << stopped.out.substr(0, 200);
    EXPECT_EQ(stopped.out.find("K1100"), std::string::npos);
    EXPECT_NE(stopped.err.find("(line 2200"), std::string::npos) << stopped.err;
}

// "/T=" names the report in place of TXTFILE, and keeps its letters as written.
TEST_F(PlinthBinary, TheReportNamedOnTheCommandLineWinsOverTxtfile)
{
    const auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile file(dir.filePath(name));
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
        return file.fileName();
    };
    write(QStringLiteral("Monday.txt"), "K1 monday\r\n");
    const QString tuesday = write(QStringLiteral("Tuesday.txt"), "K2 tuesday\r\n");
    const QString ini = write(QStringLiteral("r.ini"),
        "[SETUP]\nTXTFILE=" + dir.filePath(QStringLiteral("Monday.txt")).toUtf8()
            + "\n[PRIMARY]\nNAME=Key\nSTARTCHAR=1\nENDCHAR=2\n[FIELD1]\nNAME=Day\nSTARTCHAR=4\nENDCHAR=20\n");
    const Result result = runPlinth(
        { QStringLiteral("--preview"), QStringLiteral("/T=") + tuesday, QStringLiteral("/I=") + ini });
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "Key\tDay\nK2\ttuesday\n");
    EXPECT_NE(runPlinth({ QStringLiteral("--help") }).out.find("/T=FILE"), std::string::npos);
}

TEST_F(PlinthBinary, AProcedureEndedByAnErrorExitsWithTwoAndNoWindowIsNeeded)
{
    // No display and no --batch: "/AUTORUN" runs without windows by itself.
    const Result autorun = runPlinth({ QStringLiteral("/AUTORUN"),
        QStringLiteral("/I=")
            + writeExampleConfig(dir.path(), QStringLiteral("x"),
                { { QStringLiteral("TXTFILE"), dir.filePath(QStringLiteral("gone.txt")) } }) });
    EXPECT_EQ(autorun.status, 2);
    // The box's text stays; the log line names the file.
    EXPECT_EQ(autorun.out,
        kProcedureStart
            + ("REPORT FILE: File not found: " + dir.filePath(QStringLiteral("gone.txt")).toStdString())
            + "\n");
    EXPECT_EQ(autorun.err, "Plinth: File not found.\n");

    const Result preview = runPlinth(
        { QStringLiteral("--preview"), QStringLiteral("/I=") + dir.filePath(QStringLiteral("stock.ini")) });
    EXPECT_EQ(preview.status, 2);
    EXPECT_EQ(preview.out, "");
    EXPECT_TRUE(preview.err.starts_with("REPORT FILE: File not found: ")) << preview.err;
    EXPECT_TRUE(preview.err.ends_with("\nPlinth: File not found.\n")) << preview.err;

    const Result unusable = runPlinth({ QStringLiteral("--batch") });
    EXPECT_EQ(unusable.status, 2);
    EXPECT_EQ(unusable.out, "");
}

// The windows cannot start without a display: one sentence and status 2, not the toolkit's
// abort with a core dump; also when DISPLAY names a display that does not answer.
TEST_F(PlinthBinary, WindowsWithoutADisplayEndWithASentenceAndStatusTwo)
{
    const std::string sentence
        = "Plinth: no display to open the windows on: use --batch or --preview, or set DISPLAY; the "
          "windows come with the package plinth-desktop.\n";
    const Result unset = runPlinth({});
    EXPECT_EQ(unset.status, 2);
    EXPECT_EQ(unset.err, sentence.substr(0, sentence.size() - 2) + "\nTry 'plinth --help'.\n");

    QProcessEnvironment unreachable = headlessEnvironment();
    unreachable.insert(QStringLiteral("DISPLAY"), QStringLiteral(":4711"));
    const Result gone = runPlinth({}, unreachable);
    EXPECT_EQ(gone.status, 2);
    EXPECT_EQ(gone.err, sentence);

    QProcessEnvironment display = headlessEnvironment();
    display.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    const Result unknown = runPlinth({ QStringLiteral("--bogus") }, display);
    EXPECT_EQ(unknown.status, 2);
    EXPECT_EQ(unknown.err, "Plinth: unknown option --bogus\nTry 'plinth --help'.\n");
}

// The windows are a program of their own, in a package of their own: plinth without it says which
// package brings them (status 2) when a run needs a window, and runs everything else.
TEST_F(PlinthBinary, WithoutTheWindowsProgramAWindowEndsWithTwoNamingItsPackage)
{
    if (QFileInfo::exists(QStringLiteral(PLINTH_WINDOWS_PROGRAM)))
        GTEST_SKIP() << "the windows program is installed on this machine: " PLINTH_WINDOWS_PROGRAM;
    const QString alone = dir.filePath(QStringLiteral("plinth"));
    ASSERT_TRUE(QFile::copy(plinthPath(), alone));
    QProcessEnvironment display = headlessEnvironment();
    display.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    const auto runAlone = [&](const QStringList& arguments) {
        QProcess process;
        process.setProcessEnvironment(display);
        process.setWorkingDirectory(QStringLiteral(PLINTH_EXAMPLES "/.."));
        process.start(alone, arguments);
        if (!process.waitForFinished(60000))
            process.kill();
        return Result { process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput().toStdString(), process.readAllStandardError().toStdString() };
    };
    for (const QStringList& arguments :
        { QStringList {}, QStringList { QStringLiteral("/I=examples/stock.ini") } }) {
        const Result window = runAlone(arguments);
        EXPECT_EQ(window.status, 2);
        EXPECT_EQ(window.out, "");
        EXPECT_EQ(window.err,
            "Plinth: the windows are in the package plinth-desktop, which is not installed: install it "
            "(apt-get install plinth-desktop), or use --batch or --preview\n");
    }
    const Result preview = runAlone({ QStringLiteral("--preview"), QStringLiteral("/I=examples/stock.ini") });
    EXPECT_EQ(preview.status, 0) << preview.err;
    EXPECT_EQ(std::count(preview.out.begin(), preview.out.end(), '\n'), 7);
}

TEST_F(PlinthBinary, HelpAndVersion)
{
    const Result version = runPlinth({ QStringLiteral("--version") });
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "plinth " PLINTH_VERSION "\n");
    const Result help = runPlinth({ QStringLiteral("--help") });
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("--preview"), std::string::npos);
}

// A configuration that --check calls wrong is not run at all, in either procedure: each error
// with its line on standard error and status 2, which a service manager is told not to restart.
// A run that went ahead would connect with empty fields, fail with 1 and be restarted for ever.
TEST_F(PlinthBinary, ConfigurationErrorsEndEveryProcedureWithTwoBeforeAnythingRuns)
{
    const auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile file(dir.filePath(name));
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
        return QFileInfo(file.fileName()).absoluteFilePath().toStdString();
    };
    const std::string garbage = write(QStringLiteral("garbage.ini"),
        "\x7f"
        "ELF\x02\x01 no sections here\n");
    const std::string noTable = write(QStringLiteral("notable.ini"),
        "[SETUP]\nMODE=COM9\n[PRIMARY]\nSTARTCHAR=1\nENDCHAR=4\nFIELDNAME=code\n");
    QDir(dir.path()).mkdir(QStringLiteral("folder.ini"));
    // Named in upper case, as every /I= name is taken, since it cannot be found.
    const std::string missing = dir.filePath(QStringLiteral("missing.ini")).toUpper().toStdString();
    const std::string folder = dir.filePath(QStringLiteral("folder.ini")).toStdString();
    struct Case {
        std::string ini;
        std::string error; // the first line on standard error
    };
    const std::vector<Case> cases {
        { missing,
            "Plinth: " + missing
                + ": the file does not exist: step 1 would load an empty configuration without a word\n" },
        { folder,
            "Plinth: Cannot read configuration file " + QString::fromStdString(folder).toUpper().toStdString()
                + ": Is a directory\n" },
        { garbage,
            "Plinth: " + garbage + ": the file has no sections: step 1 would load an empty configuration\n" },
        { noTable, "Plinth: " + noTable + ":3: [PRIMARY] no TABLE: step 4 passes over every record\n" },
    };
    for (const Case& c : cases)
        for (const char* procedure : { "/AUTORUN", "/AUTOCONNECT" }) {
            const Result result = runPlinth({ QStringLiteral("--batch"), QString::fromLatin1(procedure),
                QStringLiteral("/I=") + QString::fromStdString(c.ini) });
            EXPECT_EQ(result.status, 2) << c.ini << " " << procedure << "\n" << result.err;
            EXPECT_EQ(result.out, "") << c.ini << " " << procedure;
            EXPECT_TRUE(result.err.starts_with(c.error)) << c.ini << " " << procedure << "\n" << result.err;
            EXPECT_TRUE(
                result.err.ends_with("Plinth: the configuration cannot be used, so nothing was run (plinth "
                                     "--check /I="
                    + c.ini + " lists every finding)\n"))
                << result.err;
        }
}

// A run that could not move its report into DONEDIR afterwards is not started, like one with a
// configuration error: the records would be written and the report loaded again the next night.
// It is refused before it connects or logs a line; --check says the same with the same status.
TEST_F(PlinthBinary, AutorunWhoseReportCouldNotBeMovedIntoDonedirEndsWithTwoBeforeAnythingRuns)
{
    ASSERT_TRUE(
        QFile::copy(QStringLiteral(PLINTH_EXAMPLES "/stock.txt"), dir.filePath(QStringLiteral("stock.txt"))));
    QFile taken(dir.filePath(QStringLiteral("done")));
    ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
    taken.close();
    QFile example(QStringLiteral(PLINTH_EXAMPLES "/stock.ini"));
    ASSERT_TRUE(example.open(QIODevice::ReadOnly));
    QByteArray text = example.readAll();
    text.replace("[SETUP]\n", "[SETUP]\nDONEDIR=done\n");
    text.replace(
        "TXTFILE=examples/stock.txt", "TXTFILE=" + dir.filePath(QStringLiteral("stock.txt")).toUtf8());
    QFile ini(dir.filePath(QStringLiteral("stock.ini")));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write(text);
    ini.close();
    const std::string reason = ": [SETUP] DONEDIR=done: " + dir.filePath(QStringLiteral("done")).toStdString()
        + " cannot be written (Not a directory), so a loaded report would stay where it is and the next run "
          "would load it again\n";

    const Result run = runPlinth(
        { QStringLiteral("--batch"), QStringLiteral("/AUTORUN"), QStringLiteral("/I=") + ini.fileName() });
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(run.err.starts_with("Plinth: " + ini.fileName().toStdString() + ":2" + reason)) << run.err;
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("stock.txt"))));

    const Result check = runPlinth({ QStringLiteral("--check"), QStringLiteral("/I=") + ini.fileName() });
    EXPECT_EQ(check.status, 2) << check.out << check.err;
    EXPECT_NE((check.out + check.err).find("DONEDIR=done: "), std::string::npos) << check.out << check.err;
}

// The example's password stays out of the configuration: the client library finds it in an
// option file, in the [plinth] group, after the login window (closed with Cancel) left it empty.
TEST_F(PlinthBinaryWithServer, BatchAutorunWritesTheLogToStandardOutputAndExitsWithZero)
{
    QFile options(dir.filePath(QStringLiteral("my.cnf")));
    options.open(QIODevice::WriteOnly);
    options.write("[plinth]\npassword=" + TestDatabase::password().toUtf8() + "\n");
    options.close();
    QProcessEnvironment environment = headlessEnvironment();
    environment.insert(QStringLiteral("MYSQL_HOME"), dir.path());
    const QString ini
        = writeExampleConfig(dir.path(), database->name, { { QStringLiteral("SQLPW"), QString() } });

    const Result result = runPlinth(
        { QStringLiteral("--batch"), QStringLiteral("/AUTORUN"), QStringLiteral("/I=") + ini }, environment);
    EXPECT_EQ(result.status, 0) << result.err;
    // Standard error holds the summary only (the time it took varies).
    EXPECT_TRUE(
        result.err.starts_with("SUMMARY: 6 records: 6 written (2 updated, 4 inserted), 0 not written, "))
        << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1);
    const std::string connected = kProcedureStart + std::string("DONE READING TXT FILE:\n")
        + "CONNECTION: Connected to: plinth@127.0.0.1:3306\n" + "CONNECTION: Connected to db: "
        + database->name.toStdString() + "\n" + "DONE CONNECTION TO SQL SERVER:\n";
    EXPECT_EQ(result.out.substr(0, connected.size()), connected);
    // The run's start with its date and time, then the first statement.
    const std::string started = result.out.substr(connected.size(), 36);
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^UPDATE STARTED: \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\n$"))
            .match(QString::fromStdString(started))
            .hasMatch())
        << started;
    const std::string firstUpdate
        = "UPDATING: update stock set warehouse = '01',descr = 'כסא משרדי',qty = 120,counted = '2026-12-12',"
          "min_qty = 50,on_order = 'N',shelf = 'A-01'   where item_no = 'A1001' Result: 0|Rows matched: 1  "
          "Changed: 1  Warnings: 0\n";
    EXPECT_EQ(result.out.substr(connected.size() + started.size(), firstUpdate.size()), firstUpdate);
    EXPECT_NE(result.out.find("INSERTING: INSERT INTO stock\n  (item_no,"), std::string::npos);
    EXPECT_EQ(result.out.substr(result.out.size() - 21), "DONE UPDATING TABLE:\n");
    EXPECT_EQ(result.out.find('\r'), std::string::npos);
    EXPECT_EQ(result.out.find(TestDatabase::password().toStdString()), std::string::npos);
    EXPECT_EQ(database->run(QStringLiteral("SELECT COUNT(*) FROM stock")), "6\n");
}

// A value cannot forge a log entry on standard output: an LF inside it does not start a line,
// and every line after an entry's first (the INSERT statement's own) is indented.
TEST_F(PlinthBinaryWithServer, AValueCannotForgeALogLine)
{
    QFile report(dir.filePath(QStringLiteral("forged.txt")));
    ASSERT_TRUE(report.open(QIODevice::WriteOnly));
    report.write(
        QByteArray("F6001").leftJustified(28, ' ') + "    7 14/12/26 LOC=x\nDONE UPDATING TABLE:\n;\r\n");
    report.close();
    database->run(QStringLiteral("ALTER TABLE stock MODIFY shelf VARCHAR(60)"));
    const Result result = runPlinth({ QStringLiteral("--batch"), QStringLiteral("/AUTORUN"),
        QStringLiteral("/I=")
            + writeExampleConfig(
                dir.path(), database->name, { { QStringLiteral("TXTFILE"), report.fileName() } }) });
    EXPECT_EQ(result.status, 0) << result.err << result.out;
    const QStringList lines = QString::fromStdString(result.out).split(u'\n', Qt::SkipEmptyParts);
    EXPECT_EQ(lines.count(QStringLiteral("DONE UPDATING TABLE:")), 1) << result.out;
    EXPECT_EQ(lines.last(), QStringLiteral("DONE UPDATING TABLE:"));
    const QStringList entries { QStringLiteral("STARTING AUTOMATIC PROCEDURE:"), QStringLiteral("DONE "),
        QStringLiteral("SUMMARY: "), QStringLiteral("CONNECTION: "), QStringLiteral("UPDATING: "),
        QStringLiteral("INSERTING: "), QStringLiteral("UPDATE STARTED: ") };
    for (const QString& line : lines)
        EXPECT_TRUE(line.startsWith(QStringLiteral("  "))
            || std::any_of(
                entries.begin(), entries.end(), [&](const QString& entry) { return line.startsWith(entry); }))
            << line.toStdString();
    EXPECT_EQ(database->run(QStringLiteral("SELECT HEX(shelf) FROM stock WHERE item_no = 'F6001'")),
        QByteArray("x\nDONE UPDATING TABLE:\n").toHex().toUpper().toStdString() + "\n");
}

TEST_F(PlinthBinaryWithServer, BoxesAndRejectedStatementsExitWithOne)
{
    const Result unselected = runPlinth({ QStringLiteral("--batch"), QStringLiteral("/AUTORUN"),
        QStringLiteral("/I=") + writeExampleConfig(dir.path(), QStringLiteral("plinth_no_such_db")) });
    EXPECT_EQ(unselected.status, 1);
    EXPECT_EQ(unselected.err, "Plinth: Error attaching to: plinth_no_such_db\n");
    EXPECT_NE(
        unselected.out.find("CONNECTION FAILED: Error attaching to: plinth_no_such_db: ERROR 1049: "
                            "Unknown database 'plinth_no_such_db'\nDONE CONNECTION TO SQL SERVER:\nDONE "
                            "UPDATING TABLE:\n"),
        std::string::npos)
        << unselected.out;

    // A server that refuses the connection: the log names it, host and port.
    const Result refused = runPlinth({ QStringLiteral("--batch"), QStringLiteral("/AUTORUN"),
        QStringLiteral("/I=")
            + writeExampleConfig(dir.path(), database->name,
                { { QStringLiteral("SQLHOST"), QStringLiteral("127.0.0.1:1") } }) });
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(
        refused.out.find("DONE READING TXT FILE:\nCONNECTION FAILED: plinth@127.0.0.1:1: Can't connect to "
                         "server on '127.0.0.1' ("),
        std::string::npos)
        << refused.out;

    // Under "/AUTOCONNECT" nobody could retry the connection: it ends at once.
    const Result unconnected = runPlinth({ QStringLiteral("--batch"), QStringLiteral("/AUTOCONNECT"),
        QStringLiteral("/I=")
            + writeExampleConfig(dir.path(), QStringLiteral("plinth_no_such_db"),
                { { QStringLiteral("MODE"), QStringLiteral("COM1") } }) });
    EXPECT_EQ(unconnected.status, 1);
    EXPECT_EQ(unconnected.err, "Plinth: Error attaching to: plinth_no_such_db\n");

    // With no serial port to serve, "/AUTOCONNECT" ends once connected.
    const Result connected = runPlinth({ QStringLiteral("--batch"), QStringLiteral("/AUTOCONNECT"),
        QStringLiteral("/I=") + writeExampleConfig(dir.path(), database->name) });
    EXPECT_EQ(connected.status, 0) << connected.err;
    EXPECT_EQ(connected.out.substr(connected.out.size() - 31), "DONE CONNECTION TO SQL SERVER:\n");

    database->run(QStringLiteral("DROP TABLE stock"));
    const Result rejected = runPlinth({ QStringLiteral("--batch"), QStringLiteral("/AUTORUN"),
        QStringLiteral("/I=") + writeExampleConfig(dir.path(), database->name) });
    EXPECT_EQ(rejected.status, 1);
    // Without a reject file each rejected record reaches standard error, ready to replay: the
    // session's settings, a comment naming it, its statements; then the summary.
    EXPECT_TRUE(rejected.err.starts_with("SET NAMES utf8mb4;\nSET SESSION sql_mode = '")) << rejected.err;
    EXPECT_NE(rejected.err.find("\n-- "), std::string::npos);
    EXPECT_NE(rejected.err.find(" record 6, key [B2003]: error 1146: Table %27"), std::string::npos)
        << rejected.err;
    EXPECT_NE(rejected.err.find("\nSUMMARY: 6 records: 0 written (0 updated, 0 inserted), 6 not written, "),
        std::string::npos)
        << rejected.err;
    EXPECT_NE(rejected.out.find("where item_no = 'A1001' Result: 1|\n"), std::string::npos) << rejected.out;
    EXPECT_NE(rejected.out.find("DONE UPDATING TABLE:\n"), std::string::npos);
}

// `plinth --batch /AUTOCONNECT` serving a pseudo-terminal as COM2, with the example
// configuration and these SETUP keys.
class ServiceProcess final {
public:
    ServiceProcess(const QString& ini)
    {
        QProcessEnvironment environment = headlessEnvironment();
        environment.insert(QStringLiteral("PLINTH_COM2"), device.slaveName());
        process.setProcessEnvironment(environment);
        process.start(plinthPath(),
            { QStringLiteral("--batch"), QStringLiteral("/AUTOCONNECT"), QStringLiteral("/I=") + ini });
    }

    // Reads standard output until it holds the text.
    bool waitForOutput(const std::string& text)
    {
        return waitFor([&] {
            process.waitForReadyRead(100);
            out += process.readAllStandardOutput().toStdString();
            return out.find(text) != std::string::npos;
        });
    }

    PseudoTerminal device;
    QProcess process;
    std::string out;
};

TEST_F(PlinthBinaryWithServer, BatchAutoconnectServesTheSerialPortUntilSigterm)
{
    ServiceProcess service(writeExampleConfig(
        dir.path(), database->name, { { QStringLiteral("MODE"), QStringLiteral("COM2,9600") } }));
    QProcess& process = service.process;
    ASSERT_TRUE(service.waitForOutput("DONE CONNECTION TO SQL SERVER:\n"))
        << service.out << process.readAllStandardError().toStdString();
    ASSERT_TRUE(service.device.write(QByteArray("E5001").leftJustified(28, ' ') + "   42\r\n"));
    ASSERT_TRUE(service.waitForOutput("INSERTING: ")) << service.out;
    EXPECT_NE(service.out.find("COM ATTN: E5001"), std::string::npos);

    process.terminate();
    ASSERT_TRUE(process.waitForFinished(kGiveUpMilliseconds));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
    // The service's summary after each upload counts over its life.
    EXPECT_TRUE(process.readAllStandardError().toStdString().starts_with(
        "SUMMARY: 1 records: 1 written (0 updated, 1 inserted), 0 not written, "));
    EXPECT_EQ(database->run(QStringLiteral("SELECT qty FROM stock WHERE item_no = 'E5001'")), "42\n");
}

// SIGTERM ends the service soon also while a statement waits for its server (here for a table
// lock, with a statement timeout far beyond the test's patience): the signal cuts the statement
// short, and the record it could not write reaches standard error, ready to replay.
TEST_F(PlinthBinaryWithServer, SigtermEndsTheServiceInsideAStatement)
{
    ServiceProcess service(writeExampleConfig(dir.path(), database->name,
        { { QStringLiteral("MODE"), QStringLiteral("COM2") },
            { QStringLiteral("SQLTIMEOUT"), QStringLiteral("600") } }));
    QProcess& process = service.process;
    ASSERT_TRUE(service.waitForOutput("DONE CONNECTION TO SQL SERVER:\n")) << service.out;
    database->run(QStringLiteral("LOCK TABLES stock WRITE"));
    ASSERT_TRUE(service.device.write(QByteArray("E5002").leftJustified(28, ' ') + "   43\r\n"));
    ASSERT_TRUE(service.waitForOutput("COM ATTN: E5002")) << service.out;

    process.terminate();
    const bool ended = process.waitForFinished(kGiveUpMilliseconds);
    database->run(QStringLiteral("UNLOCK TABLES"));
    ASSERT_TRUE(ended);
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    const std::string err = process.readAllStandardError().toStdString();
    // Cut short inside the statement, or (when the signal came first) never sent.
    EXPECT_TRUE(
        err.find(" record 1, key [E5002]: error 2006: cut short: the service stopped") != std::string::npos
        || err.find(" record 1, key [E5002]: error 2006: not sent: the service stopped") != std::string::npos)
        << err;
    EXPECT_NE(err.find("where item_no = 'E5002'"), std::string::npos) << err;
}

// Quieter standard output for scripts: failures only, or the summary only; the log file, when
// named, has every line with its time.
TEST_F(PlinthBinaryWithServer, QuietOutputsKeepTheFullLogInTheLogFile)
{
    // Every record fails: no row to update, and its shelf no longer fits a new one.
    database->run(QStringLiteral("DELETE FROM stock"));
    database->run(QStringLiteral("ALTER TABLE stock MODIFY shelf VARCHAR(2)"));
    const QString ini = writeExampleConfig(dir.path(), database->name);
    const QString logPath = dir.filePath(QStringLiteral("run.log"));
    const Result failures = runPlinth(
        { QStringLiteral("--batch"), QStringLiteral("/AUTORUN"), QStringLiteral("--output=failures"),
            QStringLiteral("--log-file=") + logPath, QStringLiteral("/I=") + ini });
    EXPECT_EQ(failures.status, 1) << failures.err;
    const QStringList lines = QString::fromStdString(failures.out).split(u'\n', Qt::SkipEmptyParts);
    // Six records, each an UPDATE that matched nothing (not shown) and a failed INSERT with the
    // server's error after it.
    EXPECT_EQ(
        lines.filter(QRegularExpression(QStringLiteral("^ERROR 1406: Data too long for column 'shelf'")))
            .size(),
        6)
        << failures.out;
    EXPECT_EQ(lines.filter(QRegularExpression(QStringLiteral("^INSERTING: "))).size(), 6);
    EXPECT_EQ(lines.filter(QRegularExpression(QStringLiteral("^UPDATING: "))).size(), 0);
    EXPECT_TRUE(lines.last().startsWith(QStringLiteral("SUMMARY: 6 records: 0 written"))) << failures.out;
    EXPECT_EQ(failures.out.find("CONNECTION: "), std::string::npos);
    EXPECT_EQ(failures.out.find("DONE "), std::string::npos);
    QFile log(logPath);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString logged = QString::fromUtf8(log.readAll());
    for (const char* line : { " STARTING AUTOMATIC PROCEDURE:\n", " CONNECTION: Connected to db: ",
             " UPDATE STARTED: ", " ERROR 1406: ", " SUMMARY: 6 records: ", " DONE UPDATING TABLE:\n" })
        EXPECT_TRUE(logged.contains(QLatin1String(line))) << line;

    database->run(QStringLiteral("ALTER TABLE stock MODIFY shelf VARCHAR(60)"));
    const Result summary = runPlinth({ QStringLiteral("--batch"), QStringLiteral("/AUTORUN"),
        QStringLiteral("--output=summary"), QStringLiteral("/I=") + ini });
    EXPECT_EQ(summary.status, 0) << summary.err;
    EXPECT_TRUE(
        summary.out.starts_with("SUMMARY: 6 records: 6 written (0 updated, 6 inserted), 0 not written, "))
        << summary.out;
    EXPECT_EQ(std::count(summary.out.begin(), summary.out.end(), '\n'), 1) << summary.out;
}

// A log file that cannot be written (a full disk; here a limit on the size of the program's files)
// is told of once on standard error and makes the status 1; the run goes on and writes every
// record, and the file holds whole lines only.
TEST_F(PlinthBinaryWithServer, ALogFileThatCannotBeWrittenIsToldOnceAndGivesOne)
{
    const QString logPath = dir.filePath(QStringLiteral("run.log"));
    QProcess process;
    process.setProcessEnvironment(headlessEnvironment());
    process.setChildProcessModifier([] {
        // A write beyond the limit fails with EFBIG instead of ending the program.
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit size { 400, 400 };
        ::setrlimit(RLIMIT_FSIZE, &size);
    });
    process.start(plinthPath(),
        { QStringLiteral("--batch"), QStringLiteral("/AUTORUN"), QStringLiteral("--log-file=") + logPath,
            QStringLiteral("/I=") + writeExampleConfig(dir.path(), database->name) });
    ASSERT_TRUE(process.waitForFinished(kGiveUpMilliseconds));
    const std::string err = process.readAllStandardError().toStdString();
    EXPECT_EQ(process.exitCode(), 1) << err;
    size_t told = 0;
    for (size_t at = err.find("Plinth: Cannot write the log file "); at != std::string::npos;
         at = err.find("Plinth: Cannot write the log file ", at + 1))
        ++told;
    EXPECT_EQ(told, 1u) << err;
    EXPECT_NE(err.find(": File too large"), std::string::npos) << err;
    EXPECT_EQ(database->run(QStringLiteral("SELECT COUNT(*) FROM stock")), "6\n");
    QFile log(logPath);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray logged = log.readAll();
    EXPECT_TRUE(logged.isEmpty() || logged.endsWith('\n')) << logged.toStdString();
}

// SIGINT during "/AUTORUN" stops step 4 after the record in hand (here the first statement
// waits for a table lock, which the test lifts only after the signal was sent): the summary
// says where, EXIT is not reached, and the status is 1.
TEST_F(PlinthBinaryWithServer, SigintStopsAnAutomaticRunAfterTheRecordInHand)
{
    database->run(QStringLiteral("LOCK TABLES stock WRITE"));
    QProcess process;
    process.setProcessEnvironment(headlessEnvironment());
    process.setWorkingDirectory(QStringLiteral(PLINTH_EXAMPLES "/.."));
    process.start(plinthPath(),
        { QStringLiteral("--batch"), QStringLiteral("/AUTORUN"),
            QStringLiteral("/I=") + writeExampleConfig(dir.path(), database->name) });
    std::string out;
    const bool started = waitFor([&] {
        process.waitForReadyRead(100);
        out += process.readAllStandardOutput().toStdString();
        return out.find("UPDATE STARTED: ") != std::string::npos;
    });
    ::kill(static_cast<pid_t>(process.processId()), SIGINT);
    database->run(QStringLiteral("UNLOCK TABLES"));
    ASSERT_TRUE(started) << out;
    ASSERT_TRUE(process.waitForFinished(kGiveUpMilliseconds));
    out += process.readAllStandardOutput().toStdString();
    const std::string err = process.readAllStandardError().toStdString();
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 1) << err;
    const QRegularExpressionMatch where
        = QRegularExpression(QStringLiteral("; stopped after record ([01]) of 6\n"))
              .match(QString::fromStdString(err));
    ASSERT_TRUE(where.hasMatch()) << err;
    // The records before the stop are written, no other.
    const int written = where.captured(1).toInt();
    EXPECT_EQ(database->run(QStringLiteral("SELECT COUNT(*) FROM stock WHERE qty = 120")),
        written == 1 ? "1\n" : "0\n");
    EXPECT_EQ(database->run(QStringLiteral("SELECT COUNT(*) FROM stock")), "2\n");
    EXPECT_EQ(out.find("DONE UPDATING TABLE:"), std::string::npos) << out;
}

TEST_F(PlinthBinary, CheckOfTheShippedExampleIsCleanInBothForms)
{
    const Result text = runPlinth({ QStringLiteral("--check"), QStringLiteral("/I=examples/stock.ini") });
    EXPECT_EQ(text.status, 0) << text.err;
    EXPECT_EQ(text.out, "examples/stock.ini: no findings\n");
    const Result json = runPlinth(
        { QStringLiteral("--check"), QStringLiteral("--json"), QStringLiteral("/I=examples/stock.ini") });
    EXPECT_EQ(json.status, 0) << json.err;
    const QJsonObject root = QJsonDocument::fromJson(QByteArray::fromStdString(json.out)).object();
    EXPECT_EQ(root.value(u"status").toInt(-1), 0);
    EXPECT_EQ(root.value(u"file").toString(), QStringLiteral("examples/stock.ini"));
    EXPECT_TRUE(root.value(u"findings").isArray());
    EXPECT_TRUE(root.value(u"findings").toArray().isEmpty());
}

TEST_F(PlinthBinary, CheckExitsWithOneForWarningsAndTwoForErrors)
{
    QFile warned(dir.filePath(QStringLiteral("warned.ini")));
    warned.open(QIODevice::WriteOnly);
    warned.write("[SETUP]\n[PRIMARY]\nSTARTCHAR=1\nENDCHAR=4\nFIELDTYPE=String\nFIELDNAME=code\nTABLE=t\n"
                 "[FIELD1]\nSTARTCAHR=5\nENDCHAR=9\n");
    warned.close();
    const Result warnings
        = runPlinth({ QStringLiteral("--check"), QStringLiteral("/I=") + warned.fileName() });
    EXPECT_EQ(warnings.status, 1) << warnings.out << warnings.err;
    const std::string name = QFileInfo(warned.fileName()).canonicalFilePath().toStdString();
    EXPECT_NE(
        warnings.out.find(name + ":9: warning: [FIELD1] STARTCAHR: unknown key; did you mean STARTCHAR?\n"),
        std::string::npos)
        << warnings.out;
    EXPECT_TRUE(warnings.out.ends_with(name + ": 0 errors, 2 warnings\n")) << warnings.out;

    const Result json = runPlinth(
        { QStringLiteral("--check"), QStringLiteral("--json"), QStringLiteral("/I=") + warned.fileName() });
    const QJsonArray findings
        = QJsonDocument::fromJson(QByteArray::fromStdString(json.out)).object().value(u"findings").toArray();
    ASSERT_EQ(findings.size(), 2) << json.out;
    const QJsonObject first = findings.at(0).toObject();
    EXPECT_EQ(first.value(u"line").toInt(), 8); // the field has no STARTCHAR
    EXPECT_EQ(first.value(u"severity").toString(), QStringLiteral("warning"));
    EXPECT_EQ(first.value(u"section").toString(), QStringLiteral("FIELD1"));
    EXPECT_EQ(findings.at(1).toObject().value(u"key").toString(), QStringLiteral("STARTCAHR"));

    // A key with an escape sequence (one that would retitle and clear the terminal) is quoted with
    // its control characters made visible.
    QFile hostile(dir.filePath(QStringLiteral("hostile.ini")));
    hostile.open(QIODevice::WriteOnly);
    hostile.write("[SETUP]\n[PRIMARY]\nSTARTCHAR=1\nENDCHAR=4\nFIELDTYPE=String\nFIELDNAME=code\nTABLE=t\n"
                  "[FIELD1]\nSTARTCHAR=5\nENDCHAR=9\nX\x1B]0;owned\x07\x1B[2J=1\n");
    hostile.close();
    const Result quoted
        = runPlinth({ QStringLiteral("--check"), QStringLiteral("/I=") + hostile.fileName() });
    EXPECT_EQ(quoted.out.find('\x1B'), std::string::npos) << quoted.out;
    EXPECT_EQ(quoted.out.find('\x07'), std::string::npos) << quoted.out;
    EXPECT_NE(quoted.out.find("X\xE2\x90\x9B]0;owned\xE2\x90\x87\xE2\x90\x9B[2J"), std::string::npos)
        << quoted.out;

    const Result missing = runPlinth(
        { QStringLiteral("--check"), QStringLiteral("/I=") + dir.filePath(QStringLiteral("none.ini")) });
    EXPECT_EQ(missing.status, 2);
    const Result misused = runPlinth({ QStringLiteral("--json"), QStringLiteral("/I=examples/stock.ini") });
    EXPECT_EQ(misused.status, 2);
    EXPECT_NE(misused.err.find("--json and --connect go with --check"), std::string::npos) << misused.err;
}

TEST_F(PlinthBinary, SuggestWritesAConfigurationThatChecksAndPreviewsTheReport)
{
    const Result suggested
        = runPlinth({ QStringLiteral("--suggest"), QStringLiteral("--report=examples/stock.txt") });
    ASSERT_EQ(suggested.status, 0) << suggested.err;
    EXPECT_TRUE(suggested.err.empty()) << suggested.err;
    // As Plinth reads configurations: CR LF, code page 1255 (the heading's words are ASCII here).
    for (std::size_t at = suggested.out.find('\n'); at != std::string::npos;
         at = suggested.out.find('\n', at + 1))
        ASSERT_TRUE(at > 0 && suggested.out[at - 1] == '\r') << "a bare LF at " << at;
    EXPECT_NE(suggested.out.find("\r\nNAME=ITEM\r\nSTARTCHAR=1\r\nENDCHAR=6\r\nFIELDTYPE=String\r\n"),
        std::string::npos)
        << suggested.out;
    EXPECT_NE(suggested.out.find("\r\nNAME=WAREHOUSE\r\nSTARTCHAR=19\r\nENDCHAR=20\r\n"), std::string::npos)
        << suggested.out;

    // Its findings are those of the TABLE and FIELDNAMEs it leaves to a person, and the report
    // previews with it.
    QFile ini(dir.filePath(QStringLiteral("suggested.ini")));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write(suggested.out.data(), static_cast<qint64>(suggested.out.size()));
    ini.close();
    const Result checked = runPlinth({ QStringLiteral("--check"), QStringLiteral("/I=") + ini.fileName() });
    EXPECT_EQ(checked.status, 2) << checked.out;
    EXPECT_NE(checked.out.find("no TABLE"), std::string::npos) << checked.out;
    std::size_t findings = 0;
    for (std::size_t start = 0, end; (end = checked.out.find('\n', start)) != std::string::npos;
         start = end + 1) {
        const std::string line = checked.out.substr(start, end - start);
        if (line.find(": error: ") == std::string::npos && line.find(": warning: ") == std::string::npos)
            continue;
        ++findings;
        EXPECT_TRUE(line.find("TABLE") != std::string::npos || line.find("FIELDNAME") != std::string::npos)
            << line;
    }
    EXPECT_GT(findings, 1u);
    const Result preview = runPlinth({ QStringLiteral("--preview"), QStringLiteral("/I=") + ini.fileName() });
    EXPECT_EQ(preview.status, 0) << preview.err;
    EXPECT_NE(preview.out.find("\nA1001\t01\t"), std::string::npos) << preview.out;
    EXPECT_NE(preview.out.find("\nB2003\t02\t"), std::string::npos) << preview.out;

    struct Refused {
        QString report;
        const char* reason;
    };
    QFile empty(dir.filePath(QStringLiteral("empty.txt")));
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();
    const Refused refusals[] = {
        { dir.filePath(QStringLiteral("none.txt")), "cannot read the report" },
        { empty.fileName(), "is empty: there is nothing to propose from" },
    };
    for (const Refused& refused : refusals) {
        const Result result
            = runPlinth({ QStringLiteral("--suggest"), QStringLiteral("--report=") + refused.report });
        EXPECT_EQ(result.status, 2) << refused.reason;
        EXPECT_TRUE(result.out.empty()) << result.out;
        EXPECT_NE(result.err.find(refused.reason), std::string::npos) << result.err;
    }
    EXPECT_NE(runPlinth({ QStringLiteral("--help") }).out.find("plinth --suggest --report=FILE"),
        std::string::npos);
}

TEST_F(PlinthBinary, LayoutMarksEachFieldUnderTheLinesItIsReadOn)
{
    const Result result = runPlinth({ QStringLiteral("--layout"), QStringLiteral("/I=examples/stock.ini") });
    EXPECT_EQ(result.status, 0) << result.err;
    // The legend, the ruler, and a record line with its fields under it, each at its positions.
    EXPECT_NE(result.out.find("0  Item (primary) 1-6\n1  Warehouse (header) 19-20\n"), std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find("     1234567890123456789012345678901234567890"), std::string::npos);
    const std::string record
        = "  6R \u202DA1001             ידרשמ אסכ   120 12/12/26 MIN=50 ORD=N LOC=A-01;\u202C\n"
          "     000000 22222222222222222222 33333 44444444 "
          "5555555555555555555555555555555555555\n";
    EXPECT_NE(result.out.find(record), std::string::npos) << result.out;
    EXPECT_NE(
        result.out.find("  5H \u202D       WAREHOUSE: 01  ישאר ןסחמ\u202C\n                       11\n"),
        std::string::npos);
}

// Splits --sql output into its statements, each with whether it waits on its UPDATE, and with
// every run of blanks and line ends made one blank.
std::vector<std::pair<bool, std::string>> plannedFromSql(const std::string& out)
{
    std::vector<std::pair<bool, std::string>> statements;
    bool conditional = false;
    QString statement;
    for (const QString& line : QString::fromStdString(out).split(u'\n')) {
        if (line.startsWith(u"-- ")) {
            conditional = line.contains(u"only when the UPDATE fails or matches no row");
            continue;
        }
        statement += line + u' ';
        if (line.endsWith(u';')) {
            statement.chop(2);
            statements.emplace_back(conditional, statement.simplified().toStdString());
            statement.clear();
        }
    }
    return statements;
}

TEST_F(PlinthBinaryWithServer, SqlPrintsTheStatementsTheTableUpdateThenSends)
{
    const QString ini = writeExampleConfig(dir.path(), database->name);
    const Result dry = runPlinth({ QStringLiteral("--sql"), QStringLiteral("/I=") + ini });
    ASSERT_EQ(dry.status, 0) << dry.err;
    EXPECT_EQ(database->run(QStringLiteral("SELECT COUNT(*) FROM stock")), "2\n"); // nothing sent
    const std::vector<std::pair<bool, std::string>> planned = plannedFromSql(dry.out);

    const Result run
        = runPlinth({ QStringLiteral("--batch"), QStringLiteral("/AUTORUN"), QStringLiteral("/I=") + ini });
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<std::string> sent;
    const QString log = QString::fromStdString(run.out);
    const QRegularExpression statement(QStringLiteral("^(?:UPDATING|INSERTING): (.*?) Result: (\\d+)"),
        QRegularExpression::MultilineOption | QRegularExpression::DotMatchesEverythingOption);
    std::vector<bool> updateMatched;
    for (auto match = statement.globalMatch(log); match.hasNext();) {
        const QRegularExpressionMatch m = match.next();
        sent.push_back(m.captured(1).simplified().toStdString());
        updateMatched.push_back(log.mid(m.capturedEnd(), 20).startsWith(u"|Rows matched: 1"));
    }
    // Every planned statement is sent, but for an INSERT whose UPDATE matched its row.
    std::vector<std::string> expected;
    bool lastUpdateMatched = false;
    size_t sentIndex = 0;
    for (const auto& [conditional, text] : planned) {
        if (conditional && lastUpdateMatched)
            continue;
        expected.push_back(text);
        if (!conditional && sentIndex < updateMatched.size())
            lastUpdateMatched = updateMatched[sentIndex];
        ++sentIndex;
    }
    EXPECT_EQ(sent, expected);
    EXPECT_EQ(planned.size(), 12u); // six records, each an UPDATE and its INSERT
    EXPECT_EQ(sent.size(), 10u); // two records were in the table
}

TEST_F(PlinthBinaryWithServer, CheckWithAConnectionLooksAtTheTable)
{
    const QString ini = writeExampleConfig(dir.path(), database->name);
    const QStringList arguments { QStringLiteral("--check"), QStringLiteral("--connect"),
        QStringLiteral("/I=") + ini };
    const Result clean = runPlinth(arguments);
    EXPECT_EQ(clean.status, 0) << clean.out << clean.err;

    database->run(QStringLiteral("DELETE FROM stock"));
    database->run(QStringLiteral("ALTER TABLE stock MODIFY descr VARCHAR(10)"));
    const Result shorter = runPlinth(arguments);
    EXPECT_EQ(shorter.status, 1) << shorter.out << shorter.err;
    EXPECT_NE(shorter.out.find(
                  ": warning: [FIELD_DESCR] a HebString field of 20 characters into descr VARCHAR(10): "
                  "longer values fail or are cut\n"),
        std::string::npos)
        << shorter.out;

    database->run(QStringLiteral("DROP TABLE stock"));
    const Result gone = runPlinth(arguments);
    EXPECT_EQ(gone.status, 2);
    EXPECT_NE(
        gone.out.find(": error: [PRIMARY] TABLE=stock: the database has no such table\n"), std::string::npos)
        << gone.out;
}
