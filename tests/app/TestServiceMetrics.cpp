#include "metrics/MetricsServer.h"
#include "support/FaultProxy.h"
#include "support/HttpConnection.h"
#include "support/HttpGet.h"
#include "support/MeteredService.h"
#include "support/PlinthProcess.h"
#include "support/Promtool.h"
#include "support/TestServer.h"

#include <QDateTime>
#include <QTcpServer>
#include <QTemporaryDir>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <sys/resource.h>
#include <sys/stat.h>

// The metrics of the serial service (--metrics) and of a run (--metrics-file), read from the
// real program as Prometheus and node_exporter read them.

namespace {

std::string readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
}

// A unit's umask (077), for the programs started while it lives.
class UnitUmask final {
public:
    UnitUmask()
        : m_previous(::umask(077))
    {
    }
    ~UnitUmask() { ::umask(m_previous); }
    UnitUmask(const UnitUmask&) = delete;
    UnitUmask& operator=(const UnitUmask&) = delete;

private:
    mode_t m_previous;
};

// What the endpoint's clients may add to the service's memory at most: the requests of its
// connections and their answers, a few hundred kilobytes, with room for what the reconnection and
// the lines take.
constexpr qint64 kMemoryGrowthBound = 8 << 20;

// The descriptors a process has open.
size_t openDescriptors(qint64 pid)
{
    std::error_code error;
    const std::filesystem::directory_iterator entries("/proc/" + std::to_string(pid) + "/fd", error);
    return error ? 0 : static_cast<size_t>(std::distance(entries, std::filesystem::directory_iterator()));
}

// The most memory a process has held resident, in bytes (VmHWM).
qint64 peakResidentBytes(qint64 pid)
{
    const std::string status = readFile(QStringLiteral("/proc/%1/status").arg(pid));
    const size_t at = status.find("VmHWM:");
    return at == std::string::npos ? -1 : std::stoll(status.substr(at + 6)) * 1024;
}

class ServiceMetrics : public testing::Test {
protected:
    static void SetUpTestSuite() { ensureCoreApplication(); }
    void SetUp() override
    {
        ASSERT_TRUE(QFileInfo(plinthPath()).isExecutable()) << plinthPath().toStdString();
        if (!TestDatabase::available())
            GTEST_SKIP() << "PLINTH_TEST_DB_HOST is not set: no private database server";
    }
    QTemporaryDir dir;
};

} // namespace

// After failed records and a server that went away and came back, the counters agree with the
// table: each record written is a statement sent that did not fail (one record, one INSERT),
// and the table holds exactly the records counted as written. What the endpoint serves passes
// promtool's check; at stop the endpoint goes away.
TEST_F(ServiceMetrics, CountersAgreeWithTheTableAfterFailuresAndARestart)
{
    RestartableTable table;
    ASSERT_TRUE(table.ready()) << table.server.problem();
    MeteredService service(table.writeConfig(dir.path()));
    feedFailuresAndARestart(service, table);
    if (HasFatalFailure())
        return;

    const std::string page = service.scrape();
    const PromtoolVerdict verdict = promtoolCheckMetrics(page);
    EXPECT_EQ(verdict.status, 0) << verdict.output << page;
    const auto value = [&](const std::string& name) { return sampleValue(page, name).value_or(-1); };
    EXPECT_EQ(table.keys(), "K0001\nK0002\nK0003\nK0004\nK0005\n");
    EXPECT_EQ(value("plinth_records_written_total{result=\"inserted\"}"), 5) << page;
    EXPECT_EQ(value("plinth_records_written_total{result=\"updated\"}"), 0);
    EXPECT_EQ(value("plinth_records_failed_total"), 2);
    EXPECT_EQ(value("plinth_statements_total") - value("plinth_statements_failed_total"), 5) << page;
    // The statement that found the server gone failed too, and was sent again.
    EXPECT_EQ(value("plinth_statements_failed_total"), 3) << page;
    EXPECT_EQ(value("plinth_records_rejected_total"), 2);
    EXPECT_EQ(value("plinth_serial_lines_total"), 7);
    EXPECT_EQ(value("plinth_records_read_total"), 7);
    EXPECT_EQ(value("plinth_reconnections_total"), 1);
    EXPECT_EQ(value("plinth_records_waiting"), 0);
    EXPECT_EQ(value("plinth_connected"), 1);
    EXPECT_EQ(
        value("plinth_server_info{server=\"127.0.0.1:" + std::to_string(table.server.port()) + "\"}"), 1)
        << page;
    const double now = static_cast<double>(QDateTime::currentSecsSinceEpoch());
    EXPECT_GT(value("plinth_last_record_written_timestamp_seconds"), now - 3600);
    EXPECT_LE(value("plinth_last_record_written_timestamp_seconds"), now + 1);

    const quint16 port = service.metricsPort();
    EXPECT_EQ(service.stop(), 0);
    QTcpSocket probe;
    probe.connectToHost(QHostAddress::LocalHost, port);
    EXPECT_FALSE(probe.waitForConnected(static_cast<int>(kGiveUpMilliseconds)));
}

