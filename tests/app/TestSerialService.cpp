#include "app/Workflow.h"
#include "metrics/ServiceCounters.h"
#include "support/PrivateServer.h"
#include "support/PseudoTerminal.h"
#include "support/RecordingUi.h"
#include "support/SteadyClocks.h"
#include "support/TestServer.h"

#include <QDir>
#include <QTemporaryDir>
#include <algorithm>
#include <gtest/gtest.h>

namespace {

size_t countPrefix(const std::vector<std::string>& log, const std::string& prefix)
{
    return std::count_if(
        log.begin(), log.end(), [&](const std::string& line) { return line.rfind(prefix, 0) == 0; });
}

// The serial service (/AUTOCONNECT) on a pseudo-terminal, writing into table t of a private
// server that the test stops and starts again, record by record or in batches (the parameter's
// SETUP lines). Every attempt to reconnect is due at once: the steady clock leaps.
class SerialService : public testing::TestWithParam<std::string> {
protected:
    static void SetUpTestSuite() { ensureCoreApplication(); }

    void SetUp() override
    {
        if (!TestDatabase::available())
            GTEST_SKIP() << "PLINTH_TEST_DB_HOST is not set: the server's programs may be missing";
        ASSERT_TRUE(server.ready()) << server.problem();
        server.query(QStringLiteral(
            "CREATE DATABASE svc; CREATE TABLE svc.t (k VARCHAR(10) PRIMARY KEY, v VARCHAR(20))"));
        home = std::make_unique<dbtest::OptionFileHome>(
            "[plinth]\nport=" + std::to_string(server.port()) + "\n");
        ASSERT_TRUE(device.isValid());
        qputenv("PLINTH_COM1", device.slaveName().toLocal8Bit());
        QFile ini(dir.filePath(QStringLiteral("service.ini")));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[SETUP]\nMODE=COM1\nSQLHOST=127.0.0.1\nSQLUSER=plinth\nSQLPW="
            + qgetenv("PLINTH_TEST_DB_PASSWORD") + "\nSQLDB=svc\n" + QByteArray::fromStdString(GetParam())
            + "REJECTFILE=" + QFile::encodeName(dir.filePath(QStringLiteral("rejects.sql")))
            + "\n[PRIMARY]\nSTARTCHAR=1\nENDCHAR=5\nFIELDTYPE=String\nFIELDNAME=k\nTABLE=t\n"
              "[FIELD1]\nSTARTCHAR=7\nENDCHAR=26\nFIELDTYPE=String\nFIELDNAME=v\nUPDATE=Y\nINSERT=Y\n");
        ini.close();
        ui.fields[Field::IniFileName] = ini.fileName();
        workflow.setSteadyClock(leapingSteadyClock());
        workflow.FormShow({ QStringLiteral("/AUTOCONNECT") });
        ASSERT_EQ(workflow.state(), WorkflowState::DatabaseSelected)
            << (ui.messages.empty() ? "" : ui.messages[0]);
    }
    void TearDown() override { qunsetenv("PLINTH_COM1"); }

    // Sends lines and ticks until the service has logged each.
    void sendLines(const std::vector<std::string>& lines)
    {
        const size_t seen = countPrefix(ui.log, "COM ATTN: ");
        for (const std::string& line : lines)
            ASSERT_TRUE(device.send(QByteArray::fromStdString(line + "\r\n")));
        ASSERT_TRUE(tickUntil([this] { workflow.Timer1Timer(); },
            [&] { return countPrefix(ui.log, "COM ATTN: ") == seen + lines.size(); }));
    }

    std::string table() { return server.query(QStringLiteral("SELECT k, v FROM svc.t ORDER BY k")); }

    std::string rejects()
    {
        QFile file(dir.filePath(QStringLiteral("rejects.sql")));
        return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
    }

    PrivateServer server;
    std::unique_ptr<dbtest::OptionFileHome> home;
    PseudoTerminal device;
    QTemporaryDir dir;
    RecordingUi ui;
    Workflow workflow { ui };
};

} // namespace

