#include "app/ExitStatus.h"
#include "app/Workflow.h"
#include "support/PseudoTerminal.h"
#include "support/RecordingUi.h"
#include "support/SteadyClocks.h"
#include "support/TestServer.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>

namespace {

const std::vector<std::string> kAutorunLines { "STARTING AUTOMATIC PROCEDURE:", "DONE READING INI FILE:",
    "DONE READING TXT FILE:", "DONE CONNECTION TO SQL SERVER:", "DONE UPDATING TABLE:" };

bool isProcedureLine(const std::string& line)
{
    return line == "STARTING AUTOMATIC PROCEDURE:" || line.rfind("DONE ", 0) == 0;
}

std::vector<std::string> procedureLines(const std::vector<std::string>& log)
{
    std::vector<std::string> lines;
    std::copy_if(log.begin(), log.end(), std::back_inserter(lines), isProcedureLine);
    return lines;
}

size_t indexOf(const std::vector<std::string>& log, const std::string& line)
{
    return std::find(log.begin(), log.end(), line) - log.begin();
}

size_t countPrefix(const std::vector<std::string>& log, const std::string& prefix)
{
    return std::count_if(
        log.begin(), log.end(), [&](const std::string& line) { return line.rfind(prefix, 0) == 0; });
}

// A record line of the example report: the description in visual code page 862, right-aligned
// in positions 8 to 27, the quantity in 29 to 33, the date in 35 to 42, remarks from 44.
QByteArray reportLine(const char* item, int quantity, const QByteArray& description = {},
    const char* rest = "", const char* lineEnd = "\r\n")
{
    return QByteArray(item).leftJustified(7, ' ') + description.rightJustified(20, ' ') + ' '
        + QByteArray::number(quantity).rightJustified(5, ' ') + rest + lineEnd;
}

QString today()
{
    return QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
}

// The example after a run over the two rows an earlier count loaded: those two updated (their
// load date, an INSERT-only column, kept), the other four inserted with today's date.
std::string expectedExampleRows()
{
    return QString::fromUtf8("A1001\t01\tכסא משרדי\t120\t2026-12-12\t50\tN\tA-01\t2026-11-30\n"
                             "A1002\t01\tשולחן 160 ס\"מ\t35\t2026-12-12\t40\tY\tA-07\t%1\n"
                             "A1003\t01\tמנורת שולחן LED\t8\t2026-12-13\t10\tY\tB-11\t%1\n"
                             "B2001\t02\tעט ג'ל כחול\t480\t2026-12-13\t100\tN\tK-03\t2026-11-30\n"
                             "B2002\t02\tארון 2 דלתות\t-3\t2026-12-14\t2\tN\tK-05\t%1\n"
                             "B2003\t02\tנייר A4 500 דף\t260\t2026-12-14\t200\tY\tK-09\t%1\n")
        .arg(today())
        .toStdString();
}

class AutomaticProcedure : public testing::Test {
protected:
    static void SetUpTestSuite() { ensureCoreApplication(); }

    // A tick drains everything waiting however slow the machine is.
    AutomaticProcedure() { workflow.setSteadyClock(frozenSteadyClock()); }

    // The arguments for the example configuration, in lower case as an operator may type them.
    QStringList arguments(const QString& option, const std::map<QString, QString>& changes = {})
    {
        const QString ini
            = writeExampleConfig(dir.path(), database ? database->name : QStringLiteral("none"), changes);
        return { option, QStringLiteral("/i=") + ini };
    }

    QTemporaryDir dir;
    std::unique_ptr<TestDatabase> database;
    RecordingUi ui;
    Workflow workflow { ui };
};

// Tests against the private database server (scripts/db-server.sh), each with a database of
// its own.
class AutomaticProcedureWithServer : public AutomaticProcedure {
protected:
    void SetUp() override
    {
        AutomaticProcedure::SetUp();
        if (!TestDatabase::available())
            GTEST_SKIP() << "PLINTH_TEST_DB_HOST is not set: no private database server";
        database = std::make_unique<TestDatabase>();
    }
};

} // namespace

