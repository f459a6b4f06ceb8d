#include "DbTestSupport.h"

#include "db/DbConnection.h"
#include "db/ServerConnect.h"
#include "support/ServerOfItsOwn.h" // this program sets the server's global variables
#include "support/WaitFor.h"
#include "text/Cp1255.h"

#include <QTemporaryDir>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <set>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using dbtest::DbTest;
using dbtest::Harness;
using dbtest::OptionFileHome;

TEST(ConnectionCharset, OnlyUtf8AndSingleByteSets)
{
    const struct {
        std::string configured;
        std::optional<std::string> name;
        TextForm form;
    } cases[] = {
        { "", "utf8mb4", TextForm::Utf8 },
        { "  ", "utf8mb4", TextForm::Utf8 },
        { "UTF8MB4", "utf8mb4", TextForm::Utf8 },
        { "utf8", "utf8", TextForm::Utf8 },
        { "utf8mb3", "utf8mb3", TextForm::Utf8 },
        { "latin1", "latin1", TextForm::SingleByte },
        { "Hebrew", "hebrew", TextForm::SingleByte },
        { "cp1256", "cp1256", TextForm::SingleByte },
        { "gbk", std::nullopt, {} },
        { "sjis", std::nullopt, {} },
        { "big5", std::nullopt, {} },
        { "cp932", std::nullopt, {} },
        { "ucs2", std::nullopt, {} },
        { "utf16", std::nullopt, {} },
        { "latin1;", std::nullopt, {} },
        { "nonsense", std::nullopt, {} },
    };
    for (const auto& c : cases) {
        const auto charset = connectionCharset(c.configured);
        ASSERT_EQ(charset.has_value(), c.name.has_value()) << c.configured;
        if (charset) {
            EXPECT_EQ(charset->name, *c.name);
            EXPECT_EQ(charset->form, c.form) << c.configured;
        }
    }
}

TEST(ServerAddresses, HostsPortsAndLists)
{
    using Servers = std::vector<std::pair<QString, unsigned>>;
    const struct {
        QString field;
        Servers servers;
    } cases[] = {
        { QString(), { { QString(), 0 } } },
        { QStringLiteral("db1"), { { QStringLiteral("db1"), 0 } } },
        { QStringLiteral("db1:3307"), { { QStringLiteral("db1"), 3307 } } },
        { QStringLiteral(" a , b:3310 ,c"),
            { { QStringLiteral("a"), 0 }, { QStringLiteral("b"), 3310 }, { QStringLiteral("c"), 0 } } },
        { QStringLiteral("a,,b,"), { { QStringLiteral("a"), 0 }, { QStringLiteral("b"), 0 } } },
        { QStringLiteral("::1"), { { QStringLiteral("::1"), 0 } } },
        { QStringLiteral("[::1]:3307"), { { QStringLiteral("::1"), 3307 } } },
        { QStringLiteral(","), { { QString(), 0 } } },
    };
    for (const auto& c : cases) {
        Servers servers;
        for (const ServerAddress& server : serverAddresses(c.field)) {
            servers.emplace_back(server.host, server.port);
            EXPECT_EQ(server.problem, "") << c.field.toStdString();
        }
        EXPECT_EQ(servers, c.servers) << c.field.toStdString();
    }
}