// The server goes away and comes back while lines arrive: every line lands, in order, once,
// and nothing goes to the reject file.
TEST_P(SerialService, OutlivesARestartOfTheServer)
{
    sendLines({ "K0001 one", "K0002 two" });
    EXPECT_EQ(table(), "K0001\tone\nK0002\ttwo\n");

    server.stop();
    sendLines({ "K0003 three", "K0002 deux" });
    EXPECT_TRUE(workflow.isWaitingForServer());
    // Each tick tries again, and logs each attempt once.
    for (int tick = 0; tick < 3; ++tick)
        workflow.Timer1Timer();
    EXPECT_GE(countPrefix(ui.log, "CONNECTION: Attempt "), 3u);
    EXPECT_EQ(countPrefix(ui.log, "CONNECTION: Lost after record 2"), 1u);

    ASSERT_TRUE(server.start());
    ASSERT_TRUE(
        tickUntil([this] { workflow.Timer1Timer(); }, [this] { return !workflow.isWaitingForServer(); }));
    sendLines({ "K0004 four" });
    EXPECT_EQ(table(), "K0001\tone\nK0002\tdeux\nK0003\tthree\nK0004\tfour\n");
    EXPECT_EQ(countPrefix(ui.log, "CONNECTION: Reconnected to: plinth@127.0.0.1:3306"), 1u);
    // The outage is told at warning priority (the failed attempts: the first five, then one in
    // sixty), the first success after it as a notice.
    for (size_t i = 0; i < ui.log.size(); ++i) {
        const std::string& line = ui.log[i];
        if (line.starts_with("CONNECTION: Lost after record ")) {
            EXPECT_EQ(ui.logKinds[i], LogKind::Warning) << line;
        }
        if (line.starts_with("CONNECTION: Attempt ")) {
            const int attempt = std::stoi(line.substr(std::string("CONNECTION: Attempt ").size()));
            EXPECT_EQ(ui.logKinds[i], attempt <= 5 || attempt % 60 == 0 ? LogKind::Warning : LogKind::Plain)
                << line;
        }
        if (line.starts_with("CONNECTION: Reconnected to: ")) {
            EXPECT_EQ(ui.logKinds[i], LogKind::Notice) << line;
        }
    }
    EXPECT_EQ(rejects(), "");
    // In batches the lines went as batches, the two that waited as one.
    const size_t batches
        = countPrefix(ui.log, "BATCH: records 3 to 4: 1 statement, Result: 0|1 inserted, 1 updated");
    EXPECT_EQ(batches, GetParam().empty() ? 0u : 1u);
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_TRUE(ui.errors.empty());
}

// While the server is away at most the limit of records wait; the oldest beyond it go to the
// reject file, never silently away; and when the service stops, so do the ones still waiting.
TEST_P(SerialService, WaitingRecordsAreBoundedAndKeptInTheRejectFile)
{
    workflow.setMaxWaitingRecords(2);
    server.stop();
    sendLines({ "K0001 one", "K0002 two", "K0003 three", "K0004 four" });
    EXPECT_TRUE(workflow.isWaitingForServer());
    std::string text = rejects();
    EXPECT_NE(text.find("record 1, key [K0001]: error 2006: "), std::string::npos) << text;
    EXPECT_NE(text.find("record 2, key [K0002]: error 2006: not sent: the server is away and 2 records wait"),
        std::string::npos)
        << text;
    EXPECT_EQ(text.find("K0003"), std::string::npos);

    workflow.rejectUnsentRecords();
    text = rejects();
    EXPECT_NE(
        text.find("record 3, key [K0003]: error 2006: not sent: the service stopped"), std::string::npos)
        << text;
    EXPECT_NE(text.find("record 4, key [K0004]"), std::string::npos);
    EXPECT_NE(text.find("INSERT INTO t\r\n(k,v)\r\nVALUES ('K0004','four')"), std::string::npos) << text;
}