// Hostile clients take what the endpoint allows and no more, while lines arrive and the server
// goes away and comes back: with the descriptors the service may open cut to 48, thousands of
// connections (each would hold one without a cap), a request that never ends, a 64 MB head and
// requests it does not serve leave the service its descriptors to reconnect with and its memory;
// every line lands, and once the connections go a scrape is answered with the counts.
TEST_F(ServiceMetrics, HostileClientsStarveNeitherTheServiceNorItsScrapes)
{
    constexpr rlim_t kServiceDescriptors = 48;
    const int cap = metricsConnectionCap(MetricsLimits().connections, kServiceDescriptors);
    // The test's own side of the connections.
    rlimit own {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &own), 0);
    const rlim_t wanted = std::min<rlim_t>(own.rlim_max, 3000);
    if (own.rlim_cur < wanted) {
        own.rlim_cur = wanted;
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &own), 0);
    }
    const int clients = static_cast<int>(std::min<rlim_t>(2000, wanted - 200));
    ASSERT_GT(clients, 4 * cap);

    RestartableTable table;
    ASSERT_TRUE(table.ready()) << table.server.problem();
    MeteredService service(table.writeConfig(dir.path()), { QStringLiteral("--metrics=127.0.0.1:0") },
        headlessEnvironment(), kServiceDescriptors);
    ASSERT_TRUE(service.waitForOutput("DONE CONNECTION TO SQL SERVER:\n")) << service.out;
    const quint16 port = service.metricsPort();
    ASSERT_NE(port, 0) << service.out;
    const qint64 pid = service.process.processId();
    ASSERT_EQ(service.scrape().empty(), false);
    const size_t descriptorsBefore = openDescriptors(pid);
    const qint64 memoryBefore = peakResidentBytes(pid);
    ASSERT_GT(descriptorsBefore, 0u);
    ASSERT_GT(memoryBefore, 0);

    std::vector<std::unique_ptr<HttpConnection>> hostile;
    size_t descriptorsUnderAttack = 0;
    const auto attack = [&] {
        // Methods it does not serve, and a HEAD: answered, the connection kept.
        HttpConnection post(port);
        ASSERT_TRUE(post.send("POST /metrics HTTP/1.1\r\nContent-Length: 4\r\n\r\nstop"));
        std::optional<RawAnswer> answer = post.answer();
        ASSERT_TRUE(answer) << post.received;
        EXPECT_EQ(answer->status, 405);
        EXPECT_EQ(answer->field("Allow"), "GET, HEAD");
        ASSERT_TRUE(post.send("HEAD /metrics HTTP/1.1\r\n\r\nDELETE /metrics HTTP/1.1\r\n\r\n"));
        answer = post.answer(true);
        ASSERT_TRUE(answer) << post.received;
        EXPECT_EQ(answer->status, 200);
        EXPECT_NE(answer->field("Content-Length").value_or("0"), "0");
        answer = post.answer();
        ASSERT_TRUE(answer) << post.received;
        EXPECT_EQ(answer->status, 405) << answer->head;

        // A 64 MB head is cut off long before its end.
        HttpConnection huge(port);
        ASSERT_TRUE(huge.send("GET /metrics HTTP/1.1\r\nX-Huge: "));
        EXPECT_FALSE(huge.send(std::string(64 << 20, 'x')));

        // A request that never ends, and thousands of connections that send nothing.
        hostile.push_back(std::make_unique<HttpConnection>(port));
        ASSERT_TRUE(hostile.back()->send("GET /metrics HTTP/1.1\r\nX-Slow: 1\r\n"));
        for (int i = 0; i < clients; ++i)
            hostile.push_back(std::make_unique<HttpConnection>(port, false));
        // Those past the cap are closed by the service, and its descriptors stay within it.
        EXPECT_TRUE(waitFor([&] {
            return std::count_if(hostile.begin(), hostile.end(), [](const auto& c) { return c->closed(); })
                >= clients + 1 - cap;
        }));
        descriptorsUnderAttack = openDescriptors(pid);
    };
    feedFailuresAndARestart(service, table, attack);
    if (HasFatalFailure())
        return;
    // A connection past the cap holds a descriptor for the moment of its refusal.
    EXPECT_LE(descriptorsUnderAttack, descriptorsBefore + cap + 1);
    EXPECT_EQ(table.keys(), "K0001\nK0002\nK0003\nK0004\nK0005\n");

    hostile.clear();
    EXPECT_TRUE(waitFor([&] { return service.sample("plinth_reconnections_total") == 1; }))
        << service.scrape();
    EXPECT_EQ(service.sample("plinth_serial_lines_total"), 7);
    EXPECT_EQ(service.sample("plinth_records_written_total{result=\"inserted\"}"), 5);
    EXPECT_EQ(service.sample("plinth_connected"), 1);
    // The sanitizers' allocator keeps what is freed for a while: its growth says nothing here.
    const qint64 growth = peakResidentBytes(pid) - memoryBefore;
    if (qEnvironmentVariableIsEmpty("PLINTH_SANITIZED")) {
        EXPECT_LE(growth, kMemoryGrowthBound) << growth;
    }
    EXPECT_EQ(service.stop(), 0);
}