// An entry whose port is not a number from 1 to 65535, or that has a port and no host, is refused
// as it stands, never looked up as a host name: a name has no colon.
TEST(ServerAddresses, ABadPortIsRefused)
{
    const struct {
        const char* entry;
        const char* problem;
    } cases[] = {
        { ":99999", "has a port that is not a number from 1 to 65535" },
        { ":0", "has a port that is not a number from 1 to 65535" },
        { ":", "has a port that is not a number from 1 to 65535" },
        { "db1:x3307", "has a port that is not a number from 1 to 65535" },
        { "db1:65536", "has a port that is not a number from 1 to 65535" },
        { "db1:", "has a port that is not a number from 1 to 65535" },
        { "[::1]:0", "has a port that is not a number from 1 to 65535" },
        { ":3307", "names no host before its port" },
        { "[]:3307", "names no host before its port" },
    };
    for (const auto& c : cases) {
        const std::vector<ServerAddress> servers = serverAddresses(QString::fromLatin1(c.entry));
        ASSERT_EQ(servers.size(), 1u) << c.entry;
        EXPECT_EQ(servers[0].problem, "the host entry '" + std::string(c.entry) + "' " + c.problem);
        // The same entry in a list is refused there too, and the next one is still tried.
        const std::vector<ServerAddress> listed
            = serverAddresses(QString::fromLatin1(c.entry) + QStringLiteral(",db2"));
        ASSERT_EQ(listed.size(), 2u) << c.entry;
        EXPECT_FALSE(listed[0].problem.empty()) << c.entry;
        EXPECT_EQ(listed[1].host, QStringLiteral("db2"));
    }

    // Step 3 says so without an attempt.
    DbConnection connection;
    const ConnectOutcome outcome = connectToServer(connection, { *connectionCharset(""), {}, -1 },
        { QStringLiteral(":99999"), QStringLiteral("u"), QStringLiteral("p") }, "db");
    EXPECT_EQ(outcome.reached, ConnectReached::Nothing);
    EXPECT_EQ(outcome.error, "the host entry ':99999' has a port that is not a number from 1 to 65535");
}

class ServerConnect : public DbTest {
protected:
    // Connections of the code under test that have the test's database selected.
    int connectionsOnDatabase()
    {
        return std::stoi(admin->scalar("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE DB='"
            + database() + "' AND ID <> CONNECTION_ID()"));
    }
    // The server takes a moment to drop a closed connection from its list.
    int connectionsSettlingAt(int expected)
    {
        int count = 0;
        waitFor([&] { return (count = connectionsOnDatabase()) == expected; });
        return count;
    }
    static void expectNoPassword(const RecordingUi& ui)
    {
        const std::string password = dbtest::env("PLINTH_TEST_DB_PASSWORD");
        for (const auto* texts : { &ui.log, &ui.messages, &ui.errors })
            for (const auto& text : *texts)
                EXPECT_EQ(text.find(password), std::string::npos) << text;
    }
};

TEST_F(ServerConnect, ConnectsSelectsAndResetCloses)
{
    Harness h(database());
    h.configure(dbtest::stockColumns(), {});
    h.workflow.ConnectClick();
    EXPECT_EQ(h.workflow.state(), WorkflowState::DatabaseSelected);
    EXPECT_EQ(h.ui.loginShown, 0);
    EXPECT_TRUE(h.ui.messages.empty());
    EXPECT_EQ(h.logFrom(1),
        (std::vector<std::string> { "CONNECTION: Connected to: plinth@127.0.0.1:3306",
            "CONNECTION: Connected to db: " + database() }));
    EXPECT_NE(dbtest::env("MYSQL_TCP_PORT"), "3306"); // the line names 3306 whatever the port
    EXPECT_EQ(connectionsSettlingAt(1), 1);
    expectNoPassword(h.ui);

    h.workflow.Button3Click();
    EXPECT_EQ(h.workflow.state(), WorkflowState::NothingLoaded);
    EXPECT_EQ(connectionsSettlingAt(0), 0);
}

TEST_F(ServerConnect, LoginWindowWhenAFieldIsEmpty)
{
    for (const Field empty : { Field::Hostname, Field::Username, Field::Password }) {
        Harness h(database());
        h.configure(dbtest::stockColumns(), {});
        const QString kept = h.ui.fields[empty];
        h.ui.fields[empty].clear();
        h.ui.onLogin = [&](RecordingUi& ui) { ui.fields[empty] = kept; };
        h.workflow.ConnectClick();
        EXPECT_EQ(h.ui.loginShown, 1);
        EXPECT_EQ(h.workflow.state(), WorkflowState::DatabaseSelected) << static_cast<int>(empty);
    }
}

