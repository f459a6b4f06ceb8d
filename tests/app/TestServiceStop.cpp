#include "support/NotifySocket.h"
#include "support/PlinthProcess.h"
#include "support/PrivateServer.h"
#include "support/PseudoTerminal.h"
#include "support/TestServer.h"
#include "support/WaitFor.h"

#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <arpa/inet.h>
#include <csignal>
#include <gtest/gtest.h>
#include <memory>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

// The serial service (--batch /AUTOCONNECT) and SIGTERM, as systemd stops it: whatever it is
// doing, no connection attempt starts after the signal, and no record is lost or counted wrong.

namespace {

// A TCP port of 127.0.0.1 that takes every connection and never says a word: a server that
// hangs. It counts the connections made to it.
class SilentServer final {
public:
    SilentServer()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
            || ::listen(m_fd, 16) != 0
            || ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
    }
    ~SilentServer()
    {
        for (const int fd : m_accepted)
            ::close(fd);
        ::close(m_fd);
    }
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;

    int port() const { return m_port; }
    // The connections made so far; they are kept open and unanswered.
    int connections()
    {
        for (int fd; (fd = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;)
            m_accepted.push_back(fd);
        return static_cast<int>(m_accepted.size());
    }

private:
    int m_fd = -1;
    int m_port = 0;
    std::vector<int> m_accepted;
};

// A name server on a loopback address of its own, port 53, that reads every question and never
// answers, as a name server behind a broken link.
class SilentNameServer final {
public:
    SilentNameServer()
    {
        QRandomGenerator* random = QRandomGenerator::global();
        m_address = QStringLiteral("127.%1.%2.%3")
                        .arg(random->bounded(1, 250))
                        .arg(random->bounded(1, 250))
                        .arg(random->bounded(2, 250));
        m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(53);
        ::inet_pton(AF_INET, m_address.toLatin1().constData(), &address.sin_addr);
        m_bound = ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~SilentNameServer() { ::close(m_fd); }
    SilentNameServer(const SilentNameServer&) = delete;
    SilentNameServer& operator=(const SilentNameServer&) = delete;

    bool bound() const { return m_bound; }
    const QString& address() const { return m_address; }
    int questions()
    {
        char packet[512];
        while (::recv(m_fd, packet, sizeof packet, 0) >= 0)
            ++m_questions;
        return m_questions;
    }

private:
    QString m_address;
    int m_fd = -1;
    bool m_bound = false;
    int m_questions = 0;
};

// The example report's line for item A1001.
QByteArray itemLine(const char* item, int quantity)
{
    return QByteArray(item).leftJustified(28, ' ') + QByteArray::number(quantity).rightJustified(5, ' ')
        + "\r\n";
}

class ServiceStop : public testing::Test {
protected:
    static void SetUpTestSuite() { ensureCoreApplication(); }

    void SetUp() override
    {
        if (!TestDatabase::available())
            GTEST_SKIP() << "PLINTH_TEST_DB_HOST is not set: the server's programs may be missing";
        ASSERT_TRUE(QFileInfo(plinthPath()).isExecutable()) << plinthPath().toStdString();
        ASSERT_TRUE(device.isValid());
    }
    void TearDown() override
    {
        if (service.state() != QProcess::NotRunning) {
            service.kill();
            service.waitForFinished();
        }
    }

    // Starts the service with the example's configuration and these SETUP keys, through
    // `wrapper` (a program and its arguments before plinth's) when given; returns once it serves
    // the port, as it tells a service manager.
    void start(
        const QString& database, const std::map<QString, QString>& setup, const QStringList& wrapper = {})
    {
        std::map<QString, QString> keys = setup;
        keys[QStringLiteral("MODE")] = QStringLiteral("COM2");
        QProcessEnvironment environment = headlessEnvironment();
        environment.insert(QStringLiteral("PLINTH_COM2"), device.slaveName());
        const QString notifyPath = dir.filePath(QStringLiteral("notify"));
        NotifySocket manager(notifyPath.toStdString());
        ASSERT_TRUE(manager.bound());
        environment.insert(QStringLiteral("NOTIFY_SOCKET"), notifyPath);
        service.setProcessEnvironment(environment);
        QStringList arguments = wrapper;
        arguments << plinthPath() << QStringLiteral("--batch") << QStringLiteral("/AUTOCONNECT")
                  << QStringLiteral("/I=") + writeExampleConfig(dir.path(), database, keys);
        service.start(arguments.takeFirst(), arguments);
        ASSERT_TRUE(waitFor([&] {
            for (const std::string& datagram : manager.received())
                if (datagram.starts_with("READY=1"))
                    return true;
            return service.state() == QProcess::NotRunning;
        }));
        ASSERT_TRUE(outputShows("DONE CONNECTION TO SQL SERVER:")) << out << err;
    }

