#include "support/PlinthProcess.h"
#include "support/PrivateServer.h"
#include "support/PseudoTerminal.h"
#include "support/TestServer.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

// The host name is looked up by Plinth itself, within the connect timeout, and still reaches the
// client library whole: the server's certificate is checked against the name the host entry
// gives, not against the address it stands for.

namespace {

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A certificate authority and a server certificate for one name, made with openssl.
bool makeCertificates(const QTemporaryDir& dir, const QString& name)
{
    const auto run = [&](const QStringList& arguments) {
        QProcess openssl;
        openssl.setWorkingDirectory(dir.path());
        openssl.setProcessChannelMode(QProcess::MergedChannels);
        openssl.start(QStringLiteral("openssl"), arguments);
        return openssl.waitForFinished(kGiveUpMilliseconds) && openssl.exitStatus() == QProcess::NormalExit
            && openssl.exitCode() == 0;
    };
    const QStringList key { QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
        QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes") };
    return writeFile(dir.filePath(QStringLiteral("san.cnf")), "subjectAltName=DNS:" + name.toLatin1() + "\n")
        && run(QStringList { QStringLiteral("req"), QStringLiteral("-x509") } + key
            + QStringList { QStringLiteral("-keyout"), QStringLiteral("ca.key"), QStringLiteral("-out"),
                QStringLiteral("ca.pem"), QStringLiteral("-days"), QStringLiteral("2"),
                QStringLiteral("-subj"), QStringLiteral("/CN=Plinth test authority") })
        && run(QStringList { QStringLiteral("req") } + key
            + QStringList { QStringLiteral("-keyout"), QStringLiteral("server.key"), QStringLiteral("-out"),
                QStringLiteral("server.csr"), QStringLiteral("-subj"), QStringLiteral("/CN=") + name })
        && run({ QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
            QStringLiteral("server.csr"), QStringLiteral("-CA"), QStringLiteral("ca.pem"),
            QStringLiteral("-CAkey"), QStringLiteral("ca.key"), QStringLiteral("-CAcreateserial"),
            QStringLiteral("-out"), QStringLiteral("server.pem"), QStringLiteral("-days"),
            QStringLiteral("2"), QStringLiteral("-extfile"), QStringLiteral("san.cnf") });
}

} // namespace

// Two names of one address (a hosts file of the test's own, through unshare -m): the one the
// certificate was made for connects, the other is refused by the certificate check.
TEST(CertificateName, TheServersCertificateIsCheckedAgainstTheHostName)
{
    if (!TestDatabase::available())
        GTEST_SKIP() << "PLINTH_TEST_DB_HOST is not set: the server's programs may be missing";
    if (::geteuid() != 0
        || QProcess::execute(QStringLiteral("unshare"), { QStringLiteral("-m"), QStringLiteral("true") })
            != 0)
        GTEST_SKIP() << "a hosts file of the test's own needs root and unshare -m";
    ensureCoreApplication();
    QTemporaryDir dir;
    const QString name = QStringLiteral("db.plinth-tls.test");
    ASSERT_TRUE(makeCertificates(dir, name));
    PrivateServer server({ QStringLiteral("--ssl-ca=") + dir.filePath(QStringLiteral("ca.pem")),
        QStringLiteral("--ssl-cert=") + dir.filePath(QStringLiteral("server.pem")),
        QStringLiteral("--ssl-key=") + dir.filePath(QStringLiteral("server.key")) });
    ASSERT_TRUE(server.ready()) << server.problem();
    server.query(QStringLiteral("CREATE DATABASE tls"));

    ASSERT_TRUE(writeFile(
        dir.filePath(QStringLiteral("hosts")), "127.0.0.1 db.plinth-tls.test other.plinth-tls.test\n"));
    ASSERT_TRUE(writeFile(dir.filePath(QStringLiteral("nsswitch.conf")), "hosts: files\n"));
    ASSERT_TRUE(writeFile(dir.filePath(QStringLiteral("my.cnf")),
        "[plinth]\nssl-ca=" + dir.filePath(QStringLiteral("ca.pem")).toLocal8Bit()
            + "\nssl-verify-server-cert=1\n"));
    QTemporaryDir home;
    QProcessEnvironment environment = headlessEnvironment();
    environment.insert(QStringLiteral("MYSQL_HOME"), dir.path());
    environment.insert(QStringLiteral("HOME"), home.path());

    const struct {
        QString host;
        int status;
        const char* shown;
    } cases[] = {
        { name, 0, "CONNECTION: Connected to db: tls" },
        { QStringLiteral("other.plinth-tls.test"), 1, "certificate" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host.toStdString());
        const QString ini = dir.filePath(QStringLiteral("tls.ini"));
        ASSERT_TRUE(writeFile(ini,
            "[SETUP]\nSQLHOST=" + c.host.toLatin1() + ":" + QByteArray::number(server.port())
                + "\nSQLUSER=plinth\nSQLPW=" + TestDatabase::password().toLatin1()
                + "\nSQLDB=tls\n[PRIMARY]\nSTARTCHAR=1\nENDCHAR=5\nFIELDTYPE=String\nFIELDNAME=k\nTABLE="
                  "t\n"));
        QProcess plinth;
        plinth.setProcessEnvironment(environment);
        plinth.start(QStringLiteral("unshare"),
            { QStringLiteral("-m"), QStringLiteral("sh"), QStringLiteral("-c"),
                QStringLiteral(
                    "mount --bind \"$0\" /etc/hosts && mount --bind \"$1\" /etc/nsswitch.conf && shift "
                    "&& exec \"$@\""),
                dir.filePath(QStringLiteral("hosts")), dir.filePath(QStringLiteral("nsswitch.conf")),
                plinthPath(), QStringLiteral("--batch"), QStringLiteral("/AUTOCONNECT"),
                QStringLiteral("/I=") + ini });
        ASSERT_TRUE(plinth.waitForFinished(kGiveUpMilliseconds));
        const std::string out = plinth.readAllStandardOutput().toStdString();
        const std::string err = plinth.readAllStandardError().toStdString();
        EXPECT_EQ(plinth.exitCode(), c.status) << out << err;
        EXPECT_NE((out + err).find(c.shown), std::string::npos) << out << err;
    }
}