TEST_F(ServerConnect, WrongPasswordShowsTheLibraryTextAndKeepsTheState)
{
    Harness h(database());
    h.configure(dbtest::stockColumns(), {});
    h.ui.fields[Field::Password] = QStringLiteral("not-the-password");
    h.workflow.ConnectClick();
    EXPECT_EQ(h.workflow.state(), WorkflowState::ConfigurationLoaded);
    ASSERT_EQ(h.ui.messages.size(), 1u);
    EXPECT_EQ(h.ui.messages[0].rfind("Access denied for user 'plinth'", 0), 0u) << h.ui.messages[0];
    EXPECT_EQ(h.ui.messages[0].find("not-the-password"), std::string::npos);
    // The log keeps the failure too, with the server's name.
    EXPECT_EQ(h.logFrom(1),
        (std::vector<std::string> { "CONNECTION FAILED: plinth@127.0.0.1:3306: " + h.ui.messages[0] }));
    EXPECT_EQ(h.ui.logKinds.back(), LogKind::Failure);
    EXPECT_TRUE(h.ui.errors.empty());
    expectNoPassword(h.ui);

    // The fields were full, so no login window; the status line points to it.
    EXPECT_EQ(h.ui.loginShown, 0);
    ASSERT_FALSE(h.ui.statuses.empty());
    EXPECT_EQ(
        h.ui.statuses.back(), "The server refused the user or password: the next step 3 opens LOGIN first");

    // The next step 3 does not send the same password again without a word: the login window
    // opens first, and what it holds when closed is sent.
    h.ui.onLogin = [](RecordingUi& ui) {
        ui.fields[Field::Password] = QString::fromStdString(dbtest::env("PLINTH_TEST_DB_PASSWORD"));
    };
    h.workflow.ConnectClick();
    EXPECT_EQ(h.ui.loginShown, 1);
    EXPECT_EQ(h.workflow.state(), WorkflowState::DatabaseSelected);
}

// Only a refused login opens the login window on the next step 3: a server that does not answer
// is no reason to ask for the password.
TEST_F(ServerConnect, AServerThatDoesNotAnswerDoesNotAskForTheLogin)
{
    Harness h(database());
    h.configure(dbtest::stockColumns(), {});
    // A port nobody listens on: the first free one the system hands out, closed again.
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(probe, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length), 0);
    ::close(probe);
    h.ui.fields[Field::Hostname] = QStringLiteral("127.0.0.1:%1").arg(ntohs(address.sin_port));
    for (int attempt = 0; attempt < 2; ++attempt) {
        h.workflow.ConnectClick();
        EXPECT_EQ(h.workflow.state(), WorkflowState::ConfigurationLoaded);
    }
    EXPECT_EQ(h.ui.messages.size(), 2u);
    EXPECT_EQ(h.ui.loginShown, 0);
}

TEST_F(ServerConnect, UnreachableHostAfterAFailedSelection)
{
    Harness h(database());
    h.configure(dbtest::stockColumns(), {});
    h.ui.fields[Field::DbName] = QStringLiteral("pt_no_such_database");
    h.workflow.ConnectClick();
    EXPECT_EQ(h.workflow.state(), WorkflowState::Connected);
    EXPECT_EQ(h.ui.messages, (std::vector<std::string> { "Error attaching to: pt_no_such_database" }));
    EXPECT_EQ(h.logFrom(1),
        (std::vector<std::string> { "CONNECTION: Connected to: plinth@127.0.0.1:3306",
            "CONNECTION FAILED: Error attaching to: pt_no_such_database: ERROR 1049: Unknown database "
            "'pt_no_such_database'" }));

    // Nothing listens there (the server binds 127.0.0.1 only): the library's text, state kept.
    h.ui.fields[Field::Hostname] = QStringLiteral("127.0.0.2");
    h.workflow.ConnectClick();
    EXPECT_EQ(h.workflow.state(), WorkflowState::Connected);
    ASSERT_EQ(h.ui.messages.size(), 2u);
    EXPECT_NE(h.ui.messages[1].find("127.0.0.2"), std::string::npos) << h.ui.messages[1];
    EXPECT_LE(h.ui.messages[1].size(), 200u);
    EXPECT_EQ(h.ui.log.size(), 4u);
    EXPECT_EQ(h.ui.log.back(), "CONNECTION FAILED: plinth@127.0.0.2:3306: " + h.ui.messages[1]);
    expectNoPassword(h.ui);
}

