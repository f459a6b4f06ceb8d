#include "support/HttpGet.h"
#include "support/MeteredService.h"
#include "support/TestServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// A real Prometheus server scrapes a running serial service, and what it stored, asked through
// its HTTP API, agrees with the table.

namespace {

quint16 freeLoopbackPort()
{
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(probe);
    return ntohs(address.sin_port);
}

// Prometheus on a free port of 127.0.0.1 with a storage of its own, scraping one target every
// second and evaluating the example alerting rules.
class PrometheusServer final {
public:
    PrometheusServer(const QTemporaryDir& dir, quint16 target)
        : m_port(freeLoopbackPort())
    {
        const QString config = dir.filePath(QStringLiteral("prometheus.yml"));
        QFile file(config);
        file.open(QIODevice::WriteOnly);
        file.write("global:\n  scrape_interval: 1s\n  evaluation_interval: 1s\n"
                   "rule_files:\n  - " PLINTH_EXAMPLES "/plinth-alerts.yml\n"
                   "scrape_configs:\n  - job_name: plinth\n    static_configs:\n      - targets: ['127.0.0.1:"
            + QByteArray::number(target) + "']\n");
        file.close();
        m_log = dir.filePath(QStringLiteral("prometheus.log"));
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.setStandardOutputFile(m_log);
        m_process.start(QStringLiteral(PLINTH_PROMETHEUS),
            { QStringLiteral("--config.file=") + config,
                QStringLiteral("--storage.tsdb.path=") + dir.filePath(QStringLiteral("data")),
                QStringLiteral("--web.listen-address=127.0.0.1:%1").arg(m_port) });
    }
    ~PrometheusServer()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(kGiveUpMilliseconds))
            m_process.kill();
        m_process.waitForFinished();
    }
    PrometheusServer(const PrometheusServer&) = delete;
    PrometheusServer& operator=(const PrometheusServer&) = delete;

    bool ready()
    {
        return m_process.waitForStarted(kGiveUpMilliseconds)
            && waitFor([&] { return httpGet(m_port, "/-/ready").status == 200; });
    }
    // What it logged so far.
    std::string output() const
    {
        QFile log(m_log);
        return log.open(QIODevice::ReadOnly) ? log.readAll().toStdString() : std::string();
    }

    // The API's answer to an instant query, parsed; null when there is none.
    QJsonObject api(const std::string& target) const
    {
        const HttpAnswer answer = httpGet(m_port, target);
        return QJsonDocument::fromJson(QByteArray::fromStdString(answer.body)).object();
    }
    // The value of an instant query that gives one sample; nullopt while it gives none.
    std::optional<double> value(const std::string& query) const
    {
        const QJsonArray result = api(
            "/api/v1/query?query=" + QUrl::toPercentEncoding(QString::fromStdString(query)).toStdString())
                                      .value(QStringLiteral("data"))
                                      .toObject()
                                      .value(QStringLiteral("result"))
                                      .toArray();
        if (result.size() != 1)
            return std::nullopt;
        return result[0].toObject().value(QStringLiteral("value")).toArray().at(1).toString().toDouble();
    }

private:
    quint16 m_port;
    QString m_log;
    QProcess m_process;
};

} // namespace

TEST(PrometheusScrape, WhatPrometheusStoredAgreesWithTheTable)
{
    ensureCoreApplication();
    ASSERT_STRNE(PLINTH_PROMETHEUS, "") << "prometheus is not installed: scripts/install-deps.sh test";
    if (!TestDatabase::available())
        GTEST_SKIP() << "PLINTH_TEST_DB_HOST is not set: the server's programs may be missing";
    QTemporaryDir dir;
    RestartableTable table;
    ASSERT_TRUE(table.ready()) << table.server.problem();
    MeteredService service(table.writeConfig(dir.path()));
    const quint16 target = service.metricsPort();
    ASSERT_NE(target, 0) << service.out;
    PrometheusServer prometheus(dir, target);
    ASSERT_TRUE(prometheus.ready()) << prometheus.output();

    // While the server is away the records wait, and Prometheus sees it.
    bool seenWaiting = false;
    feedFailuresAndARestart(service, table, [&] {
        seenWaiting = waitFor([&] {
            return prometheus.value("plinth_records_waiting") == 2.0
                && prometheus.value("plinth_connected") == 0.0;
        });
    });
    EXPECT_TRUE(seenWaiting) << prometheus.output();
    if (testing::Test::HasFatalFailure())
        return;

    // Once a scrape after the last line is stored, every counter in it is final.
    ASSERT_TRUE(waitFor([&] { return prometheus.value("plinth_records_failed_total") == 2.0; }))
        << prometheus.output();
    EXPECT_EQ(prometheus.value("up{job=\"plinth\"}"), 1.0);
    EXPECT_EQ(table.keys(), "K0001\nK0002\nK0003\nK0004\nK0005\n");
    EXPECT_EQ(prometheus.value("sum(plinth_records_written_total{result!=\"unchanged\"})"), 5.0);
    EXPECT_EQ(prometheus.value("plinth_statements_total - plinth_statements_failed_total"), 5.0);
    EXPECT_EQ(prometheus.value("plinth_reconnections_total"), 1.0);
    EXPECT_EQ(prometheus.value("plinth_records_waiting"), 0.0);
    EXPECT_EQ(prometheus.value("plinth_connected"), 1.0);
    EXPECT_EQ(prometheus.value("count(plinth_build_info{version=\"" PLINTH_VERSION "\"})"), 1.0);

    // The example alerting rules load into a real server and evaluate.
    const QJsonArray groups = prometheus.api("/api/v1/rules")
                                  .value(QStringLiteral("data"))
                                  .toObject()
                                  .value(QStringLiteral("groups"))
                                  .toArray();
    ASSERT_EQ(groups.size(), 1);
    const QJsonArray rules = groups[0].toObject().value(QStringLiteral("rules")).toArray();
    EXPECT_EQ(rules.size(), 6);
    for (const QJsonValue& rule : rules)
        EXPECT_EQ(rule.toObject().value(QStringLiteral("health")).toString(), QStringLiteral("ok"))
            << rule.toObject().value(QStringLiteral("name")).toString().toStdString();

    EXPECT_EQ(service.stop(), 0);
}
