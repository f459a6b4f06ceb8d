// Plinth against a real three-node MariaDB Galera cluster that scripts/galera-cluster.sh runs
// on 127.0.0.1 (PLINTH_CLUSTER_HOSTS and PLINTH_CLUSTER_DIR). A node is lost the hard way, by
// SIGKILL, in the middle of the work; every test starts with all three nodes running again.

#include "app/Workflow.h"
#include "support/FaultProxy.h"
#include "support/PseudoTerminal.h"
#include "support/RecordingUi.h"
#include "support/SteadyClocks.h"
#include "support/TestServer.h"
#include "support/WaitFor.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <mariadb/mysql.h>

#include <algorithm>
#include <csignal>
#include <map>
#include <set>
#include <sys/types.h>

namespace {

using dbtest::env;

// A client of one node, straight through the client library, for setting up and checking.
class NodeClient final {
public:
    explicit NodeClient(const std::string& hostAndPort)
    {
        const size_t colon = hostAndPort.rfind(':');
        const std::string host = hostAndPort.substr(0, colon);
        const unsigned port = static_cast<unsigned>(std::stoi(hostAndPort.substr(colon + 1)));
        m_mysql = mysql_init(nullptr);
        if (!mysql_real_connect(m_mysql, host.c_str(), env("PLINTH_CLUSTER_USER").c_str(),
                env("PLINTH_CLUSTER_PASSWORD").c_str(), nullptr, port, nullptr, 0))
            throw std::runtime_error("cluster node unusable: " + std::string(mysql_error(m_mysql)));
    }
    ~NodeClient() { mysql_close(m_mysql); }
    NodeClient(const NodeClient&) = delete;
    NodeClient& operator=(const NodeClient&) = delete;

    void exec(const std::string& sql)
    {
        if (mysql_real_query(m_mysql, sql.data(), sql.size()) != 0)
            throw std::runtime_error("cluster statement failed: " + std::string(mysql_error(m_mysql)));
        mysql_free_result(mysql_store_result(m_mysql));
    }
    std::vector<std::vector<std::string>> rows(const std::string& sql)
    {
        if (mysql_real_query(m_mysql, sql.data(), sql.size()) != 0)
            throw std::runtime_error("cluster query failed: " + std::string(mysql_error(m_mysql)));
        std::vector<std::vector<std::string>> out;
        MYSQL_RES* result = mysql_store_result(m_mysql);
        if (!result)
            return out;
        const unsigned fields = mysql_num_fields(result);
        while (MYSQL_ROW row = mysql_fetch_row(result)) {
            std::vector<std::string>& cells = out.emplace_back();
            for (unsigned i = 0; i < fields; ++i)
                cells.push_back(row[i] ? row[i] : "<NULL>");
        }
        mysql_free_result(result);
        return out;
    }

private:
    MYSQL* m_mysql = nullptr;
};

std::vector<std::string> split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t at; (at = text.find(separator, start)) != std::string::npos; start = at + 1)
        parts.push_back(text.substr(start, at - start));
    parts.push_back(text.substr(start));
    return parts;
}

size_t countPrefix(const std::vector<std::string>& log, const std::string& prefix)
{
    return std::count_if(
        log.begin(), log.end(), [&](const std::string& line) { return line.starts_with(prefix); });
}

std::string lastMessage(const RecordingUi& ui)
{
    return ui.messages.empty() ? std::string() : ui.messages.back();
}