// A host list: the first server that answers, in order; the log line names its port when the
// entry gave one. Nothing listens on 127.0.0.2 and 127.0.0.3 (the server binds 127.0.0.1 only).
TEST_F(ServerConnect, FirstServerOfTheListThatAnswers)
{
    const QString port = QString::fromStdString(dbtest::env("PLINTH_TEST_DB_PORT"));
    const struct {
        QString field;
        std::string logged;
    } cases[] = {
        { QStringLiteral("127.0.0.1:") + port, "plinth@127.0.0.1:" + port.toStdString() },
        { QStringLiteral("127.0.0.2:%1, 127.0.0.1:%1,127.0.0.3").arg(port),
            "plinth@127.0.0.1:" + port.toStdString() },
        { QStringLiteral("127.0.0.2,127.0.0.1"), "plinth@127.0.0.1:3306" },
    };
    for (const auto& c : cases) {
        Harness h(database());
        h.configure(dbtest::stockColumns(), {});
        h.ui.fields[Field::Hostname] = c.field;
        h.workflow.ConnectClick();
        EXPECT_EQ(h.workflow.state(), WorkflowState::DatabaseSelected) << c.field.toStdString();
        EXPECT_TRUE(h.ui.messages.empty()) << h.ui.messages.front();
        EXPECT_EQ(h.logFrom(1),
            (std::vector<std::string> {
                "CONNECTION: Connected to: " + c.logged, "CONNECTION: Connected to db: " + database() }));
    }

    // None answers: one box naming each server with its reason, the same in the log; state kept.
    Harness h(database());
    h.configure(dbtest::stockColumns(), {});
    h.ui.fields[Field::Hostname] = QStringLiteral("127.0.0.2:%1,127.0.0.3").arg(port);
    h.workflow.ConnectClick();
    EXPECT_EQ(h.workflow.state(), WorkflowState::ConfigurationLoaded);
    ASSERT_EQ(h.ui.messages.size(), 1u);
    EXPECT_TRUE(h.ui.messages[0].starts_with("127.0.0.2:" + port.toStdString() + ": ")) << h.ui.messages[0];
    EXPECT_NE(h.ui.messages[0].find("; 127.0.0.3: "), std::string::npos) << h.ui.messages[0];
    EXPECT_EQ(h.logFrom(1),
        (std::vector<std::string> { "CONNECTION FAILED: plinth@127.0.0.2:" + port.toStdString()
            + ",127.0.0.3: " + h.ui.messages[0] }));
    expectNoPassword(h.ui);
}