TEST_F(AutomaticProcedureWithServer, AutorunLoadsTheReportIntoTheTableAndExits)
{
    // Hiding the log window after the table update can hand the activation back to the main
    // window; that must not start the procedure inside itself (step 4 would run twice).
    const QStringList args = arguments(QStringLiteral("/autorun"));
    int activations = 0;
    ui.onLogVisible = [&](bool visible) {
        if (!visible && ++activations == 1)
            workflow.FormShow(args);
    };
    workflow.FormShow(args);

    const std::vector<std::string>& log = ui.log;
    EXPECT_EQ(procedureLines(log), kAutorunLines);
    EXPECT_EQ(activations, 1);
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_TRUE(ui.errors.empty());
    EXPECT_EQ(ui.exitRequests, 1);
    EXPECT_EQ(ui.fieldText(Field::IniFileName), args[1].mid(3).toUpper());

    // Each step's own lines stand between the progress lines around it.
    const std::string db = database->name.toStdString();
    EXPECT_EQ(
        log[indexOf(log, "DONE READING TXT FILE:") + 1], "CONNECTION: Connected to: plinth@127.0.0.1:3306");
    EXPECT_EQ(log[indexOf(log, "DONE CONNECTION TO SQL SERVER:") - 1], "CONNECTION: Connected to db: " + db);
    EXPECT_EQ(countPrefix(log, "UPDATING: "), 6u);
    EXPECT_EQ(countPrefix(log, "INSERTING: "), 4u);
    EXPECT_GT(indexOf(log, "DONE UPDATING TABLE:"), indexOf(log, "DONE CONNECTION TO SQL SERVER:") + 10);
    EXPECT_EQ(workflow.failedStatements(), 0);

    EXPECT_EQ(database->rows(), expectedExampleRows());
}

// A nightly job names its report with "/T=" (TXTFILE names another) and keeps done reports in
// DONEDIR: a run that wrote every record moves the report there, with the date and time in its
// name, so that it is never loaded twice.
TEST_F(AutomaticProcedureWithServer, AReportNamedOnTheCommandLineIsMovedOnceEveryRecordIsWritten)
{
    const QString tonight = dir.filePath(QStringLiteral("in/Night Stock.txt"));
    QDir().mkpath(dir.filePath(QStringLiteral("in")));
    ASSERT_TRUE(QFile::copy(QStringLiteral(PLINTH_EXAMPLES "/stock.txt"), tonight));
    const QDateTime now(QDate::currentDate(), QTime(23, 5, 9));
    workflow.setClock([now] { return now; });
    QStringList args = arguments(QStringLiteral("/AUTORUN"),
        { { QStringLiteral("TXTFILE"), dir.filePath(QStringLiteral("elsewhere.txt")) },
            { QStringLiteral("DONEDIR"), QStringLiteral("done") } });
    args << QStringLiteral("/t=") + tonight;
    workflow.FormShow(args);

    EXPECT_TRUE(ui.messages.empty()) << ui.messages[0];
    EXPECT_TRUE(ui.errors.empty()) << ui.errors[0];
    EXPECT_EQ(ui.fieldText(Field::TxtFile), tonight);
    EXPECT_EQ(database->rows(), expectedExampleRows());
    const QString moved = dir.filePath(
        QStringLiteral("in/done/Night Stock-%1-230509.txt").arg(now.toString(QStringLiteral("yyyyMMdd"))));
    EXPECT_TRUE(QFile::exists(moved));
    EXPECT_FALSE(QFile::exists(tonight));
    EXPECT_EQ(ui.log[indexOf(ui.log, "DONE UPDATING TABLE:") + 1],
        "TXT FILE MOVED: " + tonight.toStdString() + " -> " + moved.toStdString());
    EXPECT_EQ(ui.exitRequests, 1);
}

