// A run of step 4 that loses its connection in the middle: it connects again and goes on from the
// first record whose outcome is not known. Against a private server that the test restarts after
// a given log line, and through a proxy that takes away the answer of a given statement (the
// server carried it out, the run never heard).

#include "app/Workflow.h"
#include "support/FaultProxy.h"
#include "support/PrivateServer.h"
#include "support/PseudoTerminal.h"
#include "support/RecordingUi.h"
#include "support/SteadyClocks.h"
#include "support/TestServer.h"

#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <algorithm>
#include <gtest/gtest.h>
#include <memory>

namespace {

constexpr int kRecords = 300;

size_t countPrefix(const std::vector<std::string>& log, const std::string& prefix)
{
    return std::count_if(
        log.begin(), log.end(), [&](const std::string& line) { return line.starts_with(prefix); });
}

std::string key(int record)
{
    char text[8];
    std::snprintf(text, sizeof text, "K%04d", record);
    return text;
}

// Every record's row as the table lists them, sorted by key.
std::string expectedTable()
{
    std::string table;
    for (int record = 1; record <= kRecords; ++record)
        table += key(record) + "\tvalue " + std::to_string(record) + "\n";
    return table;
}

class RunReconnect : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ensureCoreApplication(); }

    void SetUp() override
    {
        if (!TestDatabase::available())
            GTEST_SKIP() << "PLINTH_TEST_DB_HOST is not set: the server's programs may be missing";
        ASSERT_TRUE(server.ready()) << server.problem();
        server.query(QStringLiteral("CREATE DATABASE rr; CREATE TABLE rr.t (k VARCHAR(10) PRIMARY KEY, "
                                    "v VARCHAR(20)) ENGINE=InnoDB; CREATE TABLE rr.keyless (k VARCHAR(10), "
                                    "v VARCHAR(20)) ENGINE=InnoDB"));
    }

    // The private server's database through port, as step 3 connects.
    static void login(RecordingUi& ui, int port)
    {
        ui.fields[Field::Hostname] = QStringLiteral("127.0.0.1:%1").arg(port);
        ui.fields[Field::Username] = QStringLiteral("plinth");
        ui.fields[Field::Password] = qEnvironmentVariable("PLINTH_TEST_DB_PASSWORD");
        ui.fields[Field::DbName] = QStringLiteral("rr");
    }

    // The run's records K0001.. with "value N", into `table` through port with the SETUP lines
    // given; the attempts to reconnect pass no time (the steady clock stands still).
    void prepare(int port, const std::vector<std::string>& settings, const std::string& table = "t")
    {
        run = std::make_unique<Run>();
        acted = 0;
        RecordingUi& ui = run->ui;
        Workflow& workflow = run->workflow;
        login(ui, port);
        RecordModel& model = workflow.model();
        model.grid.setColumnCount(2);
        model.grid.setRowCount(kRecords + 2);
        model.grid.attachDefinition(
            0, KeyValueList::fromLines({ "TABLE=" + table, "FIELDNAME=k", "FIELDTYPE=String" }));
        model.grid.attachDefinition(
            1, KeyValueList::fromLines({ "FIELDNAME=v", "FIELDTYPE=String", "UPDATE=Y", "INSERT=Y" }));
        for (int record = 1; record <= kRecords; ++record) {
            const std::string k = key(record);
            const std::string value = "value " + std::to_string(record);
            const std::vector<std::string_view> cells { k, value };
            model.grid.setRow(record, cells);
        }
        model.primaryColumn = 0;
        model.settings = KeyValueList::fromLines(settings);
        model.firstRowToUpload = 1;
        workflow.setState(WorkflowState::ConfigurationLoaded);
        workflow.setRunReconnects(true);
        workflow.setSteadyClock(frozenSteadyClock());
        workflow.setTransientPause([](std::chrono::milliseconds) {});
        workflow.setReconnectPause([](std::chrono::milliseconds) { return true; });
        workflow.ConnectClick();
        ASSERT_EQ(workflow.state(), WorkflowState::DatabaseSelected)
            << (ui.messages.empty() ? "" : ui.messages.back());
    }

    // The same records in a report file, read by step 2 and streamed by step 4 in chunks of
    // `chunk` records.
    void prepareStreamed(int port, const std::vector<std::string>& settings, int chunk)
    {
        run = std::make_unique<Run>();
        acted = 0;
        RecordingUi& ui = run->ui;
        Workflow& workflow = run->workflow;
        ASSERT_TRUE(reportDir.isValid());
        const QString report = reportDir.filePath(QStringLiteral("report.txt"));
        {
            QFile file(report);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            for (int record = 1; record <= kRecords; ++record)
                file.write((key(record) + " value " + std::to_string(record) + "\r\n").c_str());
        }
        ui.fields[Field::TxtFile] = report;
        login(ui, port);
        RecordModel& model = workflow.model();
        model.grid.setColumnCount(2);
        model.grid.attachDefinition(0,
            KeyValueList::fromLines(
                { "TABLE=t", "FIELDNAME=k", "FIELDTYPE=String", "STARTCHAR=1", "ENDCHAR=5" }));
        model.grid.attachDefinition(1,
            KeyValueList::fromLines(
                { "FIELDNAME=v", "FIELDTYPE=String", "UPDATE=Y", "INSERT=Y", "STARTCHAR=7", "ENDCHAR=26" }));
        model.primaryColumn = 0;
        model.settings = KeyValueList::fromLines(settings);
        workflow.setState(WorkflowState::ConfigurationLoaded);
        workflow.setStreamedRun(chunk);
        workflow.setRunReconnects(true);
        workflow.setSteadyClock(frozenSteadyClock());
        workflow.setTransientPause([](std::chrono::milliseconds) {});
        workflow.setReconnectPause([](std::chrono::milliseconds) { return true; });
        ASSERT_TRUE(workflow.Button1Click());
        workflow.ConnectClick();
        ASSERT_EQ(workflow.state(), WorkflowState::DatabaseSelected)
            << (ui.messages.empty() ? "" : ui.messages.back());
    }

    // Calls `act` once, at the count-th log line that begins with `prefix`.
    void at(const std::string& prefix, int count, std::function<void()> act)
    {
        run->ui.onLog = [this, prefix, count, act, seen = 0](const std::string& line) mutable {
            if (line.starts_with(prefix) && ++seen == count) {
                ++acted;
                act();
            }
        };
    }

    std::string table(const std::string& name = "t")
    {
        return server.query(QString::fromStdString("SELECT k, v FROM rr." + name + " ORDER BY k, v"));
    }
    std::string summary() const
    {
        return run->ui.summaries.empty() ? std::string() : run->ui.summaries.back();
    }

    // The run wrote every record once, connected again once, and failed nothing.
    void expectWhole(const std::string& written)
    {
        const RecordingUi& ui = run->ui;
        Workflow& workflow = run->workflow;
        EXPECT_EQ(acted, 1);
        EXPECT_EQ(table(), expectedTable());
        EXPECT_TRUE(summary().starts_with("SUMMARY: 300 records: " + written + ", 0 not written, "))
            << summary();
        EXPECT_NE(summary().find("; connected again 1 time after the connection was lost"), std::string::npos)
            << summary();
        EXPECT_EQ(summary().find("the connection was lost after"), std::string::npos) << summary();
        EXPECT_EQ(workflow.failedStatements(), 0);
        EXPECT_TRUE(ui.rejected.empty()) << (ui.rejected.empty() ? "" : ui.rejected.front());
        EXPECT_TRUE(ui.messages.empty()) << (ui.messages.empty() ? "" : ui.messages.front());
        EXPECT_TRUE(ui.errors.empty());
        EXPECT_EQ(workflow.counters().reconnections.load(), 1u);
        EXPECT_EQ(countPrefix(ui.log, "CONNECTION: Lost after record "), 1u);
    }

    // One run's front end and workflow, new for each case.
    struct Run {
        RecordingUi ui;
        Workflow workflow { ui };
    };

    PrivateServer server;
    QTemporaryDir reportDir;
    std::unique_ptr<Run> run;
    int acted = 0;
};