class GaleraCluster : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ensureCoreApplication(); }

    void SetUp() override
    {
        if (env("PLINTH_CLUSTER_HOSTS").empty())
            GTEST_SKIP() << "PLINTH_CLUSTER_HOSTS is not set: no cluster (scripts/galera-cluster.sh)";
        nodes = split(env("PLINTH_CLUSTER_HOSTS"), ',');
        ASSERT_EQ(nodes.size(), 3u);
        ASSERT_TRUE(startMissingNodes());
        NodeClient first(nodes[0]);
        first.exec("DROP DATABASE IF EXISTS pc");
        first.exec("CREATE DATABASE pc CHARACTER SET utf8mb4");
        first.exec("CREATE TABLE pc.t (k VARCHAR(10) NOT NULL PRIMARY KEY, v VARCHAR(40)) ENGINE=InnoDB");
    }

    // Brings back every node a test killed; the cluster's own script knows how.
    static bool startMissingNodes()
    {
        QProcess script;
        script.setProcessChannelMode(QProcess::ForwardedChannels);
        script.start(QStringLiteral("bash"),
            { QStringLiteral("-c"), QStringLiteral("source \"$0\" && galera_start_missing \"$1\""),
                QStringLiteral(PLINTH_TEST_DATA "/../../scripts/galera-cluster.sh"),
                QString::fromStdString(env("PLINTH_CLUSTER_DIR")) });
        return script.waitForFinished(4 * kGiveUpMilliseconds) && script.exitCode() == 0;
    }

    // SIGKILL to node n's server (1 to 3), and wait until it is gone.
    void killNode(int n)
    {
        QFile pidFile(
            QString::fromStdString(env("PLINTH_CLUSTER_DIR") + "/node" + std::to_string(n) + "/pid"));
        ASSERT_TRUE(pidFile.open(QIODevice::ReadOnly));
        const pid_t pid = static_cast<pid_t>(pidFile.readAll().trimmed().toInt());
        ASSERT_GT(pid, 0);
        ASSERT_EQ(::kill(pid, SIGKILL), 0);
        ASSERT_TRUE(waitFor([pid] { return ::kill(pid, 0) != 0; }));
    }

    // The table as node n (1 to 3) has it, once that node has applied everything the cluster
    // committed before.
    std::map<std::string, std::string> tableOn(int n)
    {
        NodeClient client(nodes[n - 1]);
        client.exec("SET SESSION wsrep_sync_wait = 1");
        std::map<std::string, std::string> table;
        for (const auto& row : client.rows("SELECT k, v FROM pc.t"))
            table[row[0]] = row[1];
        return table;
    }

    // The host field that names every node, node n's first.
    std::string hostsFrom(int n) const
    {
        std::string hosts = nodes[n - 1];
        for (int other = 1; other <= 3; ++other)
            if (other != n)
                hosts += "," + nodes[other - 1];
        return hosts;
    }

    std::vector<std::string> nodes;
};

// One serial service (/AUTOCONNECT) on a pseudo-terminal of its own, writing into pc.t under
// UPDATE&INSERT through the first node of its host list. Reconnection attempts are due at once:
// the steady clock leaps.
struct Service {
    Service(int com, const std::string& hosts, const QTemporaryDir& dir)
        : com(com)
        , rejectFile(dir.filePath(QStringLiteral("rejects%1.sql").arg(com)))
    {
        qputenv(
            QStringLiteral("PLINTH_COM%1").arg(com).toLatin1().constData(), device.slaveName().toLocal8Bit());
        QFile ini(dir.filePath(QStringLiteral("service%1.ini").arg(com)));
        if (!ini.open(QIODevice::WriteOnly))
            return;
        ini.write("[SETUP]\nMODE=COM" + QByteArray::number(com)
            + "\nSQLHOST=" + QByteArray::fromStdString(hosts)
            + "\nSQLUSER=" + QByteArray::fromStdString(env("PLINTH_CLUSTER_USER"))
            + "\nSQLPW=" + QByteArray::fromStdString(env("PLINTH_CLUSTER_PASSWORD"))
            + "\nSQLDB=pc\nDO=UPDATE&INSERT\nREJECTFILE=" + QFile::encodeName(rejectFile)
            + "\n[PRIMARY]\nSTARTCHAR=1\nENDCHAR=5\nFIELDTYPE=String\nFIELDNAME=k\nTABLE=t\n"
              "[FIELD1]\nSTARTCHAR=7\nENDCHAR=40\nFIELDTYPE=String\nFIELDNAME=v\nUPDATE=Y\nINSERT=Y\n");
        ini.close();
        ui.fields[Field::IniFileName] = ini.fileName();
        workflow.setSteadyClock(leapingSteadyClock());
        workflow.FormShow({ QStringLiteral("/AUTOCONNECT") });
    }

    // Ticks until every line sent has been taken in and nothing waits for the server.
    void tick() { workflow.Timer1Timer(); }
    bool caughtUp() const
    {
        return countPrefix(ui.log, "COM ATTN: ") == sent && !workflow.isWaitingForServer();
    }
    void send(const std::string& line)
    {
        ASSERT_TRUE(device.send(QByteArray::fromStdString(line + "\r\n")));
        ++sent;
    }
    std::string rejects() const
    {
        QFile file(rejectFile);
        return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
    }