// A run that left a record out, or was stopped, leaves the report where it is, for the operator
// to look at and load again.
TEST_F(AutomaticProcedureWithServer, AReportIsNotMovedWhenARecordWasNotWritten)
{
    struct Case {
        const char* name;
        std::function<void(RecordingUi&)> spoil;
    };
    const std::vector<Case> cases {
        { "the run was stopped",
            [](RecordingUi& caseUi) {
                caseUi.onLog = [&caseUi](const std::string& line) {
                    if (line.rfind("UPDATE STARTED: ", 0) == 0)
                        caseUi.stop = true;
                };
            } },
        { "a record failed",
            [&](RecordingUi&) {
                // No row to update, and no shelf fits a new one.
                database->run(QStringLiteral("DELETE FROM stock"));
                database->run(QStringLiteral("ALTER TABLE stock MODIFY shelf VARCHAR(2)"));
            } },
    };
    for (const Case& c : cases) {
        RecordingUi caseUi;
        Workflow run(caseUi);
        run.setSteadyClock(frozenSteadyClock());
        const QString report = dir.filePath(QStringLiteral("stock.txt"));
        QFile::remove(report);
        ASSERT_TRUE(QFile::copy(QStringLiteral(PLINTH_EXAMPLES "/stock.txt"), report));
        c.spoil(caseUi);
        run.FormShow(arguments(QStringLiteral("/AUTORUN"),
            { { QStringLiteral("TXTFILE"), report },
                { QStringLiteral("DONEDIR"), QStringLiteral("done") } }));
        EXPECT_TRUE(QFile::exists(report)) << c.name;
        EXPECT_TRUE(QDir(dir.filePath(QStringLiteral("done"))).isEmpty()) << c.name;
        EXPECT_EQ(countPrefix(caseUi.log, "TXT FILE MOVED: "), 0u) << c.name;
        EXPECT_FALSE(caseUi.summaries.empty()) << c.name;
    }
}

// A report that grows while it is loaded (a line appended after step 2 read it) is not moved:
// its last line is in no table, so the report stays where it is for the next run, and a message
// says why (status 1 without windows).
TEST_F(AutomaticProcedureWithServer, AReportThatGrewAfterItWasReadIsNotMoved)
{
    const QString report = dir.filePath(QStringLiteral("stock.txt"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(PLINTH_EXAMPLES "/stock.txt"), report));
    const QByteArray late = reportLine("A3001", 5);
    ui.onLog = [&](const std::string& line) {
        if (line != "DONE READING TXT FILE:")
            return;
        QFile file(report);
        file.open(QIODevice::Append);
        file.write(late);
    };
    workflow.FormShow(arguments(QStringLiteral("/AUTORUN"),
        { { QStringLiteral("TXTFILE"), report }, { QStringLiteral("DONEDIR"), QStringLiteral("done") } }));

    EXPECT_EQ(database->rows(), expectedExampleRows());
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_NE(ui.messages[0].find("changed after it was read"), std::string::npos) << ui.messages[0];
    QFile kept(report);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_TRUE(kept.readAll().endsWith(late));
    EXPECT_TRUE(QDir(dir.filePath(QStringLiteral("done"))).isEmpty());
    EXPECT_EQ(countPrefix(ui.log, "TXT FILE MOVED: "), 0u);
}

TEST_F(AutomaticProcedureWithServer, AutorunGoesOnPastADatabaseThatCannotBeSelected)
{
    workflow.FormShow(arguments(
        QStringLiteral("/AUTORUN"), { { QStringLiteral("SQLDB"), QStringLiteral("plinth_no_such_db") } }));
    EXPECT_EQ(procedureLines(ui.log), kAutorunLines);
    EXPECT_EQ(ui.messages, std::vector<std::string> { "Error attaching to: plinth_no_such_db" });
    EXPECT_EQ(countPrefix(ui.log, "UPDATING: "), 0u);
    EXPECT_EQ(workflow.state(), WorkflowState::Connected);
    EXPECT_EQ(ui.exitRequests, 1);
    // The log says what went wrong, before the progress line that goes on regardless.
    const size_t failed = indexOf(ui.log, "DONE CONNECTION TO SQL SERVER:") - 1;
    EXPECT_EQ(ui.log[failed],
        "CONNECTION FAILED: Error attaching to: plinth_no_such_db: ERROR 1049: Unknown database "
        "'plinth_no_such_db'");
    EXPECT_EQ(ui.logKinds[failed], LogKind::Failure);
    EXPECT_EQ(autorunExitStatus(workflow, int(ui.messages.size())), 1);
}

