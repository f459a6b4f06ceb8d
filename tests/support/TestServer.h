#pragma once

// The private MariaDB server that scripts/db-server.sh starts for the tests. The tests set up
// and check its tables through their own client connection, straight through the client
// library, never through the code under test.

#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <mariadb/mysql.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace dbtest {

inline std::string env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

// A client of the test server for setting up and checking tables. It reads no option files.
class AdminClient final {
public:
    explicit AdminClient(const std::string& charset = "utf8mb4")
    {
        m_mysql = mysql_init(nullptr);
        mysql_options(m_mysql, MYSQL_SET_CHARSET_NAME, charset.c_str());
        const std::string host = env("PLINTH_TEST_DB_HOST");
        const unsigned port = static_cast<unsigned>(std::atoi(env("PLINTH_TEST_DB_PORT").c_str()));
        if (!mysql_real_connect(m_mysql, host.c_str(), env("PLINTH_TEST_DB_USER").c_str(),
                env("PLINTH_TEST_DB_PASSWORD").c_str(), nullptr, port, nullptr, 0)) {
            const std::string error = mysql_error(m_mysql);
            mysql_close(m_mysql);
            throw std::runtime_error("test server unusable: " + error);
        }
    }
    ~AdminClient() { mysql_close(m_mysql); }
    AdminClient(const AdminClient&) = delete;
    AdminClient& operator=(const AdminClient&) = delete;

    void exec(std::string_view sql)
    {
        if (mysql_real_query(m_mysql, sql.data(), sql.size()) != 0)
            throw std::runtime_error(
                "test statement failed: " + std::string(mysql_error(m_mysql)) + " in " + std::string(sql));
        mysql_free_result(mysql_store_result(m_mysql));
    }

    // Every row of a query's result; NULL reads as "<NULL>".
    std::vector<std::vector<std::string>> rows(std::string_view sql)
    {
        if (mysql_real_query(m_mysql, sql.data(), sql.size()) != 0)
            throw std::runtime_error("test query failed: " + std::string(mysql_error(m_mysql)));
        MYSQL_RES* result = mysql_store_result(m_mysql);
        std::vector<std::vector<std::string>> out;
        if (!result)
            return out;
        const unsigned fields = mysql_num_fields(result);
        while (MYSQL_ROW row = mysql_fetch_row(result)) {
            const unsigned long* lengths = mysql_fetch_lengths(result);
            std::vector<std::string> cells;
            for (unsigned i = 0; i < fields; ++i)
                cells.push_back(row[i] ? std::string(row[i], lengths[i]) : "<NULL>");
            out.push_back(std::move(cells));
        }
        mysql_free_result(result);
        return out;
    }

    std::string scalar(std::string_view sql)
    {
        const auto result = rows(sql);
        if (result.empty() || result[0].empty())
            throw std::runtime_error("test query gave no value: " + std::string(sql));
        return result[0][0];
    }

private:
    MYSQL* m_mysql = nullptr;
};

// A fixture with a database of its own, named after the test, made fresh and dropped after.
// Without a test server the test is skipped; a server named but unusable fails it.
class DbTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (env("PLINTH_TEST_DB_HOST").empty())
            GTEST_SKIP() << "PLINTH_TEST_DB_HOST is not set: no test server (scripts/db-server.sh)";
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_database = "pt_" + std::string(info->test_suite_name()) + "_" + info->name();
        for (char& c : m_database)
            if (!std::isalnum(static_cast<unsigned char>(c)))
                c = '_';
        m_database = m_database.substr(0, 64);
        admin = std::make_unique<AdminClient>();
        admin->exec("DROP DATABASE IF EXISTS " + m_database);
        admin->exec("CREATE DATABASE " + m_database + " CHARACTER SET utf8mb4");
        admin->exec("USE " + m_database);
    }
    void TearDown() override
    {
        if (admin)
            admin->exec("DROP DATABASE IF EXISTS " + m_database);
    }

    const std::string& database() const { return m_database; }

    std::unique_ptr<AdminClient> admin;

private:
    std::string m_database;
};

// The client option files of the person running the program, read from a private home here.
class OptionFileHome final {
public:
    explicit OptionFileHome(const std::string& contents)
        : m_previous(dbtest::env("HOME"))
    {
        std::ofstream(m_home.filePath(QStringLiteral(".my.cnf")).toStdString()) << contents;
        setenv("HOME", m_home.path().toLocal8Bit().constData(), 1);
    }
    ~OptionFileHome() { setenv("HOME", m_previous.c_str(), 1); }

private:
    QTemporaryDir m_home;
    std::string m_previous;
};

inline std::string hex(std::string_view bytes)
{
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

} // namespace dbtest

// A database of its own on the test server, made from the example's schema and rows, and
// dropped again.
class TestDatabase final {
public:
    static bool available() { return !dbtest::env("PLINTH_TEST_DB_HOST").empty(); }

    TestDatabase()
    {
        static int counter = 0;
        name = QStringLiteral("plinth_app_%1_%2").arg(::getpid()).arg(++counter);
        QFile schema(QStringLiteral(PLINTH_EXAMPLES "/stock.sql"));
        schema.open(QIODevice::ReadOnly);
        QString sql = QString::fromUtf8(schema.readAll());
        sql.replace(QStringLiteral("plinth_demo"), name);
        for (const QString& statement : sql.split(QStringLiteral(";\n")))
            if (!statement.trimmed().isEmpty())
                m_admin.exec(statement.toStdString());
    }
    ~TestDatabase() { m_admin.exec("DROP DATABASE IF EXISTS " + name.toStdString()); }
    TestDatabase(const TestDatabase&) = delete;
    TestDatabase& operator=(const TestDatabase&) = delete;

    static QString host() { return qEnvironmentVariable("PLINTH_TEST_DB_HOST"); }
    static QString user() { return qEnvironmentVariable("PLINTH_TEST_DB_USER"); }
    static QString password() { return qEnvironmentVariable("PLINTH_TEST_DB_PASSWORD"); }

    // A statement in this database; the rows of its result as UTF-8, tab-separated, one line
    // each, NULL as "NULL".
    std::string run(const QString& sql)
    {
        std::string out;
        for (const auto& row : m_admin.rows(sql.toStdString())) {
            for (size_t i = 0; i < row.size(); ++i) {
                if (i > 0)
                    out += '\t';
                out += row[i] == "<NULL>" ? "NULL" : row[i];
            }
            out += '\n';
        }
        return out;
    }

    std::string rows()
    {
        return run(
            QStringLiteral("SELECT item_no, warehouse, descr, qty, counted, min_qty, on_order, shelf, loaded "
                           "FROM stock ORDER BY item_no"));
    }

    QString name;

private:
    dbtest::AdminClient m_admin;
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