// The service's thread waits for a table lock inside a statement; the scrape is answered all the
// same, while the lock is still held, and shows the line read and no statement yet. The address
// comes from the environment, as a unit's NAME.env gives it.
TEST_F(ServiceMetrics, AScrapeIsAnsweredWhileAStatementWaitsForATableLock)
{
    TestDatabase database;
    QProcessEnvironment environment = headlessEnvironment();
    environment.insert(QStringLiteral("PLINTH_METRICS"), QStringLiteral("127.0.0.1:0"));
    MeteredService service(writeExampleConfig(dir.path(), database.name,
                               { { QStringLiteral("MODE"), QStringLiteral("COM2") },
                                   { QStringLiteral("SQLTIMEOUT"), QStringLiteral("600") } }),
        {}, environment);
    ASSERT_TRUE(service.waitForOutput("DONE CONNECTION TO SQL SERVER:\n")) << service.out;
    ASSERT_NE(service.metricsPort(), 0) << service.out;
    database.run(QStringLiteral("LOCK TABLES stock WRITE"));
    const std::string line = QByteArray("E5002").leftJustified(28, ' ').toStdString() + "   43";
    ASSERT_TRUE(service.sendLine(line)) << service.out;
    const QString waiting = QStringLiteral("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE INFO "
                                           "LIKE '%E5002%' AND ID <> CONNECTION_ID()");
    ASSERT_TRUE(waitFor([&] { return database.run(waiting) == "1\n"; }));

    const HttpAnswer answer = httpGet(service.metricsPort(), "/metrics");
    const bool stillWaiting = database.run(waiting) == "1\n";
    database.run(QStringLiteral("UNLOCK TABLES"));
    EXPECT_TRUE(stillWaiting);
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(sampleValue(answer.body, "plinth_serial_lines_total"), 1) << answer.body;
    EXPECT_EQ(sampleValue(answer.body, "plinth_statements_total"), 0) << answer.body;

    // Once the lock is gone the UPDATE that matched no row and the INSERT are counted.
    EXPECT_TRUE(waitFor([&] { return service.sample("plinth_statements_total") == 2; })) << service.scrape();
    EXPECT_EQ(service.sample("plinth_records_written_total{result=\"inserted\"}"), 1);
    EXPECT_EQ(service.stop(), 0);
}

// A port that another program holds costs the metrics, with a warning, not the service.
TEST_F(ServiceMetrics, APortInUseIsAWarningAndTheServiceGoesOn)
{
    TestDatabase database;
    QTcpServer holder;
    ASSERT_TRUE(holder.listen(QHostAddress::LocalHost, 0));
    const std::string address = "127.0.0.1:" + std::to_string(holder.serverPort());
    MeteredService service(
        writeExampleConfig(dir.path(), database.name, { { QStringLiteral("MODE"), QStringLiteral("COM2") } }),
        { QStringLiteral("--metrics=") + QString::fromStdString(address) });
    ASSERT_TRUE(service.waitForOutput("DONE CONNECTION TO SQL SERVER:\n")) << service.out;
    ASSERT_TRUE(service.sendLine(QByteArray("E5003").leftJustified(28, ' ').toStdString() + "   44"));
    ASSERT_TRUE(waitFor([&] {
        return database.run(QStringLiteral("SELECT qty FROM stock WHERE item_no = 'E5003'")) == "44\n";
    }));
    EXPECT_EQ(service.stop(), 0);
    const std::string err = service.process.readAllStandardError().toStdString();
    EXPECT_NE(err.find("Plinth: the metrics cannot be served on " + address + ": "), std::string::npos)
        << err;
    EXPECT_NE(err.find("; the service goes on without them\n"), std::string::npos) << err;
    EXPECT_EQ(service.out.find("METRICS: Serving"), std::string::npos);
}