    // Reads the service's streams until standard output holds the text.
    bool outputShows(const std::string& text)
    {
        return waitFor([&] {
            service.waitForReadyRead(1);
            out += service.readAllStandardOutput().toStdString();
            err += service.readAllStandardError().toStdString();
            return out.find(text) != std::string::npos || service.state() == QProcess::NotRunning;
        }) && out.find(text) != std::string::npos;
    }

    // SIGTERM, as systemd stops a service; the exit status once it has ended.
    int stop()
    {
        ::kill(static_cast<pid_t>(service.processId()), SIGTERM);
        if (!service.waitForFinished(kGiveUpMilliseconds))
            return -1;
        out += service.readAllStandardOutput().toStdString();
        err += service.readAllStandardError().toStdString();
        return service.exitStatus() == QProcess::NormalExit ? service.exitCode() : -1;
    }

    PseudoTerminal device;
    QTemporaryDir dir;
    QProcess service;
    std::string out;
    std::string err;
};

// A server of the test's own with the example's table, which the test can stop.
struct ExampleServer {
    PrivateServer server;
    QString database = QStringLiteral("plinth_stop");

    bool ready()
    {
        QFile schema(QStringLiteral(PLINTH_EXAMPLES "/stock.sql"));
        if (!server.ready() || !schema.open(QIODevice::ReadOnly))
            return false;
        server.query(QString::fromUtf8(schema.readAll()).replace(QStringLiteral("plinth_demo"), database));
        return server.query(QStringLiteral("SELECT COUNT(*) FROM %1.stock").arg(database)) == "2\n";
    }
    QString entry() const { return QStringLiteral("127.0.0.1:%1").arg(server.port()); }
};

std::string readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
}

} // namespace

// A statement that waits for a lock when SIGTERM comes is cut short: its record goes to the reject
// file with that reason (not "the server was away"), a log line says so, the last summary counts
// it as not written, and the status says that a record may not have been written.
TEST_F(ServiceStop, ARecordWhoseStatementWasCutShortIsRejectedWithItsReason)
{
    TestDatabase database;
    dbtest::AdminClient lock;
    lock.exec("USE " + database.name.toStdString());
    lock.exec("BEGIN");
    lock.exec("SELECT * FROM stock WHERE item_no = 'A1001' FOR UPDATE");
    const QString rejects = dir.filePath(QStringLiteral("rejects.sql"));
    start(database.name, { { QStringLiteral("REJECTFILE"), rejects } });

    ASSERT_TRUE(device.write(itemLine("A1001", 7)));
    ASSERT_TRUE(waitFor([&] {
        service.waitForReadyRead(1);
        out += service.readAllStandardOutput().toStdString();
        err += service.readAllStandardError().toStdString();
        // The statement is at the server, and the lock keeps it from ending.
        return database.run(
                   QStringLiteral("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE DB = '%1' "
                                  "AND INFO LIKE 'update stock%'")
                       .arg(database.name))
            == "1\n";
    })) << out
        << err;
    EXPECT_EQ(stop(), 1) << err;
    lock.exec("ROLLBACK");

    const std::string reason
        = "cut short: the service stopped while its upload waited for the server (a statement cut "
          "short may still be carried out)";
    EXPECT_NE(out.find("REJECTED: Record 1 (A1001): ERROR 2006: " + reason), std::string::npos) << out;
    EXPECT_NE(readFile(rejects).find("record 1, key [A1001]: error 2006: " + reason), std::string::npos)
        << readFile(rejects);
    EXPECT_NE(
        err.find("SUMMARY: 1 records: 0 written (0 updated, 0 inserted), 1 not written"), std::string::npos)
        << err;
}