    int com;
    QString rejectFile;
    PseudoTerminal device;
    RecordingUi ui;
    Workflow workflow { ui };
    size_t sent = 0;
};

// Two services, on nodes 1 and 2, write overlapping keys while lines arrive; node 2 dies in the
// middle. Every key sent is in the table once, with a value that one of the services sent for
// it, and the service of node 2 goes on through another node.
TEST_F(GaleraCluster, TwoServicesOverlappingKeysWhileANodeDies)
{
    QTemporaryDir dir;
    Service one(1, hostsFrom(1), dir);
    Service two(2, hostsFrom(2), dir);
    ASSERT_EQ(one.workflow.state(), WorkflowState::DatabaseSelected) << lastMessage(one.ui);
    ASSERT_EQ(two.workflow.state(), WorkflowState::DatabaseSelected) << lastMessage(two.ui);
    EXPECT_EQ(countPrefix(two.ui.log, "CONNECTION: Connected to: plinth@" + nodes[1]), 1u);

    std::map<std::string, std::set<std::string>> sentValues;
    const auto round = [&](int r) {
        // Service one writes keys 0..29, service two keys 15..44: keys 15..29 both write.
        const auto line = [&](Service& service, int key) {
            char k[6];
            std::snprintf(k, sizeof k, "K%04d", key);
            const std::string value = "s" + std::to_string(service.com) + "-r" + std::to_string(r);
            sentValues[k].insert(value);
            service.send(std::string(k) + " " + value);
        };
        line(one, r % 30);
        line(two, 15 + (r * 7) % 30);
        line(one, 15 + (r * 11) % 15);
        line(two, 15 + (r * 13) % 15);
        ASSERT_TRUE(tickUntil(
            [&] {
                one.tick();
                two.tick();
            },
            [&] { return one.caughtUp() && two.caughtUp(); }));
    };
    int r = 0;
    for (; r < 30; ++r)
        round(r);
    killNode(2);
    for (; r < 60; ++r)
        round(r);

    // Service two lost node 2 and reconnected through another node of its list.
    EXPECT_GE(countPrefix(two.ui.log, "CONNECTION: Lost after record "), 1u);
    EXPECT_GE(countPrefix(two.ui.log, "CONNECTION: Reconnected to: plinth@" + nodes[0]), 1u)
        << "the service of node 2 should have gone on through node 1";
    EXPECT_EQ(one.rejects(), "");
    EXPECT_EQ(two.rejects(), "");
    // The only failures are the statements that met the dying node (counted, logged, and sent
    // again after reconnecting); certification conflicts were retried.
    EXPECT_EQ(one.workflow.failedStatements(), 0);
    for (const std::string& line : two.ui.log) {
        if (line.starts_with("ERROR ")) {
            EXPECT_TRUE(line.starts_with("ERROR 2013: ") || line.starts_with("ERROR 2006: ")) << line;
        }
    }
    EXPECT_EQ(two.workflow.failedStatements(), static_cast<int>(countPrefix(two.ui.log, "ERROR ")));

    // Read on node 3: each key once (the table's key holds that) and every key sent is there,
    // with one of the values sent for it, and the values the last round sent for its keys.
    const std::map<std::string, std::string> table = tableOn(3);
    EXPECT_EQ(table.size(), sentValues.size());
    for (const auto& [key, values] : sentValues) {
        const auto found = table.find(key);
        ASSERT_NE(found, table.end()) << key;
        EXPECT_TRUE(values.contains(found->second)) << key << " holds " << found->second;
    }
    EXPECT_EQ(tableOn(1), table);
}