// The server shuts down and starts again between two statements: the run connects to it again
// and goes on, record by record or in batches, a run that is one transaction from its first
// record.
TEST_F(RunReconnect, OutlivesARestartOfTheServer)
{
    struct Case {
        std::vector<std::string> settings;
        std::string trigger; // the log line after which the server restarts
        int count;
        int lostAfter;
        std::string written;
    } cases[] = {
        { { "DO=UPDATE&INSERT" }, "INSERTING: ", 100, 100, "300 written (0 updated, 300 inserted)" },
        { { "DO=INSERTONLY" }, "INSERTING: ", 100, 100, "300 written (0 updated, 300 inserted)" },
        { { "DO=UPDATE&INSERT", "BULK=50" }, "BATCH: records 101 to 150", 1, 150,
            "300 written (0 updated, 300 inserted)" },
        { { "DO=INSERTONLY", "BULK=50" }, "BATCH: records 101 to 150", 1, 150,
            "300 written (0 updated, 300 inserted)" },
        // The transaction died with the server: the whole run again, from its first record.
        { { "DO=INSERTONLY", "BULK=50", "ALLORNOTHING=Y" }, "BATCH: records 101 to 150", 1, 0,
            "300 written (0 updated, 300 inserted)" },
        { { "DO=UPDATE&INSERT", "ALLORNOTHING=Y" }, "INSERTING: ", 100, 0,
            "300 written (0 updated, 300 inserted)" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings.back());
        server.query(QStringLiteral("TRUNCATE rr.t"));
        prepare(server.port(), c.settings);
        at(c.trigger, c.count, [this] {
            server.stop();
            ASSERT_TRUE(server.start());
        });
        run->workflow.UpdateSQLTable();
        expectWhole(c.written);
        const RecordingUi& ui = run->ui;
        EXPECT_EQ(
            countPrefix(ui.log, "CONNECTION: Lost after record " + std::to_string(c.lostAfter) + ";"), 1u);
        EXPECT_EQ(countPrefix(ui.log,
                      "CONNECTION: Reconnected to: plinth@127.0.0.1:" + std::to_string(server.port())
                          + " at attempt 1"),
            1u);
    }
}

