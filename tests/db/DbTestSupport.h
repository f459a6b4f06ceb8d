#pragma once

// Support for the tests that talk to the private MariaDB server that scripts/db-server.sh
// starts. The tests check the server's tables through their own client connection, straight
// through the client library, never through the code under test.

#include "app/Workflow.h"
#include "model/RecordModel.h"
#include "support/RecordingUi.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <mariadb/mysql.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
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
            throw std::runtime_error("test statement failed: " + std::string(mysql_error(m_mysql)) + " in "
                                     + std::string(sql));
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

// A workflow over a RecordingUi with the test server's login in the fields and a grid built
// by hand: column definitions, records, the primary column in column 0 and the settings list.
struct Harness {
    RecordingUi ui;
    Workflow workflow{ui};

    explicit Harness(const std::string& database)
    {
        ui.fields[Field::Hostname] = QString::fromStdString(env("PLINTH_TEST_DB_HOST"));
        ui.fields[Field::Username] = QString::fromStdString(env("PLINTH_TEST_DB_USER"));
        ui.fields[Field::Password] = QString::fromStdString(env("PLINTH_TEST_DB_PASSWORD"));
        ui.fields[Field::DbName] = QString::fromStdString(database);
    }

    RecordModel& model() { return workflow.model(); }

    void configure(const std::vector<std::vector<std::string>>& definitions,
                   const std::vector<std::string>& settings)
    {
        RecordModel& m = model();
        m.grid.setColumnCount(static_cast<int>(definitions.size()));
        m.grid.setRowCount(2);
        for (size_t column = 0; column < definitions.size(); ++column)
            if (!definitions[column].empty())
                m.grid.attachDefinition(static_cast<int>(column), KeyValueList::fromLines(definitions[column]));
        m.primaryColumn = 0;
        m.settings = KeyValueList::fromLines(settings);
        m.firstRowToUpload = 1;
        m.incrementalUpload = false;
        workflow.setState(WorkflowState::ConfigurationLoaded);
    }

    void addRecord(const std::vector<std::string_view>& cells)
    {
        RecordGrid& grid = model().grid;
        const int row = grid.rowCount() - 1;
        grid.setRowCount(row + 2);
        grid.setRow(row, cells);
    }

    // Connects and selects the database; fails the test when that does not reach state 4.
    void connect()
    {
        workflow.ConnectClick();
        ASSERT_EQ(workflow.state(), WorkflowState::DatabaseSelected) << (ui.messages.empty() ? std::string() : ui.messages.back())
                                       << (ui.errors.empty() ? std::string() : ui.errors.back());
    }

    // Log lines appended after the first `from`.
    std::vector<std::string> logFrom(size_t from) const
    {
        return {ui.log.begin() + static_cast<std::ptrdiff_t>(std::min(from, ui.log.size())), ui.log.end()};
    }
};

// The client option files of the person running the program, read from a private home here.
class OptionFileHome final {
public:
    explicit OptionFileHome(const std::string& contents) : m_previous(dbtest::env("HOME"))
    {
        std::ofstream(m_home.filePath(QStringLiteral(".my.cnf")).toStdString()) << contents;
        setenv("HOME", m_home.path().toLocal8Bit().constData(), 1);
    }
    ~OptionFileHome() { setenv("HOME", m_previous.c_str(), 1); }

private:
    QTemporaryDir m_home;
    std::string m_previous;
};

// The worked example's configuration: table stock keyed on code, qty an Integer, descr a String
// left out when blank.
inline std::vector<std::vector<std::string>> stockColumns()
{
    return {
        {"TABLE=stock", "FIELDNAME=code", "FIELDTYPE=String"},
        {"FIELDNAME=qty", "FIELDTYPE=Integer", "UPDATE=Y", "INSERT=Y"},
        {"FIELDNAME=descr", "FIELDTYPE=String", "UPDATE=Y", "INSERT=Y", "IFEMPTY=EXCLUDE"},
    };
}

inline const char* kStockTable
    = "CREATE TABLE stock (code VARCHAR(20) NOT NULL PRIMARY KEY, qty INT, descr VARCHAR(100))";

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

}  // namespace dbtest