// A bulk run through node 1 while node 3 dies: every record lands, readable on node 2.
// Step 4 of a workflow whose grid is built by hand: pc.t's columns k and v under the settings,
// the cluster's login with the given host list.
void prepareRun(
    Workflow& workflow, RecordingUi& ui, const std::string& hosts, const std::vector<std::string>& settings)
{
    ui.fields[Field::Hostname] = QString::fromStdString(hosts);
    ui.fields[Field::Username] = QString::fromStdString(env("PLINTH_CLUSTER_USER"));
    ui.fields[Field::Password] = QString::fromStdString(env("PLINTH_CLUSTER_PASSWORD"));
    ui.fields[Field::DbName] = QStringLiteral("pc");
    RecordModel& model = workflow.model();
    model.grid.setColumnCount(2);
    model.grid.setRowCount(2);
    model.grid.attachDefinition(0, KeyValueList::fromLines({ "TABLE=t", "FIELDNAME=k", "FIELDTYPE=String" }));
    model.grid.attachDefinition(
        1, KeyValueList::fromLines({ "FIELDNAME=v", "FIELDTYPE=String", "UPDATE=Y", "INSERT=Y" }));
    model.primaryColumn = 0;
    model.settings = KeyValueList::fromLines(settings);
    model.firstRowToUpload = 1;
    workflow.setState(WorkflowState::ConfigurationLoaded);
}

std::string statusOf(NodeClient& node, const std::string& name)
{
    const auto rows = node.rows("SHOW STATUS LIKE '" + name + "'");
    return rows.empty() ? std::string() : rows[0][1];
}

// A node cut off from the others (gmcast.isolate) takes connections and the database's selection
// but refuses statements with 1047. A host list passes over it; a statement sent through it is
// sent again, and lands once the node is back in the cluster.
TEST_F(GaleraCluster, NodeOutsideThePrimaryComponent)
{
    // A service on node 3 before it is cut off; its retries pass at once.
    QTemporaryDir dir;
    Service service(1, hostsFrom(3), dir);
    ASSERT_EQ(service.workflow.state(), WorkflowState::DatabaseSelected) << lastMessage(service.ui);
    EXPECT_EQ(countPrefix(service.ui.log, "CONNECTION: Connected to: plinth@" + nodes[2]), 1u);
    service.workflow.setTransientPause([](std::chrono::milliseconds) {});

    NodeClient third(nodes[2]);
    third.exec("SET GLOBAL wsrep_provider_options = 'gmcast.isolate=1'");
    struct Rejoin {
        NodeClient& node;
        ~Rejoin()
        {
            try {
                node.exec("SET GLOBAL wsrep_provider_options = 'gmcast.isolate=0'");
            } catch (const std::exception&) {
            }
        }
    } rejoin { third };
    ASSERT_TRUE(waitFor([&] { return statusOf(third, "wsrep_ready") == "OFF"; }));

    {
        RecordingUi ui;
        Workflow workflow { ui };
        prepareRun(workflow, ui, hostsFrom(3), { "DO=UPDATE&INSERT" });
        workflow.ConnectClick();
        ASSERT_EQ(workflow.state(), WorkflowState::DatabaseSelected) << lastMessage(ui);
        EXPECT_EQ(countPrefix(ui.log, "CONNECTION: Connected to: plinth@" + nodes[0]), 1u);
    }

    // The service's statement meets 1047 through every retry; the record waits, and the service
    // reconnects through the list to node 1, where it lands.
    service.send("S0001 while node 3 is cut off");
    ASSERT_TRUE(tickUntil([&] { service.tick(); }, [&] { return service.caughtUp(); }));
    // The UPDATE through every retry, then (as after any failed UPDATE) the INSERT.
    EXPECT_EQ(countPrefix(service.ui.log, "RETRY: ERROR 1047: "), 2 * TransientRetry().pauses.size());
    EXPECT_EQ(countPrefix(service.ui.log, "CONNECTION: Reconnected to: plinth@" + nodes[0]), 1u);
    EXPECT_EQ(service.rejects(), "");
    EXPECT_EQ(tableOn(1), (std::map<std::string, std::string> { { "S0001", "while node 3 is cut off" } }));

    RecordingUi ui;
    Workflow workflow { ui };
    prepareRun(workflow, ui, nodes[2], { "DO=UPDATE&INSERT" });
    RecordModel& model = workflow.model();
    model.grid.setRowCount(3);
    const std::vector<std::string_view> cells { "N0001", "through node 3" };
    model.grid.setRow(1, cells);
    int pauses = 0;
    workflow.setTransientPause([&](std::chrono::milliseconds) {
        if (++pauses == 1) {
            third.exec("SET GLOBAL wsrep_provider_options = 'gmcast.isolate=0'");
            waitFor([&] { return statusOf(third, "wsrep_ready") == "ON"; });
        }
    });
    workflow.ConnectClick();
    ASSERT_EQ(workflow.state(), WorkflowState::DatabaseSelected) << lastMessage(ui);
    workflow.UpdateSQLTable();
    EXPECT_EQ(pauses, 1);
    EXPECT_EQ(countPrefix(ui.log, "RETRY: ERROR 1047: "), 1u);
    EXPECT_EQ(workflow.failedStatements(), 0);
    EXPECT_EQ(tableOn(1),
        (std::map<std::string, std::string> {
            { "N0001", "through node 3" }, { "S0001", "while node 3 is cut off" } }));
}