// A server that refuses the connection: the box, and a line in the log that names the server
// (host and port) with the reason, before the procedure's own lines, which go on as ever; the
// program ends with status 1, as a job expects.
TEST_F(AutomaticProcedure, AFailedConnectionIsLoggedWithItsServerAndEndsWithStatusOne)
{
    workflow.FormShow(arguments(QStringLiteral("/AUTORUN"),
        { { QStringLiteral("SQLHOST"), QStringLiteral("127.0.0.1:1") },
            { QStringLiteral("SQLUSER"), QStringLiteral("plinth") },
            { QStringLiteral("SQLPW"), QStringLiteral("none") } }));
    EXPECT_EQ(procedureLines(ui.log), kAutorunLines);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].rfind("Can't connect to server on '127.0.0.1' (", 0), 0u) << ui.messages[0];
    const size_t failed = indexOf(ui.log, "DONE READING TXT FILE:") + 1;
    ASSERT_LT(failed + 1, ui.log.size());
    EXPECT_EQ(ui.log[failed], "CONNECTION FAILED: plinth@127.0.0.1:1: " + ui.messages[0]);
    EXPECT_EQ(ui.logKinds[failed], LogKind::Failure);
    EXPECT_EQ(ui.log[failed + 1], "DONE CONNECTION TO SQL SERVER:");
    EXPECT_EQ(ui.exitRequests, 1);
    EXPECT_EQ(workflow.autorunEnd(), Workflow::AutorunEnd::Exited);
    EXPECT_EQ(autorunExitStatus(workflow, int(ui.messages.size())), 1);
}

// An error that a step does not handle ends the procedure where it happened, leaves out the
// remaining lines and EXIT, and leaves the program open.
TEST_F(AutomaticProcedure, AMissingReportStopsTheProcedureAfterTheConfiguration)
{
    workflow.FormShow(arguments(QStringLiteral("/AUTORUN"),
        { { QStringLiteral("TXTFILE"), dir.filePath(QStringLiteral("missing.txt")) } }));
    // The box keeps its text; the log line names the file.
    EXPECT_EQ(ui.log,
        (std::vector<std::string> { "PLINTH LOG:", "STARTING AUTOMATIC PROCEDURE:", "DONE READING INI FILE:",
            "REPORT FILE: File not found: " + dir.filePath(QStringLiteral("missing.txt")).toStdString() }));
    EXPECT_EQ(ui.errors, std::vector<std::string> { "File not found." });
    EXPECT_EQ(ui.exitRequests, 0);
    EXPECT_EQ(workflow.state(), WorkflowState::ConfigurationLoaded);

    // A later activation runs the procedure again: step 1 is refused, step 2 fails again.
    workflow.FormShow(arguments(QStringLiteral("/AUTORUN"),
        { { QStringLiteral("TXTFILE"), dir.filePath(QStringLiteral("missing.txt")) } }));
    EXPECT_EQ(ui.messages, std::vector<std::string> { "Already Read INI File" });
    EXPECT_EQ(ui.errors.size(), 2u);
    EXPECT_EQ(ui.exitRequests, 0);
}

