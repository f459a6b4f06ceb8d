#pragma once

#include "support/WaitFor.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

// A MariaDB server of the test's own, on a free port of 127.0.0.1, that the test may stop and
// start again (the shared test server cannot be stopped under the tests that run beside it).
// It has the test server's user and password, so that the same login reaches it. `options` go
// to the server as they stand (its TLS certificate, say).
class PrivateServer final {
public:
    explicit PrivateServer(QStringList options = {})
        : m_options(std::move(options))
    {
        // Temporary tables in a directory of the server's own: a server that starts removes the
        // temporary tables it finds in its directory, also those of another server's bootstrap.
        QDir(m_dir.path()).mkdir(QStringLiteral("tmp"));
        QProcess install;
        install.setProcessChannelMode(QProcess::MergedChannels);
        install.start(tool({ "mariadb-install-db", "mysql_install_db" }),
            { QStringLiteral("--no-defaults"),
                QStringLiteral("--datadir=") + m_dir.filePath(QStringLiteral("data")), tmpdir(),
                QStringLiteral("--user=root"), QStringLiteral("--auth-root-authentication-method=normal") });
        if (!install.waitForFinished(kGiveUpMilliseconds) || install.exitCode() != 0) {
            m_problem = "mariadb-install-db failed: " + install.readAll().toStdString();
            return;
        }
        // The port is free when chosen, but another program may take it before the server binds
        // it: a server that does not start is given another.
        for (int attempt = 0; attempt < 3 && !m_started; ++attempt) {
            m_port = freePort();
            m_started = start();
        }
        if (!m_started) {
            QFile log(m_dir.filePath(QStringLiteral("error.log")));
            m_problem = "the server did not start: "
                + (log.open(QIODevice::ReadOnly) ? log.readAll().right(2000).toStdString() : std::string());
            return;
        }
        m_ready = sql(QStringLiteral("CREATE USER 'plinth'@'127.0.0.1' IDENTIFIED BY '%1'; "
                                     "GRANT ALL ON *.* TO 'plinth'@'127.0.0.1';")
                          .arg(qEnvironmentVariable("PLINTH_TEST_DB_PASSWORD")));
        if (!m_ready)
            m_problem = "the test user could not be made";
    }
    ~PrivateServer() { stop(); }
    PrivateServer(const PrivateServer&) = delete;
    PrivateServer& operator=(const PrivateServer&) = delete;

    bool ready() const { return m_ready; }
    // Why the server is not ready.
    const std::string& problem() const { return m_problem; }
    int port() const { return m_port; }
    QString socketPath() const { return socket(); }

    // Starts the server on its data directory and waits until it answers.
    bool start()
    {
        m_server.start(tool({ "mariadbd" }, QStringLiteral("/usr/sbin/mariadbd")),
            QStringList { QStringLiteral("--no-defaults"),
                QStringLiteral("--datadir=") + m_dir.filePath(QStringLiteral("data")), tmpdir(),
                QStringLiteral("--user=root"), QStringLiteral("--socket=") + socket(),
                QStringLiteral("--port=%1").arg(m_port), QStringLiteral("--bind-address=127.0.0.1"),
                QStringLiteral("--skip-name-resolve"), QStringLiteral("--innodb-buffer-pool-size=32M"),
                QStringLiteral("--innodb-flush-log-at-trx-commit=2"),
                QStringLiteral("--log-error=") + m_dir.filePath(QStringLiteral("error.log")) }
                + m_options);
        // A server that ends (its port taken, say) is not waited for.
        return m_server.waitForStarted()
            && waitFor([this] { return admin(QStringLiteral("ping")) || m_server.waitForFinished(0); })
            && m_server.state() != QProcess::NotRunning;
    }

    // Shuts the server down and waits until it has gone.
    void stop()
    {
        if (m_server.state() == QProcess::NotRunning)
            return;
        admin(QStringLiteral("shutdown"));
        if (!m_server.waitForFinished(kGiveUpMilliseconds))
            m_server.kill();
        m_server.waitForFinished();
    }

    // Statements as root through the server's own client; the rows of the last, tab-separated.
    std::string query(const QString& statements)
    {
        QProcess client;
        client.start(tool({ "mariadb", "mysql" }),
            { QStringLiteral("--no-defaults"), QStringLiteral("-S"), socket(), QStringLiteral("-uroot"),
                QStringLiteral("--batch"), QStringLiteral("--skip-column-names"), QStringLiteral("-e"),
                statements });
        client.waitForFinished(kGiveUpMilliseconds);
        return client.readAllStandardOutput().toStdString();
    }

private:
    static int freePort()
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

    static QString tool(std::initializer_list<const char*> names, const QString& fallback = {})
    {
        for (const char* name : names) {
            const QString found = QStandardPaths::findExecutable(QLatin1String(name));
            if (!found.isEmpty())
                return found;
            const QString system = QStandardPaths::findExecutable(
                QLatin1String(name), { QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin") });
            if (!system.isEmpty())
                return system;
        }
        return fallback;
    }

    QString socket() const { return m_dir.filePath(QStringLiteral("sock")); }
    QString tmpdir() const { return QStringLiteral("--tmpdir=") + m_dir.filePath(QStringLiteral("tmp")); }

    bool admin(const QString& command)
    {
        QProcess process;
        process.start(tool({ "mariadb-admin", "mysqladmin" }),
            { QStringLiteral("--no-defaults"), QStringLiteral("-S"), socket(), QStringLiteral("-uroot"),
                command });
        return process.waitForFinished(kGiveUpMilliseconds) && process.exitCode() == 0;
    }

    bool sql(const QString& statements)
    {
        QProcess client;
        client.start(tool({ "mariadb", "mysql" }),
            { QStringLiteral("--no-defaults"), QStringLiteral("-S"), socket(), QStringLiteral("-uroot"),
                QStringLiteral("-e"), statements });
        return client.waitForFinished(kGiveUpMilliseconds) && client.exitCode() == 0;
    }

    QStringList m_options;
    QTemporaryDir m_dir;
    int m_port = 0;
    QProcess m_server;
    bool m_started = false;
    bool m_ready = false;
    std::string m_problem;
};