// A run that streams its report loses its server in a later chunk: it goes on from the first
// record whose outcome is not known; a run that is one transaction lost the records of the chunks
// before too, and starts again from its first record, read again from the report.
TEST_F(RunReconnect, AStreamedRunOutlivesARestartOfTheServer)
{
    struct Case {
        std::vector<std::string> settings;
        std::string trigger;
        int count;
        bool again; // the run is sent again from its first record
    } cases[] = {
        { { "DO=INSERTONLY", "BULK=25" }, "BATCH: records 126 to 150", 1, false },
        { { "DO=UPDATE&INSERT" }, "INSERTING: ", 130, false },
        { { "DO=INSERTONLY", "BULK=25", "ALLORNOTHING=Y" }, "BATCH: records 126 to 150", 1, true },
        { { "DO=UPDATE&INSERT", "ALLORNOTHING=Y" }, "INSERTING: ", 130, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings.front() + (c.again ? " ALLORNOTHING" : "") + " " + c.trigger);
        server.query(QStringLiteral("TRUNCATE rr.t"));
        prepareStreamed(server.port(), c.settings, 50);
        at(c.trigger, c.count, [this] {
            server.stop();
            ASSERT_TRUE(server.start());
        });
        run->workflow.UpdateSQLTable();
        expectWhole("300 written (0 updated, 300 inserted)");
        EXPECT_EQ(countPrefix(run->ui.log, "ROLLBACK: the connection was lost; the run is sent again"),
            c.again ? 1u : 0u);
    }
}

// The answer of a statement or a COMMIT is lost after the server carried it out. Under INSERTONLY
// the record's key is looked up on the next connection: found, the write counts as done and is not
// sent again; under UPDATE&INSERT it is sent again, which leaves the rows as they were, and the
// rows it wrote count as updated.
TEST_F(RunReconnect, LostAnswerIsCheckedBeforeAnythingIsSentAgain)
{
    struct Case {
        std::vector<std::string> settings;
        std::string statement; // the beginning of the statement whose answer is lost
        int count;
        std::string written;
        std::string check;
    } cases[] = {
        { { "DO=INSERTONLY" }, "INSERT", 100, "300 written (0 updated, 300 inserted)",
            "CHECK: record 100: the connection was lost before its statement was answered; the key K0100 is "
            "in "
            "the table: written" },
        { { "DO=INSERTONLY", "BULK=50" }, "COMMIT", 3, "300 written (0 updated, 300 inserted)",
            "CHECK: records 101 to 150: the connection was lost before their COMMIT was answered; the key "
            "K0101 is in the table: written" },
        { { "DO=INSERTONLY", "BULK=50", "ALLORNOTHING=Y" }, "COMMIT", 1,
            "300 written (0 updated, 300 inserted)",
            "CHECK: records 1 to 300: the connection was lost before their COMMIT was answered; the key "
            "K0001 "
            "is in the table: written" },
        { { "DO=UPDATE&INSERT" }, "INSERT", 100, "300 written (1 updated, 299 inserted)",
            "CHECK: record 100: the connection was lost before its statement was answered; sent again" },
        { { "DO=UPDATE&INSERT", "BULK=50" }, "COMMIT", 3, "300 written (50 updated, 250 inserted)",
            "CHECK: records 101 to 150: the connection was lost before their COMMIT was answered; sent "
            "again" },
        { { "DO=UPDATE&INSERT", "ALLORNOTHING=Y" }, "COMMIT", 1, "300 written (300 updated, 0 inserted)",
            "CHECK: records 1 to 300: the connection was lost before their COMMIT was answered; sent again" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings.back() + " " + c.statement);
        server.query(QStringLiteral("TRUNCATE rr.t"));
        FaultProxy proxy(server.port());
        ASSERT_NE(proxy.port(), 0);
        prepare(proxy.port(), c.settings);
        proxy.dropAnswerOf(c.statement, c.count);
        run->workflow.UpdateSQLTable();
        EXPECT_EQ(proxy.dropped(), 1);
        acted = proxy.dropped();
        expectWhole(c.written);
        EXPECT_EQ(countPrefix(run->ui.log, c.check), 1u) << c.check;
    }
}

