#pragma once

#include "support/HttpGet.h"
#include "support/PlinthProcess.h"
#include "support/PrivateServer.h"
#include "support/PseudoTerminal.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/resource.h>

// The serial service as a unit runs it (plinth --batch /AUTOCONNECT) on a pseudo-terminal
// (COM2), serving its metrics on the loopback address at a port it picks itself and names in
// its log.
class MeteredService final {
public:
    // A descriptorLimit other than 0 is the service's RLIMIT_NOFILE soft limit.
    MeteredService(const QString& ini, const QStringList& extra = { QStringLiteral("--metrics=127.0.0.1:0") },
        QProcessEnvironment environment = headlessEnvironment(), rlim_t descriptorLimit = 0)
    {
        environment.insert(QStringLiteral("PLINTH_COM2"), device.slaveName());
        process.setProcessEnvironment(environment);
        if (descriptorLimit != 0)
            process.setChildProcessModifier([descriptorLimit] {
                rlimit limit {};
                ::getrlimit(RLIMIT_NOFILE, &limit);
                limit.rlim_cur = descriptorLimit;
                ::setrlimit(RLIMIT_NOFILE, &limit);
            });
        process.start(plinthPath(),
            QStringList {
                QStringLiteral("--batch"), QStringLiteral("/AUTOCONNECT"), QStringLiteral("/I=") + ini }
                + extra);
    }
    ~MeteredService()
    {
        if (process.state() == QProcess::NotRunning)
            return;
        process.kill();
        process.waitForFinished();
    }
    MeteredService(const MeteredService&) = delete;
    MeteredService& operator=(const MeteredService&) = delete;

    // Reads standard output until it holds the text `count` times.
    bool waitForOutput(const std::string& text, size_t count = 1)
    {
        return waitFor([&] {
            if (occurrences(text) >= count)
                return true;
            process.waitForReadyRead(100);
            out += process.readAllStandardOutput().toStdString();
            return false;
        });
    }
    size_t occurrences(const std::string& text) const
    {
        size_t found = 0;
        for (size_t at = out.find(text); at != std::string::npos; at = out.find(text, at + text.size()))
            ++found;
        return found;
    }

    // The port of the log's "METRICS: Serving http://127.0.0.1:PORT/metrics"; 0 before it.
    quint16 metricsPort()
    {
        if (!waitForOutput("METRICS: Serving http://"))
            return 0;
        const QRegularExpressionMatch match
            = QRegularExpression(QStringLiteral("METRICS: Serving http://127\\.0\\.0\\.1:(\\d+)/metrics\n"))
                  .match(QString::fromStdString(out));
        return match.hasMatch() ? static_cast<quint16>(match.captured(1).toUInt()) : 0;
    }

    std::string scrape()
    {
        const HttpAnswer answer = httpGet(metricsPort(), "/metrics");
        return answer.status == 200 ? answer.body : std::string();
    }
    double sample(const std::string& name) { return sampleValue(scrape(), name).value_or(-1); }

    // A line from the device, once it is read.
    bool sendLine(const std::string& line)
    {
        const size_t seen = occurrences("COM ATTN: " + line + "\n");
        return device.write(QByteArray::fromStdString(line + "\r\n"))
            && waitForOutput("COM ATTN: " + line + "\n", seen + 1);
    }

    // SIGTERM; the exit status, or -1 when it did not end normally.
    int stop()
    {
        process.terminate();
        if (!process.waitForFinished(kGiveUpMilliseconds))
            return -1;
        out += process.readAllStandardOutput().toStdString();
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

    PseudoTerminal device;
    QProcess process;
    std::string out;
};

// A private server the test stops and starts again, with a table t (k a key of five characters,
// v a text of at most 20), and a service configuration that inserts each line "KEY VALUE" into
// it (INSERTONLY: a key sent twice fails the second time), rejected records into rejects.sql.
class RestartableTable final {
public:
    RestartableTable()
    {
        m_ready = server.ready()
            && server.query(QStringLiteral(
                   "CREATE DATABASE svc; CREATE TABLE svc.t (k VARCHAR(5) PRIMARY KEY, v VARCHAR(20)); "
                   "SELECT 'made'"))
                == "made\n";
    }
    bool ready() const { return m_ready; }

    QString writeConfig(const QString& directory) const
    {
        const QString path = directory + QStringLiteral("/svc.ini");
        QFile ini(path);
        ini.open(QIODevice::WriteOnly);
        ini.write("[SETUP]\nMODE=COM2\nSQLHOST=127.0.0.1:" + QByteArray::number(server.port())
            + "\nSQLUSER=plinth\nSQLPW=" + qgetenv("PLINTH_TEST_DB_PASSWORD")
            + "\nSQLDB=svc\nDO=INSERTONLY\nREJECTFILE="
            + QFile::encodeName(directory + QStringLiteral("/rejects.sql"))
            + "\n[PRIMARY]\nSTARTCHAR=1\nENDCHAR=5\nFIELDTYPE=String\nFIELDNAME=k\nTABLE=t\n"
              "[FIELD1]\nSTARTCHAR=7\nENDCHAR=26\nFIELDTYPE=String\nFIELDNAME=v\nUPDATE=Y\nINSERT=Y\n");
        return path;
    }

    std::string keys() { return server.query(QStringLiteral("SELECT k FROM svc.t ORDER BY k")); }

    PrivateServer server;

private:
    bool m_ready = false;
};

// Seven lines into the table, two of them keys it has already, and the server stopped and
// started again between them; while it is away two records wait for it, and whileAway runs.
// Afterwards the table holds K0001 to K0005 and every line has been handled.
inline void feedFailuresAndARestart(
    MeteredService& service, RestartableTable& table, const std::function<void()>& whileAway = {})
{
    ASSERT_TRUE(service.waitForOutput("DONE CONNECTION TO SQL SERVER:\n")) << service.out;
    for (const char* line : { "K0001 one", "K0002 two", "K0001 again" })
        ASSERT_TRUE(service.sendLine(line)) << service.out;
    ASSERT_TRUE(service.waitForOutput("ERROR 1062: ")) << service.out;

    table.server.stop();
    ASSERT_TRUE(service.sendLine("K0003 three")) << service.out;
    ASSERT_TRUE(service.waitForOutput("CONNECTION: Lost after record 3")) << service.out;
    ASSERT_TRUE(service.sendLine("K0004 four")) << service.out;
    // Both wait, and the service says so until it is connected again.
    EXPECT_TRUE(waitFor([&] { return service.sample("plinth_records_waiting") == 2; })) << service.scrape();
    EXPECT_EQ(service.sample("plinth_connected"), 0);
    if (whileAway)
        whileAway();

    ASSERT_TRUE(table.server.start());
    ASSERT_TRUE(service.waitForOutput("CONNECTION: Reconnected to: ")) << service.out;
    for (const char* line : { "K0005 five", "K0002 deux" })
        ASSERT_TRUE(service.sendLine(line)) << service.out;
    ASSERT_TRUE(service.waitForOutput("ERROR 1062: ", 2)) << service.out;
    ASSERT_TRUE(service.waitForOutput("SUMMARY: 7 records: ")) << service.out;
}