TEST_F(GaleraCluster, BulkRunWhileANodeDies)
{
    RecordingUi ui;
    Workflow workflow { ui };
    prepareRun(workflow, ui, hostsFrom(1), { "DO=UPDATE&INSERT", "BULK=50" });
    RecordModel& model = workflow.model();
    constexpr int kRecords = 2000;
    model.grid.setRowCount(kRecords + 2);
    std::map<std::string, std::string> expected;
    for (int row = 1; row <= kRecords; ++row) {
        char k[6];
        std::snprintf(k, sizeof k, "B%04d", row);
        const std::string value = "bulk " + std::to_string(row);
        const std::vector<std::string_view> cells { k, value };
        model.grid.setRow(row, cells);
        expected[k] = value;
    }
    // Half of the keys are in the table already, with other values.
    NodeClient first(nodes[0]);
    for (int row = 2; row <= kRecords; row += 200) {
        std::string insert = "INSERT INTO pc.t VALUES ";
        for (int at = row; at < row + 100 && at <= kRecords; at += 2) {
            char k[6];
            std::snprintf(k, sizeof k, "B%04d", at);
            insert += std::string(at == row ? "" : ",") + "('" + k + "', 'old')";
        }
        first.exec(insert);
    }
    workflow.ConnectClick();
    ASSERT_EQ(workflow.state(), WorkflowState::DatabaseSelected) << lastMessage(ui);

    bool killed = false;
    ui.onLog = [&](const std::string& line) {
        if (!killed && line.starts_with("BATCH: records 1 to 50")) {
            killed = true;
            killNode(3);
        }
    };
    workflow.UpdateSQLTable();
    EXPECT_TRUE(killed);
    EXPECT_EQ(workflow.failedStatements(), 0);
    EXPECT_TRUE(ui.rejected.empty()) << (ui.rejected.empty() ? "" : ui.rejected.front());
    ASSERT_FALSE(ui.summaries.empty());
    EXPECT_TRUE(ui.summaries.back().starts_with("SUMMARY: 2000 records: 2000 written"))
        << ui.summaries.back();
    EXPECT_EQ(tableOn(2), expected);
}

// A large report's run (--batch /AUTORUN reconnects) through node 1, written into a table that
// holds half of its keys already; the records and the table a clean run leaves.
struct LargeRun {
    static constexpr int kRecords = 3000;

    LargeRun(const std::string& hosts, const std::vector<std::string>& settings, NodeClient& node)
    {
        prepareRun(workflow, ui, hosts, settings);
        RecordModel& model = workflow.model();
        model.grid.setRowCount(kRecords + 2);
        std::string insert;
        for (int row = 1; row <= kRecords; ++row) {
            char k[6];
            std::snprintf(k, sizeof k, "L%04d", row);
            const std::string value = "large " + std::to_string(row);
            const std::vector<std::string_view> cells { k, value };
            model.grid.setRow(row, cells);
            expected[k] = value;
            if (row % 2 == 0)
                insert += std::string(insert.empty() ? "INSERT INTO pc.t VALUES " : ",") + "('" + k
                    + "', 'old')";
        }
        if (settings.front() != "DO=INSERTONLY")
            node.exec(insert);
        workflow.setRunReconnects(true);
        workflow.setSteadyClock(frozenSteadyClock());
        workflow.setTransientPause([](std::chrono::milliseconds) {});
        workflow.setReconnectPause([](std::chrono::milliseconds) { return true; });
    }
    std::string summary() const { return ui.summaries.empty() ? std::string() : ui.summaries.back(); }

    RecordingUi ui;
    Workflow workflow { ui };
    std::map<std::string, std::string> expected;
};