// Each run leaves its file for node_exporter under the unit's umask: how it ended, and when a run
// last succeeded, carried over runs that did not (an empty report is no success). The file is
// named by the option or, as a unit's NAME.env gives it, by the environment. A run whose server
// took a statement and lost its answer connects again, writes every record and counts the
// reconnection.
TEST_F(ServiceMetrics, EveryRunWritesItsOutcomeForTheTextfileCollector)
{
    TestDatabase database;
    const QString file = dir.filePath(QStringLiteral("plinth-stock.prom"));
    const QString empty = dir.filePath(QStringLiteral("empty.txt"));
    QFile(empty).open(QIODevice::WriteOnly);
    const UnitUmask unitUmask;
    struct Run {
        const char* name;
        QString report;
        bool fromEnvironment;
        bool stopped;
        int status;
        const char* outcome;
        double records;
        bool succeeded;
        bool answerLost = false;
    };
    const Run runs[] = {
        { "written", QStringLiteral(PLINTH_EXAMPLES "/stock.txt"), false, false, 0, "written", 6, true },
        { "answer lost", QStringLiteral(PLINTH_EXAMPLES "/stock.txt"), false, false, 0, "written", 6, true,
            true },
        { "report missing", dir.filePath(QStringLiteral("gone.txt")), true, false, 2, "failed", 0, false },
        { "empty report", empty, false, false, 0, "empty", 0, false },
        { "stopped", QStringLiteral(PLINTH_EXAMPLES "/stock.txt"), true, true, 1, "stopped", 6, false },
    };
    double lastSuccess = 0;
    for (const Run& run : runs) {
        SCOPED_TRACE(run.name);
        // The third record's UPDATE is carried out, and its answer lost on the way.
        std::optional<FaultProxy> proxy;
        std::map<QString, QString> changes { { QStringLiteral("TXTFILE"), run.report } };
        if (run.answerLost) {
            proxy.emplace(std::stoi(dbtest::env("PLINTH_TEST_DB_PORT")));
            proxy->dropAnswerOf("update", 3);
            changes[QStringLiteral("SQLHOST")] = QStringLiteral("127.0.0.1:%1").arg(proxy->port());
        }
        const QString ini = writeExampleConfig(dir.path(), database.name, changes);
        QProcessEnvironment environment = headlessEnvironment();
        QStringList arguments { QStringLiteral("--batch"), QStringLiteral("/AUTORUN"),
            QStringLiteral("/I=") + ini };
        if (run.fromEnvironment)
            environment.insert(QStringLiteral("PLINTH_METRICS_FILE"), file);
        else
            arguments << QStringLiteral("--metrics-file=") + file;
        if (run.stopped)
            database.run(QStringLiteral("LOCK TABLES stock WRITE"));
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(plinthPath(), arguments);
        std::string out;
        if (run.stopped) {
            const bool started = waitFor([&] {
                process.waitForReadyRead(100);
                out += process.readAllStandardOutput().toStdString();
                return out.find("UPDATE STARTED: ") != std::string::npos;
            });
            ::kill(static_cast<pid_t>(process.processId()), SIGINT);
            database.run(QStringLiteral("UNLOCK TABLES"));
            ASSERT_TRUE(started) << out;
        }
        ASSERT_TRUE(process.waitForFinished(kGiveUpMilliseconds));
        EXPECT_EQ(process.exitCode(), run.status) << process.readAllStandardError().toStdString();

        const std::string text = readFile(file);
        const PromtoolVerdict verdict = promtoolCheckMetrics(text);
        EXPECT_EQ(verdict.status, 0) << verdict.output << text;
        struct stat status { };
        ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, 0644u);
        const std::string config = "{config=\"" + ini.toStdString() + "\"";
        EXPECT_EQ(sampleValue(text, "plinth_run_outcome" + config + ",outcome=\"" + run.outcome + "\"}"), 1)
            << text;
        EXPECT_EQ(sampleValue(text, "plinth_run_records" + config + "}"), run.records) << text;
        const double ended = sampleValue(text, "plinth_run_end_timestamp_seconds" + config + "}").value_or(0);
        if (run.succeeded) {
            EXPECT_EQ(sampleValue(text, "plinth_run_records_written" + config + "}"), 6);
            lastSuccess = ended;
        }
        EXPECT_GT(lastSuccess, 0);
        EXPECT_EQ(sampleValue(text, "plinth_run_last_success_timestamp_seconds" + config + "}"), lastSuccess)
            << text;
        EXPECT_GE(sampleValue(text, "plinth_run_duration_seconds" + config + "}").value_or(-1), 0);
        EXPECT_EQ(sampleValue(text, "plinth_run_reconnections" + config + "}"), run.answerLost ? 1 : 0)
            << text;
        if (proxy) {
            EXPECT_EQ(proxy->dropped(), 1);
        }
    }
}