TEST_F(AutomaticProcedure, AutorunWinsOverAutoconnect)
{
    workflow.FormShow({ QStringLiteral("/AUTOCONNECT"), QStringLiteral("/AUTORUN"),
        QStringLiteral("/I=") + dir.filePath(QStringLiteral("none.ini")) });
    // No such configuration: an empty one loads; its report has no name and cannot be read.
    EXPECT_EQ(ui.log,
        (std::vector<std::string> {
            "PLINTH LOG:", "STARTING AUTOMATIC PROCEDURE:", "DONE READING INI FILE:" }));
    EXPECT_EQ(ui.errors.size(), 1u);
}

TEST_F(AutomaticProcedure, AnActivationInsideAStepStartsNothing)
{
    workflow.setState(WorkflowState::ConfigurationLoaded);
    int activations = 0;
    ui.onMessage = [&](const std::string&) {
        if (++activations == 1)
            workflow.FormShow({ QStringLiteral("/AUTORUN"), QStringLiteral("/I=other.ini") });
    };
    workflow.ReadINIFile(); // refused: the box's event loop delivers the activation
    EXPECT_EQ(ui.messages, std::vector<std::string> { "Already Read INI File" });
    EXPECT_EQ(ui.log.size(), 1u);
    EXPECT_EQ(ui.fieldText(Field::IniFileName), QStringLiteral("QUORVANE.INI"));

    // Once the step has returned, an activation runs the procedure.
    ui.onMessage = nullptr;
    workflow.FormShow({ QStringLiteral("/AUTORUN"), QStringLiteral("/I=other.ini") });
    EXPECT_EQ(ui.log[1], "STARTING AUTOMATIC PROCEDURE:");
    EXPECT_EQ(ui.fieldText(Field::IniFileName), QStringLiteral("OTHER.INI"));
}

// "/AUTOCONNECT" loads and connects, then works from the serial poll: each line is read and,
// in state 4, written at once, only the records not written before.
TEST_F(AutomaticProcedureWithServer, AutoconnectThenUploadsEachSerialLineAsItArrives)
{
    PseudoTerminal device;
    ASSERT_TRUE(device.isValid());
    qputenv("PLINTH_COM1", device.slaveName().toLocal8Bit());
    const QStringList args = arguments(
        QStringLiteral("/AUTOCONNECT"), { { QStringLiteral("MODE"), QStringLiteral("COM1,9600,8,N,1") } });
    // The log window hidden after each upload gives the activation back; the procedure must not
    // run again (step 1 would be refused with a box each time).
    int activations = 0;
    ui.onLogVisible = [&](bool visible) {
        if (!visible && ++activations <= 2)
            workflow.FormShow(args);
    };
    workflow.FormShow(args);

    EXPECT_EQ(procedureLines(ui.log),
        (std::vector<std::string> {
            "STARTING AUTOMATIC PROCEDURE:", "DONE READING INI FILE:", "DONE CONNECTION TO SQL SERVER:" }));
    EXPECT_EQ(workflow.state(), WorkflowState::DatabaseSelected);
    EXPECT_EQ(workflow.model().grid.rowCount(), 2); // step 2 was left out
    ASSERT_TRUE(workflow.isPollEnabled());
    EXPECT_EQ(workflow.serialPort().baud(), 9600);

    const auto tickUntilLogged = [&](const std::string& prefix, size_t count) {
        return tickUntil(
            [&] { workflow.Timer1Timer(); }, [&] { return countPrefix(ui.log, prefix) >= count; });
    };
    // A header line from the port carries nothing into later records.
    ASSERT_TRUE(device.send("       WAREHOUSE: 07\r\n"
        + reportLine("C3001", 12, "\x8c\x85\x83\x82", " 15/12/26 MIN=4 ORD=Y LOC=Z-01;")));
    ASSERT_TRUE(tickUntilLogged("INSERTING: ", 1));
    EXPECT_EQ(countPrefix(ui.log, "COM ATTN: "), 2u);
    EXPECT_EQ(countPrefix(ui.log, "UPDATING: "), 1u);

    ASSERT_TRUE(device.send(reportLine(
        "A1001", 99, "\x89\x83\x98\x99\x8e \x80\x91\x8b", " 15/12/26 MIN=50 ORD=Y LOC=A-01;", "\n\r")));
    ASSERT_TRUE(tickUntilLogged("UPDATING: ", 2));
    workflow.Timer1Timer();
    // The second upload wrote the new record only.
    EXPECT_EQ(countPrefix(ui.log, "UPDATING: "), 2u);
    EXPECT_EQ(countPrefix(ui.log, "INSERTING: "), 1u);
    EXPECT_FALSE(workflow.model().incrementalUpload);
    EXPECT_EQ(workflow.model().firstRowToUpload, 3);
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_TRUE(ui.errors.empty());

    EXPECT_EQ(database->run(QStringLiteral("SELECT item_no, warehouse, descr, qty, on_order FROM stock "
                                           "WHERE item_no IN ('A1001', 'C3001') ORDER BY item_no")),
        "A1001\t01\tכסא משרדי\t99\tY\n"
        "C3001\tNULL\tגדול\t12\tY\n");

    // After RESET each line is still logged, and refused by step 2.
    workflow.Button3Click();
    ASSERT_TRUE(device.send("C3002\r\n"));
    ASSERT_TRUE(tickUntilLogged("COM ATTN: C3002", 1));
    EXPECT_EQ(ui.messages, std::vector<std::string> { "First load .INI file" });
    EXPECT_EQ(workflow.pendingSerialLine(), "C3002\r\n");
    EXPECT_EQ(countPrefix(ui.log, "UPDATING: "), 2u);
    qunsetenv("PLINTH_COM1");
}

