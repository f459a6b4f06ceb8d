// Step 4 on N records against the least possible client: the same statement texts, one
// mysql_real_query each, autocommit, nothing else. Both talk to the same private server in one
// run. Usage: plinth_bench_db [records] [rounds]; the server comes from PLINTH_TEST_DB_*.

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
        throw std::runtime_error(std::string(name) + " is not set; start the server with scripts/db-server.sh");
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

    void showMessage(const std::string& text) override { std::fprintf(stderr, "message: %s\n", text.c_str()); }
    void showError(const std::string& text) override { std::fprintf(stderr, "error: %s\n", text.c_str()); }
    void showLoginModal() override {}
    void appendLog(const std::string& line) override { lines.push_back(line); }
    bool isLogVisible() const override { return logVisible; }
    void showLog() override { logVisible = true; }
    void setLogVisible(bool visible) override { logVisible = visible; }
    QString fieldText(Field field) const override
    {
        const auto found = fields.find(field);
        return found == fields.end() ? QString() : found->second;
    }
    void setFieldText(Field field, const QString& text) override { fields[field] = text; }
    void closeMainWindow() override {}
    void keepPainted() override { ++paints; }
};

class Client final {
public:
    Client()
    {
        m_mysql = mysql_init(nullptr);
        mysql_options(m_mysql, MYSQL_SET_CHARSET_NAME, "utf8mb4");
        if (!mysql_real_connect(m_mysql, env("PLINTH_TEST_DB_HOST").c_str(), env("PLINTH_TEST_DB_USER").c_str(),
                                env("PLINTH_TEST_DB_PASSWORD").c_str(), nullptr,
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
        records.push_back({code, std::to_string(i % 1000), "item " + std::to_string(i) + " \xF9\xEC\xE5\xED kid's"});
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
            UpdateStart(list, "stock");
            UpdateUnquoted(list, "qty", r.qty);
            UpdateQuoted(list, "descr", r.descr);
            UpdateClose(list, "code", r.code);
            statements.push_back(cp1255::toUtf8(statementText(list)));
        }
        InsertStart(list, "stock");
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
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

class Stopwatch final {
public:
    Timing stop() const
    {
        return {Seconds(std::chrono::steady_clock::now() - m_wall).count(), cpuNow() - m_cpu};
    }

private:
    std::chrono::steady_clock::time_point m_wall = std::chrono::steady_clock::now();
    double m_cpu = cpuNow();
};

Timing runMinimal(Client& admin, const std::vector<std::string>& statements)
{
    admin.exec("TRUNCATE TABLE stock");
    Client client;
    client.exec(std::string("USE ") + kDatabase);
    const Stopwatch watch;
    int failed = 0;
    for (const auto& statement : statements)
        failed += client.query(statement) != 0;
    const Timing timing = watch.stop();
    if (failed)
        std::fprintf(stderr, "minimal client: %d statements failed\n", failed);
    return timing;
}

Timing runPlinth(Client& admin, const std::vector<Record>& records, const std::string& doValue, size_t& logLines)
{
    admin.exec("TRUNCATE TABLE stock");
    StoringUi ui;
    ui.fields[Field::Hostname] = QString::fromStdString(env("PLINTH_TEST_DB_HOST"));
    ui.fields[Field::Username] = QString::fromStdString(env("PLINTH_TEST_DB_USER"));
    ui.fields[Field::Password] = QString::fromStdString(env("PLINTH_TEST_DB_PASSWORD"));
    ui.fields[Field::DbName] = QString::fromLatin1(kDatabase);
    Workflow workflow(ui);
    RecordModel& model = workflow.model();
    model.grid.setColumnCount(3);
    model.grid.attachDefinition(0, KeyValueList::fromLines({"TABLE=stock", "FIELDNAME=code", "FIELDTYPE=String"}));
    model.grid.attachDefinition(
        1, KeyValueList::fromLines({"FIELDNAME=qty", "FIELDTYPE=Integer", "UPDATE=Y", "INSERT=Y"}));
    model.grid.attachDefinition(
        2, KeyValueList::fromLines({"FIELDNAME=descr", "FIELDTYPE=String", "UPDATE=Y", "INSERT=Y", "IFEMPTY=EXCLUDE"}));
    model.primaryColumn = 0;
    model.settings = KeyValueList::fromLines({"DO=" + doValue});
    model.grid.setRowCount(static_cast<int>(records.size()) + 2);
    for (size_t i = 0; i < records.size(); ++i) {
        const std::string_view cells[] = {records[i].code, records[i].qty, records[i].descr};
        model.grid.setRow(static_cast<int>(i) + 1, cells);
    }
    workflow.setState(1);
    workflow.ConnectClick();
    if (workflow.state() != 4)
        throw std::runtime_error("plinth could not connect");

    const Stopwatch watch;
    workflow.UpdateSQLTable();
    const Timing timing = watch.stop();
    logLines = ui.lines.size();
    if (workflow.failedStatements())
        std::fprintf(stderr, "plinth: %d statements failed\n", workflow.failedStatements());
    return timing;
}

double median(const std::vector<Timing>& timings, double Timing::*field)
{
    std::vector<double> values;
    for (const auto& t : timings)
        values.push_back(t.*field);
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    try {
        const int count = argc > 1 ? std::atoi(argv[1]) : 20000;
        const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
        Client admin;
        admin.exec(std::string("DROP DATABASE IF EXISTS ") + kDatabase);
        admin.exec(std::string("CREATE DATABASE ") + kDatabase + " CHARACTER SET utf8mb4");
        admin.exec(std::string("USE ") + kDatabase);
        admin.exec("CREATE TABLE stock (code VARCHAR(20) NOT NULL PRIMARY KEY, qty INT, descr VARCHAR(100))");

        const auto records = makeRecords(count);
        std::printf("records: %d, rounds: %d; rates are medians of the rounds, the ratio (plinth rate / minimal\n"
                    "rate) the median of each round's ratio, cpu the process's CPU time per record\n",
                    count, rounds);
        std::printf("%-14s %14s %14s %8s %16s %16s\n", "DO", "minimal rec/s", "plinth rec/s", "ratio",
                    "minimal cpu us/rec", "plinth cpu us/rec");
        for (const std::string doValue : {"INSERTONLY", "UPDATE&INSERT"}) {
            const auto statements = minimalStatements(records, doValue != "INSERTONLY");
            std::vector<Timing> minimal, plinth;
            size_t logLines = 0;
            for (int round = 0; round < rounds; ++round) {
                // Alternate the order so that neither side always runs on a warmer server.
                if (round % 2 == 0) {
                    minimal.push_back(runMinimal(admin, statements));
                    plinth.push_back(runPlinth(admin, records, doValue, logLines));
                } else {
                    plinth.push_back(runPlinth(admin, records, doValue, logLines));
                    minimal.push_back(runMinimal(admin, statements));
                }
            }
            // Each round's two runs are neighbours in time, so their ratio is the least
            // disturbed by other load on the machine; the median of those ratios is the figure.
            std::vector<Timing> ratios;
            for (int round = 0; round < rounds; ++round)
                ratios.push_back({minimal[round].wall / plinth[round].wall, 0});
            const double minimalRate = count / median(minimal, &Timing::wall);
            const double plinthRate = count / median(plinth, &Timing::wall);
            std::printf("%-14s %14.0f %14.0f %8.3f %16.1f %16.1f   (log lines kept: %zu)\n", doValue.c_str(),
                        minimalRate, plinthRate, median(ratios, &Timing::wall),
                        median(minimal, &Timing::cpu) * 1e6 / count, median(plinth, &Timing::cpu) * 1e6 / count,
                        logLines);
            std::printf("%-14s", "  per round");
            for (const auto& ratio : ratios)
                std::printf(" %.3f", ratio.wall);
            std::printf("\n");
        }
        admin.exec(std::string("DROP DATABASE ") + kDatabase);
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "plinth_bench_db: %s\n", error.what());
        return 1;
    }
}