// The node that serves a large run dies in the middle of it, record by record and in batches: the
// run connects again through its host list and goes on. Each record is counted once, as a clean
// run counts it, and once node 1 is back every node holds what a clean run leaves.
TEST_F(GaleraCluster, RunOutlivesTheDeathOfItsNode)
{
    struct Case {
        std::vector<std::string> settings;
        std::string trigger; // node 1 dies at this log line
        int count;
    } cases[] = {
        { { "DO=UPDATE&INSERT", "BULK=100" }, "BATCH: records 1001 to 1100", 1 },
        { { "DO=UPDATE&INSERT" }, "UPDATING: ", 1000 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings.back());
        ASSERT_TRUE(startMissingNodes());
        NodeClient second(nodes[1]);
        second.exec("TRUNCATE pc.t");
        LargeRun run(hostsFrom(1), c.settings, second);
        run.workflow.ConnectClick();
        ASSERT_EQ(run.workflow.state(), WorkflowState::DatabaseSelected) << lastMessage(run.ui);
        int seen = 0;
        run.ui.onLog = [&](const std::string& line) {
            if (line.starts_with(c.trigger) && ++seen == c.count)
                killNode(1);
        };
        run.workflow.UpdateSQLTable();
        EXPECT_GE(seen, c.count);
        EXPECT_EQ(run.workflow.failedStatements(), 0);
        EXPECT_TRUE(run.ui.rejected.empty()) << (run.ui.rejected.empty() ? "" : run.ui.rejected.front());
        EXPECT_TRUE(run.summary().starts_with(
            "SUMMARY: 3000 records: 3000 written (1500 updated, 1500 inserted), 0 not written, "))
            << run.summary();
        EXPECT_NE(
            run.summary().find("; connected again 1 time after the connection was lost"), std::string::npos)
            << run.summary();
        EXPECT_EQ(
            countPrefix(run.ui.log, "CONNECTION: Reconnected to: plinth@" + nodes[1] + " at attempt 1"), 1u);
        EXPECT_EQ(run.workflow.counters().reconnections.load(), 1u);
        ASSERT_TRUE(startMissingNodes());
        for (int n = 1; n <= 3; ++n)
            EXPECT_EQ(tableOn(n), run.expected) << "node " << n;
    }
}

// The answer of a batch's COMMIT is lost on its way from node 1 (a proxy takes it away, and
// refuses the connections after it): the run reaches node 2, which shows what node 1 committed
// once it has applied it (causal reads), finds the batch's key there and does not send it again.
TEST_F(GaleraCluster, RunFindsACommitWhoseAnswerWasLostOnTheNextNode)
{
    const size_t colon = nodes[0].rfind(':');
    FaultProxy proxy(std::stoi(nodes[0].substr(colon + 1)));
    ASSERT_NE(proxy.port(), 0);
    proxy.refuseAfterDrop();
    NodeClient second(nodes[1]);
    LargeRun run("127.0.0.1:" + std::to_string(proxy.port()) + "," + nodes[1] + "," + nodes[2],
        { "DO=INSERTONLY", "BULK=100" }, second);
    run.workflow.ConnectClick();
    ASSERT_EQ(run.workflow.state(), WorkflowState::DatabaseSelected) << lastMessage(run.ui);
    proxy.dropAnswerOf("COMMIT", 11);
    run.workflow.UpdateSQLTable();
    EXPECT_EQ(proxy.dropped(), 1);
    EXPECT_EQ(
        countPrefix(run.ui.log,
            "CHECK: records 1001 to 1100: the connection was lost before their COMMIT was answered; the key "
            "L1001 is in the table: written"),
        1u);
    EXPECT_EQ(
        countPrefix(run.ui.log, "CONNECTION: Reconnected to: plinth@" + nodes[1] + " at attempt 1"), 1u);
    EXPECT_EQ(run.workflow.failedStatements(), 0);
    EXPECT_TRUE(run.ui.rejected.empty()) << (run.ui.rejected.empty() ? "" : run.ui.rejected.front());
    EXPECT_TRUE(run.summary().starts_with(
        "SUMMARY: 3000 records: 3000 written (0 updated, 3000 inserted), 0 not written, "))
        << run.summary();
    for (int n = 1; n <= 3; ++n)
        EXPECT_EQ(tableOn(n), run.expected) << "node " << n;
}

} // namespace