// A table without a unique key on the record's key cannot tell whether an INSERT landed: the batch
// is sent again and the log warns that it may be in the table twice, as it is here.
TEST_F(RunReconnect, KeylessTableMayTakeABatchTwice)
{
    FaultProxy proxy(server.port());
    prepare(proxy.port(), { "DO=INSERTONLY", "BULK=50" }, "keyless");
    proxy.dropAnswerOf("COMMIT", 3);
    run->workflow.UpdateSQLTable();
    EXPECT_EQ(proxy.dropped(), 1);
    EXPECT_EQ(
        countPrefix(run->ui.log,
            "CHECK: records 101 to 150: the connection was lost before their COMMIT was answered, and the "
            "table has no unique key on k to find them by: sent again, they may be in the table twice"),
        1u);
    EXPECT_EQ(
        server.query(QStringLiteral("SELECT COUNT(*), COUNT(DISTINCT k) FROM rr.keyless")), "350\t300\n");
    EXPECT_TRUE(
        summary().starts_with("SUMMARY: 300 records: 300 written (0 updated, 300 inserted), 0 not written"))
        << summary();
    EXPECT_EQ(run->workflow.failedStatements(), 0);
}

// A connection lost again and again before another record settles is one outage: the run pauses
// between its reconnections as between failed attempts, and gives up once SQLRECONNECTTIMEOUT is
// spent. The batch whose outcome stays unknown goes to the rejected records as such.
TEST_F(RunReconnect, LostAgainAndAgainEndsWithinTheBound)
{
    FaultProxy proxy(server.port());
    prepare(proxy.port(), { "DO=UPDATE&INSERT", "BULK=50", "SQLRECONNECTTIMEOUT=4" });
    proxy.dropEveryAnswerOf("COMMIT", 3);
    int pauses = 0;
    run->workflow.setReconnectPause([&](std::chrono::milliseconds) { return ++pauses < 100; });
    run->workflow.UpdateSQLTable();
    const RecordingUi& ui = run->ui;
    // Lost four times: reconnected at once, then after 1 s and 2 s; the next pause, 4 s, would pass
    // the bound.
    EXPECT_EQ(pauses, 2);
    EXPECT_EQ(proxy.dropped(), 4);
    EXPECT_EQ(run->workflow.counters().reconnections.load(), 3u);
    EXPECT_EQ(
        countPrefix(ui.log,
            "CONNECTION: Lost again before another record was written; the run gives up: it may wait 4 s "
            "for its server (SQLRECONNECTTIMEOUT)"),
        1u);
    EXPECT_TRUE(
        summary().starts_with("SUMMARY: 300 records: 100 written (0 updated, 100 inserted), 200 not written"))
        << summary();
    ASSERT_EQ(ui.rejected.size(), 200u);
    EXPECT_NE(ui.rejected.front().find("outcome unknown: the connection was lost before the server answered"),
        std::string::npos)
        << ui.rejected.front();
    EXPECT_NE(ui.rejected.back().find("not sent: the run gave up waiting for the server"), std::string::npos)
        << ui.rejected.back();
    EXPECT_GT(run->workflow.failedStatements(), 0);
}