// Lines that arrive before the database is selected are read into the grid only; the first
// upload in state 4 writes them too.
TEST_F(AutomaticProcedureWithServer, LinesReadBeforeTheConnectionAreWrittenByTheFirstUpload)
{
    PseudoTerminal device;
    ASSERT_TRUE(device.isValid());
    qputenv("PLINTH_COM1", device.slaveName().toLocal8Bit());
    ui.fields[Field::IniFileName] = writeExampleConfig(
        dir.path(), database->name, { { QStringLiteral("MODE"), QStringLiteral("COM1") } });
    workflow.ReadINIFile();
    ASSERT_TRUE(device.send(reportLine("D4001", 1) + reportLine("D4002", 2)));
    ASSERT_TRUE(
        tickUntil([&] { workflow.Timer1Timer(); }, [&] { return workflow.model().grid.rowCount() == 4; }));
    EXPECT_EQ(countPrefix(ui.log, "UPDATING: "), 0u);
    EXPECT_EQ(workflow.state(), WorkflowState::TextRead);

    workflow.ConnectClick();
    ASSERT_EQ(workflow.state(), WorkflowState::DatabaseSelected);
    ASSERT_TRUE(device.send(reportLine("D4003", 3)));
    ASSERT_TRUE(
        tickUntil([&] { workflow.Timer1Timer(); }, [&] { return countPrefix(ui.log, "INSERTING: ") == 3; }));
    EXPECT_EQ(database->run(
                  QStringLiteral("SELECT item_no, qty FROM stock WHERE item_no LIKE 'D%' ORDER BY item_no")),
        "D4001\t1\nD4002\t2\nD4003\t3\n");
    qunsetenv("PLINTH_COM1");
}