// A stop while the reject file cannot be written loses nothing: each waiting record goes to the
// front end (standard error) instead, the failure is told once, and each record is logged with
// its reason and counted in the last summary as not written.
TEST_P(SerialService, RecordsTheRejectFileCannotTakeGoToStandardError)
{
    server.stop();
    sendLines({ "K0001 one", "K0002 two" });
    ASSERT_TRUE(workflow.isWaitingForServer());
    // A directory where the file was: it cannot be opened any more.
    ASSERT_TRUE(QFile::remove(dir.filePath(QStringLiteral("rejects.sql"))));
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("rejects.sql/taken"))));

    workflow.rejectUnsentRecords();
    ASSERT_EQ(ui.errors.size(), 1u);
    EXPECT_TRUE(ui.errors[0].starts_with("Cannot open the reject file ")) << ui.errors[0];
    ASSERT_EQ(ui.rejected.size(), 2u);
    EXPECT_NE(ui.rejected[0].find("VALUES ('K0001','one')"), std::string::npos) << ui.rejected[0];
    EXPECT_NE(ui.rejected[1].find("VALUES ('K0002','two')"), std::string::npos) << ui.rejected[1];
    for (const char* key : { "1 (K0001)", "2 (K0002)" })
        EXPECT_EQ(countPrefix(ui.log,
                      std::string("REJECTED: Record ") + key
                          + ": ERROR 2006: not sent: the service stopped while the server was away"),
            1u);
    ASSERT_FALSE(ui.outcomes.empty());
    EXPECT_EQ(ui.outcomes.back().notWritten, 2);
    EXPECT_NE(ui.summaries.back().find("2 records: 0 written (0 updated, 0 inserted), 2 not written"),
        std::string::npos)
        << ui.summaries.back();
    EXPECT_EQ(workflow.serviceSummary().notWritten, 2);
}

// A reject file that cannot take a record (a read-only file system, a directory in its place)
// does not stall the service: each such record goes to standard error once and is counted, the
// lines after it are written, the failure is told once, and the counters say that the file is
// failing until it takes a record again.
TEST_P(SerialService, ARejectFileThatFailsDoesNotStallTheService)
{
    server.query(QStringLiteral("ALTER TABLE svc.t ADD CONSTRAINT no_bad CHECK (v <> 'bad')"));
    QFile::remove(dir.filePath(QStringLiteral("rejects.sql")));
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("rejects.sql/taken"))));
    sendLines({ "K0001 bad", "K0002 two" });
    sendLines({ "K0003 bad", "K0004 four" });
    EXPECT_EQ(table(), "K0002\ttwo\nK0004\tfour\n");
    ASSERT_EQ(ui.rejected.size(), 2u);
    EXPECT_NE(ui.rejected[0].find("'K0001','bad'"), std::string::npos) << ui.rejected[0];
    EXPECT_NE(ui.rejected[1].find("'K0003','bad'"), std::string::npos) << ui.rejected[1];
    ASSERT_EQ(ui.errors.size(), 1u);
    EXPECT_TRUE(ui.errors[0].starts_with("Cannot open the reject file ")) << ui.errors[0];
    EXPECT_NE(
        ui.errors[0].find("the records it cannot take go to standard error instead"), std::string::npos);
    EXPECT_EQ(workflow.counters().rejectFileFailures, 2u);
    EXPECT_EQ(workflow.counters().recordsRejected, 2u);
    EXPECT_TRUE(workflow.counters().rejectFileFailing);
    EXPECT_NE(
        serviceMetricsPage(workflow.counters()).find("\nplinth_reject_file_failing 1\n"), std::string::npos);
    EXPECT_TRUE(workflow.leftRecordsUnkept());
    EXPECT_EQ(workflow.serviceSummary().notWritten, 2);

    // The file works again: the next failed record goes there, and the counters say so.
    ASSERT_TRUE(QDir(dir.filePath(QStringLiteral("rejects.sql"))).removeRecursively());
    sendLines({ "K0005 bad" });
    EXPECT_NE(rejects().find("'K0005','bad'"), std::string::npos);
    EXPECT_EQ(ui.rejected.size(), 2u);
    EXPECT_FALSE(workflow.counters().rejectFileFailing);
    EXPECT_NE(
        serviceMetricsPage(workflow.counters()).find("\nplinth_reject_file_failing 0\n"), std::string::npos);
    EXPECT_EQ(workflow.counters().rejectFileFailures, 2u);
}