// A server that does not come back within SQLRECONNECTTIMEOUT: the run gives up, the records not
// written go to the rejected records, and it counts as failed. A stop while the run waits ends it
// at once, as a stopped run.
TEST_F(RunReconnect, GivesUpOrStopsWhileTheServerIsAway)
{
    struct Case {
        bool stop;
        std::string end;
    } cases[] = {
        { false, "the run gives up: it may wait 4 s for its server (SQLRECONNECTTIMEOUT)" },
        { true, "CONNECTION: The run was stopped while it waited for the server" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stop ? "stopped" : "given up");
        server.query(QStringLiteral("TRUNCATE rr.t"));
        prepare(server.port(), { "DO=UPDATE&INSERT", "SQLRECONNECTTIMEOUT=4" });
        RecordingUi& ui = run->ui;
        Workflow& workflow = run->workflow;
        int pauses = 0;
        // Attempts 1 s and 2 s apart fit in 4 s; the third attempt's failure ends the run.
        workflow.setReconnectPause([&](std::chrono::milliseconds) {
            ++pauses;
            ui.stop = c.stop;
            return !c.stop;
        });
        at("INSERTING: ", 100, [this] { server.stop(); });
        workflow.UpdateSQLTable();
        EXPECT_EQ(acted, 1);
        EXPECT_EQ(pauses, c.stop ? 1 : 2);
        EXPECT_EQ(countPrefix(ui.log, "CONNECTION: Attempt "), c.stop ? 1u : 3u);
        const bool ended = std::any_of(ui.log.begin(), ui.log.end(),
            [&](const std::string& line) { return line.find(c.end) != std::string::npos; });
        EXPECT_TRUE(ended) << c.end;
        EXPECT_EQ(ui.rejected.size(), 200u);
        EXPECT_TRUE(
            summary().starts_with("SUMMARY: 300 records: 100 written (0 updated, 100 inserted), 200 not "
                                  "written"))
            << summary();
        EXPECT_NE(summary().find("the connection was lost after record 100"), std::string::npos) << summary();
        EXPECT_GT(workflow.failedStatements(), 0);
        EXPECT_EQ(workflow.wasStopped(), c.stop);
        EXPECT_EQ(workflow.counters().reconnections.load(), 0u);
        ASSERT_TRUE(server.start());
        EXPECT_EQ(server.query(QStringLiteral("SELECT COUNT(*) FROM rr.t")), "100\n");
    }
}

// A streamed run that gives up waiting for its server sends nothing more: the records of the
// chunks after the one in hand go to the rejected records as not sent, and no further attempt to
// connect is made for them, so that the run ends within SQLRECONNECTTIMEOUT and one attempt.
TEST_F(RunReconnect, AStreamedRunThatGivesUpSendsNothingMore)
{
    for (const std::string bulk : { "", "BULK=25" }) {
        SCOPED_TRACE(bulk);
        server.query(QStringLiteral("TRUNCATE rr.t"));
        std::vector<std::string> settings { "DO=UPDATE&INSERT", "SQLRECONNECTTIMEOUT=4" };
        if (!bulk.empty())
            settings.push_back(bulk);
        prepareStreamed(server.port(), settings, 50);
        RecordingUi& ui = run->ui;
        int pauses = 0;
        run->workflow.setReconnectPause([&](std::chrono::milliseconds) {
            ++pauses;
            return true;
        });
        at(bulk.empty() ? "INSERTING: " : "BATCH: records 76 to 100", bulk.empty() ? 100 : 1,
            [this] { server.stop(); });
        run->workflow.UpdateSQLTable();
        EXPECT_EQ(acted, 1);
        // One outage: attempts 1 s and 2 s apart; the third attempt's failure ends the run.
        EXPECT_EQ(pauses, 2);
        EXPECT_EQ(countPrefix(ui.log, "CONNECTION: Attempt "), 3u);
        EXPECT_EQ(countPrefix(ui.log, "CONNECTION: Lost after record "), 1u);
        EXPECT_EQ(
            std::count_if(ui.log.begin(), ui.log.end(),
                [](const std::string& line) { return line.find("the run gives up") != std::string::npos; }),
            1);
        EXPECT_TRUE(summary().starts_with(
            "SUMMARY: 300 records: 100 written (0 updated, 100 inserted), 200 not written"))
            << summary();
        ASSERT_EQ(ui.rejected.size(), 200u);
        // The chunks after the one in hand were never sent: nothing of their outcome is unknown.
        for (size_t i = 50; i < ui.rejected.size(); ++i) {
            const std::string& record = ui.rejected[i];
            EXPECT_NE(
                record.find("record " + std::to_string(101 + i) + ", key [" + key(static_cast<int>(101 + i))
                    + "]: error 2006: not sent: the run gave up waiting for the server"),
                std::string::npos)
                << record;
        }
        EXPECT_EQ(run->workflow.counters().reconnections.load(), 0u);
        ASSERT_TRUE(server.start());
        EXPECT_EQ(server.query(QStringLiteral("SELECT COUNT(*) FROM rr.t")), "100\n");
    }
}

} // namespace
