// Step 4 on N records against the least possible client: the same statement texts (on a table
// of the same shape, so that the two do not meet), one mysql_real_query each, autocommit,
// nothing else. Both talk to the same private server in one run.
// Usage: plinth_bench_db [records] [rounds] [block]; the server comes from PLINTH_TEST_DB_*.

#include "app/Workflow.h"
#include "db/SqlStatement.h"
#include "text/Cp1255.h"

#include <mysql.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

std::string env(const char* name)
{
    const char* value = std::getenv(name);
    if (!value)
        throw std::runtime_error(
            std::string(name) + " is not set; start the server with scripts/db-server.sh");
    return value;
}

const char* kDatabase = "plinth_bench_db";

// The log window of the benchmark: it keeps every line, as the real window's memo does.
class StoringUi final : public UserInterface {
public:
    std::vector<std::string> lines;
    std::map<Field, QString> fields;
    bool logVisible = true;
    int paints = 0;

    void showMessage(const std::string& text) override
    {
        std::fprintf(stderr, "message: %s\n", text.c_str());
    }
    void showError(const std::string& text) override { std::fprintf(stderr, "error: %s\n", text.c_str()); }
    void showLoginModal() override { }
    void appendLogEntry(const std::string& line, LogKind) override { lines.push_back(line); }
    bool isLogVisible() const override { return logVisible; }
    void showLog() override { logVisible = true; }
    void setLogVisible(bool visible) override { logVisible = visible; }
    QString fieldText(Field field) const override
    {
        const auto found = fields.find(field);
        return found == fields.end() ? QString() : found->second;
    }
    void setFieldText(Field field, const QString& text) override { fields[field] = text; }
    void closeMainWindow() override { }
    void keepPainted() override { ++paints; }
};

class Client final {
public:
    Client()
    {
        m_mysql = mysql_init(nullptr);
        mysql_options(m_mysql, MYSQL_SET_CHARSET_NAME, "utf8mb4");
        if (!mysql_real_connect(m_mysql, env("PLINTH_TEST_DB_HOST").c_str(),
                env("PLINTH_TEST_DB_USER").c_str(), env("PLINTH_TEST_DB_PASSWORD").c_str(), nullptr,
                static_cast<unsigned>(std::stoi(env("PLINTH_TEST_DB_PORT"))), nullptr, 0))
            throw std::runtime_error(mysql_error(m_mysql));
    }
    ~Client() { mysql_close(m_mysql); }
    int query(const std::string& sql) { return mysql_real_query(m_mysql, sql.data(), sql.size()); }
    void exec(const std::string& sql)
    {
        if (query(sql) != 0)
            throw std::runtime_error(mysql_error(m_mysql));
    }

private:
    MYSQL* m_mysql;
};

struct Record {
    std::string code, qty, descr;
};

std::vector<Record> makeRecords(int count)
{
    std::vector<Record> records;
    records.reserve(count);
    for (int i = 0; i < count; ++i) {
        char code[16];
        std::snprintf(code, sizeof code, "R%06d", i);
        // A Hebrew word in code page 1255 and a quote, as real reports have them.
        records.push_back(
            { code, std::to_string(i % 1000), "item " + std::to_string(i) + " \xF9\xEC\xE5\xED kid's" });
    }
    return records;
}

// The statements step 4 sends for each record, in UTF-8 as they leave the program.
std::vector<std::string> minimalStatements(const std::vector<Record>& records, bool withUpdate)
{
    std::vector<std::string> statements;
    StatementList list;
    for (const auto& r : records) {
        if (withUpdate) {
            UpdateStart(list, "stock_m");
            UpdateUnquoted(list, "qty", r.qty);
            UpdateQuoted(list, "descr", r.descr);
            UpdateClose(list, "code", r.code);
            statements.push_back(cp1255::toUtf8(statementText(list)));
        }
        InsertStart(list, "stock_m");
        InsertQuoted(list, "code", r.code);
        InsertUnquoted(list, "qty", r.qty);
        InsertQuoted(list, "descr", r.descr);
        InsertClose(list);
        statements.push_back(cp1255::toUtf8(statementText(list)));
    }
    return statements;
}

using Seconds = std::chrono::duration<double>;

