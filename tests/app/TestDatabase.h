#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <map>
#include <string>
#include <unistd.h>

// A database of its own on the private test server (scripts/db-server.sh), made from the
// example's schema and rows, and dropped again. Statements go through the server's own client,
// so the tests check the table with nothing of the program in between.
class TestDatabase final {
public:
    static bool available() { return !qEnvironmentVariableIsEmpty("PLINTH_TEST_DB_HOST"); }

    TestDatabase()
    {
        static int counter = 0;
        name = QStringLiteral("plinth_app_%1_%2").arg(::getpid()).arg(++counter);
        QFile schema(QStringLiteral(PLINTH_EXAMPLES "/stock.sql"));
        schema.open(QIODevice::ReadOnly);
        QString sql = QString::fromUtf8(schema.readAll());
        sql.replace(QStringLiteral("plinth_demo"), name);
        run(sql, false);
    }
    ~TestDatabase() { run(QStringLiteral("DROP DATABASE IF EXISTS ") + name, false); }
    TestDatabase(const TestDatabase&) = delete;
    TestDatabase& operator=(const TestDatabase&) = delete;

    static QString host() { return qEnvironmentVariable("PLINTH_TEST_DB_HOST"); }
    static QString user() { return qEnvironmentVariable("PLINTH_TEST_DB_USER"); }
    static QString password() { return qEnvironmentVariable("PLINTH_TEST_DB_PASSWORD"); }

    // The rows of a query as UTF-8, tab-separated, one line each; NULL as "NULL".
    std::string run(const QString& sql, bool inDatabase = true) const
    {
        QString client = QStandardPaths::findExecutable(QStringLiteral("mariadb"));
        if (client.isEmpty())
            client = QStandardPaths::findExecutable(QStringLiteral("mysql"));
        QStringList arguments { QStringLiteral("--no-defaults"), QStringLiteral("-h"), host(),
            QStringLiteral("-P"), qEnvironmentVariable("PLINTH_TEST_DB_PORT"), QStringLiteral("-u"), user(),
            QStringLiteral("--batch"), QStringLiteral("--skip-column-names"),
            QStringLiteral("--default-character-set=utf8mb4") };
        if (inDatabase)
            arguments << QStringLiteral("-D") << name;
        arguments << QStringLiteral("-e") << sql;
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("MYSQL_PWD"), password());
        process.setProcessEnvironment(environment);
        process.start(client, arguments);
        process.waitForFinished(30000);
        lastError = QString::fromUtf8(process.readAllStandardError());
        return process.readAllStandardOutput().toStdString();
    }

    std::string rows() const
    {
        return run(
            QStringLiteral("SELECT item_no, warehouse, descr, qty, counted, min_qty, on_order, shelf, loaded "
                           "FROM stock ORDER BY item_no"));
    }

    QString name;
    mutable QString lastError; // the client's complaint about the last statement
};

// The example configuration, pointed at a test database and at the example report by its
// full path; `changes` replaces or adds SETUP keys (an empty value drops the key).
inline QString writeExampleConfig(
    const QString& directory, const QString& database, const std::map<QString, QString>& changes = {})
{
    std::map<QString, QString> setup {
        { QStringLiteral("TXTFILE"), QStringLiteral(PLINTH_EXAMPLES "/stock.txt") },
        { QStringLiteral("SQLHOST"), TestDatabase::host() },
        { QStringLiteral("SQLUSER"), TestDatabase::user() },
        { QStringLiteral("SQLPW"), TestDatabase::password() },
        { QStringLiteral("SQLDB"), database },
    };
    for (const auto& [key, value] : changes)
        setup[key] = value;

    QFile example(QStringLiteral(PLINTH_EXAMPLES "/stock.ini"));
    example.open(QIODevice::ReadOnly);
    QStringList out;
    bool inSetup = false;
    for (const QString& line : QString::fromUtf8(example.readAll()).split(u'\n')) {
        if (line.startsWith(u'[')) {
            if (inSetup)
                for (const auto& [key, value] : setup)
                    if (!value.isEmpty())
                        out << key + u'=' + value;
            inSetup = line == u"[SETUP]";
            setup = inSetup ? setup : std::map<QString, QString> {};
            if (inSetup) {
                out << line;
                continue;
            }
        }
        if (inSetup) {
            const QString key = line.section(u'=', 0, 0);
            if (setup.count(key))
                continue;
        }
        out << line;
    }
    const QString path = directory + QStringLiteral("/stock.ini");
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(out.join(u'\n').toUtf8());
    return path;
}