// A service that no screen watches releases the records it has written, so that it stays small
// however long it runs; record numbers, which EXCLUDE counts, go on as if no row had gone. The
// window keeps every record.
TEST_F(AutomaticProcedureWithServer, AServiceWithoutAScreenReleasesWrittenRecords)
{
    for (const bool shown : { false, true }) {
        SCOPED_TRACE(shown ? "window" : "service");
        database = std::make_unique<TestDatabase>();
        PseudoTerminal device;
        ASSERT_TRUE(device.isValid());
        qputenv("PLINTH_COM1", device.slaveName().toLocal8Bit());
        RecordingUi serviceUi;
        serviceUi.recordsShown = shown;
        Workflow service(serviceUi);
        service.setSteadyClock(frozenSteadyClock());
        service.FormShow(arguments(QStringLiteral("/AUTOCONNECT"),
            { { QStringLiteral("MODE"), QStringLiteral("COM1") },
                { QStringLiteral("EXCLUDE"), QStringLiteral("3..4") } }));
        ASSERT_EQ(service.state(), WorkflowState::DatabaseSelected);
        std::vector<int> rowCounts;
        for (int record = 1; record <= 6; ++record) {
            ASSERT_TRUE(device.send(reportLine(("G700" + std::to_string(record)).c_str(), record)));
            ASSERT_TRUE(tickUntil([&] { service.Timer1Timer(); },
                [&] { return countPrefix(serviceUi.log, "COM ATTN: ") == size_t(record); }));
            rowCounts.push_back(service.model().grid.rowCount());
        }
        EXPECT_EQ(database->run(QStringLiteral(
                      "SELECT item_no, qty FROM stock WHERE item_no LIKE 'G%' ORDER BY item_no")),
            "G7001\t1\nG7002\t2\nG7005\t5\nG7006\t6\n");
        if (shown) {
            EXPECT_EQ(rowCounts, (std::vector<int> { 3, 4, 4, 4, 5, 6 }));
            EXPECT_EQ(service.model().releasedRecords, 0);
        } else {
            // The title row, the last record (its further lines still write into it), the spare row.
            EXPECT_EQ(rowCounts, (std::vector<int> { 3, 3, 3, 3, 3, 3 }));
            EXPECT_EQ(service.model().releasedRecords, 3);
            EXPECT_EQ(service.model().grid.cell(0, 1), "G7006");
        }
        EXPECT_TRUE(serviceUi.errors.empty());
        qunsetenv("PLINTH_COM1");
    }
}

// A long read repaints the window now and then; a poll tick delivered there must not append a
// serial record to the grid that the read is filling.
TEST_F(AutomaticProcedure, NoSerialLineIsTakenWhileALongReadRepaints)
{
    PseudoTerminal device;
    ASSERT_TRUE(device.isValid());
    qputenv("PLINTH_COM1", device.slaveName().toLocal8Bit());
    QFile report(dir.filePath(QStringLiteral("long.txt")));
    ASSERT_TRUE(report.open(QIODevice::WriteOnly));
    for (int record = 0; record < 1000; ++record)
        report.write(reportLine(QByteArray::number(100000 + record).constData(), record % 1000));
    report.close();
    ui.fields[Field::IniFileName] = writeExampleConfig(dir.path(), QStringLiteral("x"),
        { { QStringLiteral("MODE"), QStringLiteral("COM1") },
            { QStringLiteral("TXTFILE"), report.fileName() } });
    ASSERT_TRUE(workflow.ReadINIFile());
    workflow.Timer1Timer(); // opens the port
    ASSERT_TRUE(device.send(reportLine("S9001", 1)));

    // Every 20-row jump of the read finds its repaint due.
    workflow.setSteadyClock(leapingSteadyClock());
    int repaints = 0;
    ui.onKeepPainted = [&] {
        ++repaints;
        workflow.Timer1Timer();
    };
    ASSERT_TRUE(workflow.Button1Click());
    EXPECT_EQ(repaints, 1000 / 20);
    EXPECT_EQ(countPrefix(ui.log, "COM ATTN: "), 0u);
    EXPECT_EQ(workflow.model().grid.rowCount(), 1002);

    ui.onKeepPainted = nullptr;
    ASSERT_TRUE(tickUntil(
        [&] { workflow.Timer1Timer(); }, [&] { return countPrefix(ui.log, "COM ATTN: S9001") == 1; }));
    EXPECT_EQ(workflow.model().grid.rowCount(), 1003);
    EXPECT_EQ(workflow.model().grid.cell(0, 1001), "S9001");
    qunsetenv("PLINTH_COM1");
}