// Wall time and this process's CPU time of one run, in seconds.
struct Timing {
    double wall = 0;
    double cpu = 0;
};

double cpuNow()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

class Stopwatch final {
public:
    Timing stop() const
    {
        return { Seconds(std::chrono::steady_clock::now() - m_wall).count(), cpuNow() - m_cpu };
    }

private:
    std::chrono::steady_clock::time_point m_wall = std::chrono::steady_clock::now();
    double m_cpu = cpuNow();
};

// The least possible client: one connection, one mysql_real_query per statement.
class MinimalSide final {
public:
    MinimalSide() { m_client.exec(std::string("USE ") + kDatabase); }
    Timing send(const std::vector<std::string>& statements, size_t from, size_t to)
    {
        const Stopwatch watch;
        for (size_t i = from; i < to; ++i)
            m_failed += m_client.query(statements[i]) != 0;
        return watch.stop();
    }
    int failed() const { return m_failed; }

private:
    Client m_client;
    int m_failed = 0;
};

// Plinth: a workflow connected as step 3 leaves it, its grid filled with records as step 2
// would, and step 4 timed.
class PlinthSide final {
public:
    explicit PlinthSide(const std::string& doValue)
        : m_workflow(m_ui)
    {
        m_ui.fields[Field::Hostname] = QString::fromStdString(env("PLINTH_TEST_DB_HOST"));
        m_ui.fields[Field::Username] = QString::fromStdString(env("PLINTH_TEST_DB_USER"));
        m_ui.fields[Field::Password] = QString::fromStdString(env("PLINTH_TEST_DB_PASSWORD"));
        m_ui.fields[Field::DbName] = QString::fromLatin1(kDatabase);
        RecordModel& model = m_workflow.model();
        model.grid.setColumnCount(3);
        model.grid.attachDefinition(
            0, KeyValueList::fromLines({ "TABLE=stock_p", "FIELDNAME=code", "FIELDTYPE=String" }));
        model.grid.attachDefinition(
            1, KeyValueList::fromLines({ "FIELDNAME=qty", "FIELDTYPE=Integer", "UPDATE=Y", "INSERT=Y" }));
        model.grid.attachDefinition(2,
            KeyValueList::fromLines(
                { "FIELDNAME=descr", "FIELDTYPE=String", "UPDATE=Y", "INSERT=Y", "IFEMPTY=EXCLUDE" }));
        model.primaryColumn = 0;
        model.settings = KeyValueList::fromLines({ "DO=" + doValue });
        model.grid.setRowCount(2);
        m_workflow.setState(WorkflowState::ConfigurationLoaded);
        m_workflow.ConnectClick();
        if (m_workflow.state() != WorkflowState::DatabaseSelected)
            throw std::runtime_error("plinth could not connect");
    }

    // Appends the records as new rows and runs step 4 over them alone, as the serial line
    // input does (all of them when they are the first).
    Timing update(const std::vector<Record>& records, size_t from, size_t to)
    {
        RecordGrid& grid = m_workflow.model().grid;
        const int first = grid.rowCount() - 1;
        grid.setRowCount(first + static_cast<int>(to - from) + 1);
        for (size_t i = from; i < to; ++i) {
            const std::string_view cells[] = { records[i].code, records[i].qty, records[i].descr };
            grid.setRow(first + static_cast<int>(i - from), cells);
        }
        m_workflow.model().incrementalUpload = true;
        const Stopwatch watch;
        m_workflow.UpdateSQLTable();
        return watch.stop();
    }
    size_t logLines() const { return m_ui.lines.size(); }
    int failed() const { return m_workflow.failedStatements(); }

private:
    StoringUi m_ui;
    Workflow m_workflow;
};

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct Figures {
    std::vector<double> minimalRate, plinthRate, ratio, minimalCpu, plinthCpu;
    size_t logLines = 0;

    void add(const Timing& minimal, const Timing& plinth, int records, size_t lines)
    {
        minimalRate.push_back(records / minimal.wall);
        plinthRate.push_back(records / plinth.wall);
        ratio.push_back(minimal.wall / plinth.wall);
        minimalCpu.push_back(minimal.cpu * 1e6 / records);
        plinthCpu.push_back(plinth.cpu * 1e6 / records);
        logLines = lines;
    }
    void print(const char* label) const
    {
        std::printf("%-28s %9.0f %9.0f %7.3f %9.1f %9.1f  rounds:", label, median(minimalRate),
            median(plinthRate), median(ratio), median(minimalCpu), median(plinthCpu));
        for (const double r : ratio)
            std::printf(" %.2f", r);
        std::printf("  (log lines kept: %zu)\n", logLines);
    }
};

} // namespace