TEST_F(ServerConnect, ConnectingAgainReplacesTheConnection)
{
    // Connections of the test user without a database: ours after its failed selection, and
    // perhaps for a moment one of a test running beside this one.
    const auto idleConnections = [&] {
        std::set<std::string> ids;
        for (const auto& row :
            admin->rows("SELECT ID FROM information_schema.PROCESSLIST WHERE USER='plinth' "
                        "AND DB IS NULL AND ID <> CONNECTION_ID()"))
            ids.insert(row[0]);
        return ids;
    };
    Harness h(database());
    h.configure(dbtest::stockColumns(), {});
    h.ui.fields[Field::DbName] = QStringLiteral("pt_no_such_database");
    h.workflow.ConnectClick();
    ASSERT_EQ(h.workflow.state(), WorkflowState::Connected);
    const std::set<std::string> first = idleConnections();
    ASSERT_FALSE(first.empty());

    h.ui.fields[Field::DbName] = QString::fromStdString(database());
    h.workflow.ConnectClick();
    EXPECT_EQ(h.workflow.state(), WorkflowState::DatabaseSelected);
    EXPECT_EQ(h.ui.loginShown, 0);
    EXPECT_EQ(connectionsSettlingAt(1), 1);
    // The first connection is gone (closed, not left open beside the new one).
    std::set<std::string> left;
    waitFor([&] {
        left.clear();
        for (const auto& id : idleConnections())
            if (first.contains(id))
                left.insert(id);
        return left.empty();
    });
    EXPECT_TRUE(left.empty());
}

// The server's max_allowed_packet, which bounds every statement, is read with each connection:
// a reconnection may meet another node of a host list, or a server started anew.
TEST_F(ServerConnect, EachConnectionReadsTheServersPacketLimit)
{
    const std::string before = admin->scalar("SELECT @@GLOBAL.max_allowed_packet");
    DbConnection connection;
    const auto connect = [&] {
        return connection.connect(*connectionCharset(""), {}, TestDatabase::host(),
            static_cast<unsigned>(std::stoi(dbtest::env("PLINTH_TEST_DB_PORT"))), TestDatabase::user(),
            TestDatabase::password());
    };
    ASSERT_FALSE(connect());
    EXPECT_EQ(connection.maxPacket(), std::stoull(before));
    admin->exec("SET GLOBAL max_allowed_packet = 1048576");
    const auto again = connect();
    admin->exec("SET GLOBAL max_allowed_packet = " + before);
    ASSERT_FALSE(again);
    EXPECT_EQ(connection.maxPacket(), 1048576u);
}

TEST_F(ServerConnect, MultiByteCharacterSetIsRefused)
{
    Harness h(database());
    h.configure(dbtest::stockColumns(), { "SQLCHARSET=gbk" });
    h.workflow.ConnectClick();
    EXPECT_EQ(h.workflow.state(), WorkflowState::ConfigurationLoaded);
    ASSERT_EQ(h.ui.errors.size(), 1u);
    EXPECT_NE(h.ui.errors[0].find("SQLCHARSET gbk"), std::string::npos) << h.ui.errors[0];
    EXPECT_EQ(h.ui.loginShown, 0);
    EXPECT_EQ(connectionsOnDatabase(), 0);
}

// An empty field lets the client option files supply the value: here the password, from the
// [plinth] group.
TEST_F(ServerConnect, OptionFilesSupplyAnEmptyPassword)
{
    OptionFileHome home("[plinth]\npassword=" + dbtest::env("PLINTH_TEST_DB_PASSWORD") + "\n");
    Harness h(database());
    h.configure(dbtest::stockColumns(), {});
    h.ui.fields[Field::Password].clear();
    h.workflow.ConnectClick();
    EXPECT_EQ(h.ui.loginShown, 1); // still asked for, as the field is empty
    EXPECT_EQ(h.workflow.state(), WorkflowState::DatabaseSelected)
        << (h.ui.messages.empty() ? "" : h.ui.messages.back());
}