// SIGTERM while the service goes through its host list after losing the server, each server of
// which takes the connection and never answers: the attempt under way ends, and no later server of
// the list is tried. At most the one attempt that the signal met may have begun after the servers
// were counted.
TEST_F(ServiceStop, NoConnectionAttemptStartsAfterTheSignal)
{
    ExampleServer example;
    ASSERT_TRUE(example.ready()) << example.server.problem();
    std::vector<std::unique_ptr<SilentServer>> silent;
    QString hosts = example.entry();
    for (int i = 0; i < 4; ++i) {
        silent.push_back(std::make_unique<SilentServer>());
        ASSERT_GT(silent.back()->port(), 0);
        hosts += QStringLiteral(",127.0.0.1:%1").arg(silent.back()->port());
    }
    start(example.database,
        { { QStringLiteral("SQLHOST"), hosts }, { QStringLiteral("SQLUSER"), QStringLiteral("plinth") },
            { QStringLiteral("SQLDB"), example.database } });

    example.server.stop();
    ASSERT_TRUE(device.write(itemLine("A1001", 7)));
    ASSERT_TRUE(outputShows("CONNECTION: Lost after record ")) << out;
    // The first attempt to reconnect reaches the first silent server and waits for it.
    ASSERT_TRUE(waitFor([&] { return silent[0]->connections() > 0; }));
    const auto contacted = [&] {
        int count = 0;
        for (const auto& server : silent)
            count += server->connections() > 0;
        return count;
    };
    const int before = contacted();
    EXPECT_EQ(stop(), 1) << err;
    EXPECT_LE(contacted(), before + 1) << out;
    EXPECT_LT(before + 1, static_cast<int>(silent.size())) << "the signal came too late to tell";
    EXPECT_NE(out.find("REJECTED: Record 1 (A1001): ERROR 2006: not sent: the service stopped while the "
                       "server was away"),
        std::string::npos)
        << out;
}

// The same while a host name is looked up and the name server does not answer: the lookup ends
// with the signal, and the next server of the list is not tried.
TEST_F(ServiceStop, ANameLookupEndsWithTheSignal)
{
    if (::geteuid() != 0
        || QProcess::execute(QStringLiteral("unshare"), { QStringLiteral("-m"), QStringLiteral("true") })
            != 0)
        GTEST_SKIP() << "a resolv.conf of the test's own needs root and unshare -m";
    SilentNameServer names;
    if (!names.bound())
        GTEST_SKIP() << "port 53 of a loopback address cannot be bound";
    QFile resolv(dir.filePath(QStringLiteral("resolv.conf")));
    ASSERT_TRUE(resolv.open(QIODevice::WriteOnly));
    resolv.write("nameserver " + names.address().toLatin1() + "\n");
    resolv.close();
    // Names from the files and that name server only: no cache daemon or resolver service of the
    // machine's that would answer in its place.
    QFile nsswitch(dir.filePath(QStringLiteral("nsswitch.conf")));
    ASSERT_TRUE(nsswitch.open(QIODevice::WriteOnly));
    nsswitch.write("hosts: files dns\n");
    nsswitch.close();

    ExampleServer example;
    ASSERT_TRUE(example.ready()) << example.server.problem();
    SilentServer after;
    start(example.database,
        { { QStringLiteral("SQLHOST"),
              example.entry() + QStringLiteral(",db.plinth-silent.test,127.0.0.1:%1").arg(after.port()) },
            { QStringLiteral("SQLUSER"), QStringLiteral("plinth") },
            { QStringLiteral("SQLDB"), example.database } },
        { QStringLiteral("unshare"), QStringLiteral("-m"), QStringLiteral("sh"), QStringLiteral("-c"),
            QStringLiteral(
                "mount --bind \"$0\" /etc/resolv.conf && mount --bind \"$1\" /etc/nsswitch.conf "
                "&& { [ ! -d /run/nscd ] || mount -t tmpfs none /run/nscd; } && shift && exec \"$@\""),
            resolv.fileName(), nsswitch.fileName() });

    example.server.stop();
    ASSERT_TRUE(device.write(itemLine("A1001", 7)));
    ASSERT_TRUE(waitFor([&] { return names.questions() > 0; })) << out;
    EXPECT_EQ(stop(), 1) << err;
    EXPECT_EQ(after.connections(), 0) << out;
}