// Each line that arrives on its own is one upload of one record: in batches it costs what it
// costs record by record (its UPDATE, then its INSERT), and the table's catalogue is read once
// for the connection, not once per upload.
TEST_P(SerialService, SingleLineUploadsSendWhatRecordByRecordSends)
{
    server.query(QStringLiteral("SET GLOBAL log_output = 'TABLE'; SET GLOBAL general_log = 1"));
    constexpr int kLines = 6;
    for (int line = 1; line <= kLines; ++line)
        sendLines({ "K000" + std::to_string(line) + " v" });
    server.query(QStringLiteral("SET GLOBAL general_log = 0"));
    const std::string statements = server.query(QStringLiteral(
        "SELECT argument FROM mysql.general_log WHERE command_type = 'Query' AND user_host LIKE 'plinth[%'"));
    std::vector<std::string> sent;
    for (size_t at = 0, end; at < statements.size(); at = end + 1) {
        end = statements.find('\n', at);
        sent.push_back(statements.substr(at, end - at));
    }
    const auto count = [&](const std::string& prefix) { return countPrefix(sent, prefix); };
    EXPECT_EQ(count("update "), size_t(kLines)) << statements;
    EXPECT_EQ(count("INSERT "), size_t(kLines)) << statements;
    const size_t catalogueReads = count("SELECT");
    // The table's engine, unique keys, columns and triggers, once.
    EXPECT_EQ(catalogueReads, GetParam().empty() ? 0u : 4u) << statements;
    EXPECT_EQ(sent.size(), 2 * kLines + catalogueReads) << statements;
    EXPECT_EQ(countPrefix(ui.log, "BULK: "), GetParam().empty() ? 0u : 1u);
    EXPECT_EQ(server.query(QStringLiteral("SELECT COUNT(*) FROM svc.t")), std::to_string(kLines) + "\n");
}

// Records that waited for the server go together once it is back; one of them fails, and the
// others still land while the failing one goes to the reject file.
TEST_P(SerialService, AFailingRecordAmongThoseThatWaitedIsRejectedAlone)
{
    sendLines({ "K0001 one" });
    server.query(QStringLiteral("ALTER TABLE svc.t ADD CONSTRAINT no_bad CHECK (v <> 'bad')"));
    server.stop();
    sendLines({ "K0002 two", "K0003 bad", "K0001 uno" });
    EXPECT_TRUE(workflow.isWaitingForServer());
    ASSERT_TRUE(server.start());
    ASSERT_TRUE(
        tickUntil([this] { workflow.Timer1Timer(); }, [this] { return !workflow.isWaitingForServer(); }));
    EXPECT_EQ(table(), "K0001\tuno\nK0002\ttwo\n");
    const std::string text = rejects();
    EXPECT_NE(text.find("record 3, key [K0003]: error 4025: "), std::string::npos) << text;
    EXPECT_EQ(text.find("K0002"), std::string::npos) << text;
    EXPECT_EQ(countPrefix(ui.log, "BATCH: records 2 to 4: ERROR 4025"), GetParam().empty() ? 0u : 1u);
    // The catalogue was read on the new connection, not met first by the lost one.
    EXPECT_EQ(countPrefix(ui.log, "BULK: records are written one by one"), 0u);
}

INSTANTIATE_TEST_SUITE_P(RecordByRecordAndInBatches, SerialService, testing::Values("", "BULK=100\n"),
    [](const testing::TestParamInfo<std::string>& info) { return info.param.empty() ? "OneByOne" : "Bulk"; });