// An option file's default-character-set does not replace the configured one: a byte of
// code page 1255 lands unchanged in a latin1 column on a latin1 connection.
TEST_F(ServerConnect, OptionFileCannotChangeTheCharacterSet)
{
    OptionFileHome home("[client]\ndefault-character-set=utf8mb4\n[plinth]\ndefault-character-set=cp1251\n");
    admin->exec("CREATE TABLE t (k VARCHAR(10) CHARACTER SET latin1 PRIMARY KEY)");
    Harness h(database());
    h.configure(
        { { "TABLE=t", "FIELDNAME=k", "FIELDTYPE=String" } }, { "DO=INSERTONLY", "SQLCHARSET=latin1" });
    h.connect();
    h.addRecord({ "\xE9" });
    h.workflow.UpdateSQLTable();
    EXPECT_EQ(admin->scalar("SELECT HEX(k) FROM t"), "E9");
}

// A session that starts with NO_BACKSLASH_ESCAPES (here from an option file's init-command)
// would keep both backslashes of an escaped value; the connection switches the mode off.
TEST_F(ServerConnect, BackslashesLandAsReadUnderNoBackslashEscapes)
{
    OptionFileHome home(
        "[plinth]\ninit-command=SET SESSION sql_mode='STRICT_ALL_TABLES,NO_BACKSLASH_ESCAPES'\n");
    admin->exec("CREATE TABLE t (k VARCHAR(10) PRIMARY KEY, v VARCHAR(20))");
    Harness h(database());
    h.configure({ { "TABLE=t", "FIELDNAME=k", "FIELDTYPE=String" },
                    { "FIELDNAME=v", "FIELDTYPE=String", "INSERT=Y" } },
        { "DO=INSERTONLY" });
    h.connect();
    h.addRecord({ "k1", "a\\b\\" });
    h.workflow.UpdateSQLTable();
    EXPECT_EQ(admin->scalar("SELECT v FROM t"), "a\\b\\");
}

// An option file cannot switch on multi-statements: a table name that holds a second statement
// (the configuration's names are written as they are) makes the statement fail as a whole.
TEST_F(ServerConnect, OptionFileCannotSwitchOnMultiStatements)
{
    OptionFileHome home("[plinth]\nmulti-statements=1\n");
    admin->exec("CREATE TABLE t (k VARCHAR(10) PRIMARY KEY)");
    Harness h(database());
    h.configure({ { "TABLE=t (k) VALUES ('first'); INSERT INTO t", "FIELDNAME=k", "FIELDTYPE=String" } },
        { "DO=INSERTONLY" });
    h.connect();
    h.addRecord({ "second" });
    h.workflow.UpdateSQLTable();
    const std::vector<std::string> log = h.logFrom(0);
    ASSERT_GE(log.size(), 2u);
    EXPECT_TRUE(log[log.size() - 2].ends_with(" Result: 1")) << log[log.size() - 2];
    EXPECT_TRUE(log.back().starts_with("ERROR 1064: ")) << log.back();
    EXPECT_EQ(admin->scalar("SELECT COUNT(*) FROM t"), "0");
}

// The database name goes in the connection's form, like the statements: on a UTF-8 connection
// a Hebrew name finds the database that a UTF-8 client made, and the log shows the name in
// code page 1255.
TEST_F(ServerConnect, HebrewDatabaseName)
{
    const std::string name = "pt_\xF9\xEC\xE5\xED"; // code page 1255
    const std::string utf8 = cp1255::toUtf8(name);
    admin->exec("DROP DATABASE IF EXISTS `" + utf8 + "`");
    admin->exec("CREATE DATABASE `" + utf8 + "`");
    Harness h(database());
    h.configure(dbtest::stockColumns(), {});
    h.ui.fields[Field::DbName] = cp1255::decode(name);
    h.workflow.ConnectClick();
    EXPECT_EQ(h.workflow.state(), WorkflowState::DatabaseSelected)
        << (h.ui.messages.empty() ? "" : h.ui.messages.back());
    EXPECT_EQ(h.logFrom(0).back(), "CONNECTION: Connected to db: " + name);
    admin->exec("DROP DATABASE `" + utf8 + "`");
}

} // namespace