int main(int argc, char** argv)
{
    try {
        const int count = argc > 1 ? std::atoi(argv[1]) : 20000;
        const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
        const int chunk = argc > 3 ? std::atoi(argv[3]) : 500;
        Client admin;
        admin.exec(std::string("DROP DATABASE IF EXISTS ") + kDatabase);
        admin.exec(std::string("CREATE DATABASE ") + kDatabase + " CHARACTER SET utf8mb4");
        admin.exec(std::string("USE ") + kDatabase);
        for (const char* table : { "stock_m", "stock_p" })
            admin.exec(std::string("CREATE TABLE ") + table
                + " (code VARCHAR(20) NOT NULL PRIMARY KEY, qty INT, descr VARCHAR(100))");

        const auto records = makeRecords(count);
        std::printf("%d records per run, %d rounds; figures are medians over the rounds.\n"
                    "whole: one step 4 over all records against one pass of the minimal client, in turns.\n"
                    "interleaved: the same records in blocks of %d, the two sides taking turns block by\n"
                    "block (step 4 as an incremental upload of each block), so both meet the same load.\n\n",
            count, rounds, chunk);
        std::printf("%-28s %9s %9s %7s %9s %9s\n", "DO / method", "min rec/s", "plt rec/s", "ratio",
            "min us/r", "plt us/r");
        for (const std::string doValue : { "INSERTONLY", "UPDATE&INSERT" }) {
            const auto statements = minimalStatements(records, doValue != "INSERTONLY");
            const size_t perRecord = statements.size() / records.size();
            Figures whole, interleaved;
            for (int round = 0; round < rounds; ++round) {
                admin.exec("TRUNCATE TABLE stock_m");
                admin.exec("TRUNCATE TABLE stock_p");
                {
                    MinimalSide minimal;
                    PlinthSide plinth(doValue);
                    Timing m, p;
                    if (round % 2 == 0) {
                        m = minimal.send(statements, 0, statements.size());
                        p = plinth.update(records, 0, records.size());
                    } else {
                        p = plinth.update(records, 0, records.size());
                        m = minimal.send(statements, 0, statements.size());
                    }
                    whole.add(m, p, count, plinth.logLines());
                    if (minimal.failed() || plinth.failed())
                        std::fprintf(stderr, "failed statements: minimal %d, plinth %d\n", minimal.failed(),
                            plinth.failed());
                }
                admin.exec("TRUNCATE TABLE stock_m");
                admin.exec("TRUNCATE TABLE stock_p");
                {
                    MinimalSide minimal;
                    PlinthSide plinth(doValue);
                    Timing m, p;
                    for (size_t from = 0, block = 0; from < records.size(); from += chunk, ++block) {
                        const size_t to = std::min(records.size(), from + chunk);
                        const auto sendMinimal = [&] {
                            const Timing t = minimal.send(statements, from * perRecord, to * perRecord);
                            m.wall += t.wall, m.cpu += t.cpu;
                        };
                        const auto runPlinth = [&] {
                            const Timing t = plinth.update(records, from, to);
                            p.wall += t.wall, p.cpu += t.cpu;
                        };
                        if ((block + round) % 2 == 0)
                            sendMinimal(), runPlinth();
                        else
                            runPlinth(), sendMinimal();
                    }
                    interleaved.add(m, p, count, plinth.logLines());
                    if (minimal.failed() || plinth.failed())
                        std::fprintf(stderr, "failed statements: minimal %d, plinth %d\n", minimal.failed(),
                            plinth.failed());
                }
            }
            whole.print((doValue + " whole").c_str());
            interleaved.print((doValue + " interleaved").c_str());
        }
        admin.exec(std::string("DROP DATABASE ") + kDatabase);
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "plinth_bench_db: %s\n", error.what());
        return 1;
    }
}