// A server that accepts the connection and never answers cannot hang step 3: the connect
// timeout (SQLCONNECTTIMEOUT here) ends it with the library's reason, and the state stays.
TEST_F(ServerConnect, AServerThatNeverAnswersTimesOut)
{
    // A listening socket nobody accepts from: the kernel completes the connection, and no
    // handshake ever comes.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 8), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const std::string port = "port=" + std::to_string(ntohs(address.sin_port)) + "\n";

    // The SETUP key, or the option files' connect-timeout (which wins over it).
    const struct {
        const char* options;
        const char* setup;
    } cases[] = { { "", "SQLCONNECTTIMEOUT=1" }, { "connect-timeout=1\n", "SQLCONNECTTIMEOUT=600" } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        dbtest::OptionFileHome home("[plinth]\n" + port + c.options);
        Harness h(database());
        h.configure(dbtest::stockColumns(), { c.setup });
        h.workflow.ConnectClick();
        EXPECT_EQ(h.workflow.state(), WorkflowState::ConfigurationLoaded);
        ASSERT_EQ(h.ui.messages.size(), 1u);
        EXPECT_NE(h.ui.messages[0].find("handshake"), std::string::npos) << h.ui.messages[0];
        EXPECT_TRUE(h.ui.errors.empty());
    }
    ::close(listener);
}

namespace {

// A MariaDB protocol packet: its length (three bytes), its sequence number, its payload.
std::string protocolPacket(const std::string& payload, char sequence)
{
    const size_t size = payload.size();
    std::string packet { static_cast<char>(size & 0xFF), static_cast<char>((size >> 8) & 0xFF),
        static_cast<char>((size >> 16) & 0xFF), sequence };
    return packet + payload;
}

// A server's first packet, as a MariaDB server sends it, asking for mysql_native_password.
std::string greetingPacket()
{
    using namespace std::literals;
    std::string p = "\x0a"s + "5.5.5-10.11.6-MariaDB" + '\0';
    p += "\x01\x00\x00\x00"s; // the connection's number
    p += "abcdefgh"s + '\0'; // the first part of the scramble, a filler
    p += "\x01\xA2"s; // capabilities: long password, protocol 4.1, transactions, secure connection
    p += "\x21"s; // utf8_general_ci
    p += "\x02\x00"s; // autocommit
    p += "\x08\x00"s; // capabilities: plugin authentication
    p += "\x15"s; // the scramble's length
    p += std::string(10, '\0');
    p += "ijklmnopqrst"s + '\0';
    p += "mysql_native_password"s + '\0';
    return protocolPacket(p, 0);
}

// A server on a loopback port that answers one connection slowly: `whole` at once, then (after
// reading what the client sends, when `readFirst`) `dripped` a byte at a time, 20 ms apart,
// moving the clock it was given on by `each` for every byte, as the bytes of a server that sends
// a byte every `each` would. It stops when the client goes.
class DrippingServer final {
public:
    DrippingServer(std::string whole, bool readFirst, std::string dripped, std::chrono::milliseconds each)
        : m_total(dripped.size())
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
            || ::listen(m_listener, 1) != 0
            || ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this, whole, readFirst, dripped, each] {
            pollfd waiting { m_listener, POLLIN, 0 };
            if (::poll(&waiting, 1, 30000) != 1)
                return;
            const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                return;
            bool going = ::send(client, whole.data(), whole.size(), MSG_NOSIGNAL)
                == static_cast<ssize_t>(whole.size());
            if (going && readFirst) {
                pollfd answer { client, POLLIN, 0 };
                char bytes[4096];
                going = ::poll(&answer, 1, 30000) == 1 && ::recv(client, bytes, sizeof bytes, 0) > 0;
            }
            for (size_t i = 0; going && i < dripped.size(); ++i) {
                m_now += each.count();
                // The client gone: its socket reads as ended, or the byte does not go.
                pollfd gone { client, POLLIN, 0 };
                char peek;
                if (::poll(&gone, 1, 20) == 1 && ::recv(client, &peek, 1, MSG_PEEK | MSG_DONTWAIT) <= 0)
                    break;
                if (::send(client, &dripped[i], 1, MSG_NOSIGNAL) != 1)
                    break;
                ++m_sent;
            }
            ::close(client);
        });
    }
    ~DrippingServer()
    {
        if (m_thread.joinable())
            m_thread.join();
        if (m_listener >= 0)
            ::close(m_listener);
    }
    int port() const { return m_port; }
    // The time as the bytes sent tell it.
    SteadyClock clock()
    {
        return
            [this] { return std::chrono::steady_clock::time_point(std::chrono::milliseconds(m_now.load())); };
    }
    size_t sent() const { return m_sent; }
    size_t total() const { return m_total; }
    void finish()
    {
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    int m_listener = -1;
    int m_port = 0;
    std::atomic<long long> m_now { 0 };
    std::atomic<size_t> m_sent { 0 };
    size_t m_total = 0;
    std::thread m_thread;
};

} // namespace

// SQLCONNECTTIMEOUT bounds the whole attempt to connect, not each read: a server that sends its
// greeting or its answer to the login a byte at a time, each byte within the limit, is given up
// once the attempt has lasted that long, wherever it stands.
TEST(ConnectionTimeouts, AServerThatSendsAByteAtATimeIsGivenUpWithinTheLimit)
{
    using namespace std::literals;
    const std::string greeting = greetingPacket();
    const struct {
        const char* name;
        std::string whole;
        bool readFirst;
        std::string dripped;
    } cases[] = {
        { "a greeting a byte at a time", "", false, greeting },
        { "a greeting of 64 KiB announced, a byte at a time", "", false,
            "\xFF\xFF\x00\x00\x0a"s + std::string(400, 'x') },
        { "the answer to the login a byte at a time", greeting, true,
            protocolPacket("\x00\x00\x00\x02\x00\x00\x00"s, 2) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const OptionFileHome home("");
        DrippingServer server(c.whole, c.readFirst, c.dripped, 500ms);
        ASSERT_NE(server.port(), 0);
        DbConnection connection;
        connection.setSteadyClock(server.clock());
        const std::optional<std::string> error = connection.connect(*connectionCharset(""),
            ConnectionTimeouts { 2, 2 }, QStringLiteral("127.0.0.1"), static_cast<unsigned>(server.port()),
            QStringLiteral("plinth"), QStringLiteral("secret"));
        const size_t sent = server.sent();
        server.finish();
        ASSERT_TRUE(error.has_value());
        EXPECT_TRUE(
            error->starts_with("The server did not finish the connection within 2 s (SQLCONNECTTIMEOUT)"))
            << *error;
        EXPECT_FALSE(connection.isOpen());
        // Given up in the middle: the server had more to send.
        EXPECT_LT(sent, server.total());
    }
}

TEST(ConnectionTimeouts, SetupKeysInWholeSecondsOverTheDefaults)
{
    const struct {
        std::vector<std::string> setup;
        unsigned connect;
        unsigned statement;
    } cases[] = {
        { {}, 10, 60 },
        { { "SQLCONNECTTIMEOUT=3", "SQLTIMEOUT=120" }, 3, 120 },
        { { "SQLCONNECTTIMEOUT=0", "SQLTIMEOUT=-5" }, 10, 60 },
        { { "SQLCONNECTTIMEOUT=2.5", "SQLTIMEOUT=abc" }, 10, 60 },
    };
    for (const auto& c : cases) {
        const ConnectionTimeouts timeouts = configuredTimeouts(KeyValueList::fromLines(c.setup));
        EXPECT_EQ(timeouts.connectSeconds, c.connect);
        EXPECT_EQ(timeouts.statementSeconds, c.statement);
    }
    EXPECT_EQ(configuredTimeouts(std::nullopt).statementSeconds, 60u);
}
