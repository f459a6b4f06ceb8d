#include "metrics/ExpositionText.h"
#include "metrics/MetricsServer.h"
#include "support/HttpConnection.h"
#include "support/HttpGet.h"
#include "support/PseudoTerminal.h"
#include "support/SteadyClocks.h"

#include <QTcpServer>
#include <atomic>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <thread>

namespace {

class MetricsServerTest : public testing::Test {
protected:
    static void SetUpTestSuite() { ensureCoreApplication(); }
};

MetricsAddress loopback(quint16 port = 0)
{
    return { QHostAddress(QHostAddress::LocalHost), port };
}

const std::string kPage = "# HELP p_total P.\n# TYPE p_total counter\np_total 7\n";

// Limits whose time the test moves by hand: no time limit runs out unless the test says so.
MetricsLimits handLimits(const HandClock& hand)
{
    MetricsLimits limits;
    limits.connections = 4;
    limits.requestBytes = 1024;
    limits.clock = hand.clock();
    limits.tick = std::chrono::milliseconds(2);
    return limits;
}

constexpr std::string_view kGet = "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

// Two requests one after the other on a connection of its own: the second is read in a later
// round of the server's loop than the first was answered in, so by the time it is answered the
// server has looked at its time limits since the test last moved the clock.
bool serverHasLooked(quint16 port)
{
    HttpConnection connection(port);
    for (int i = 0; i < 2; ++i) {
        if (!connection.send(kGet))
            return false;
        const std::optional<RawAnswer> answer = connection.answer();
        if (!answer || answer->status != 200)
            return false;
    }
    return true;
}

} // namespace

TEST(MetricsAddressText, LoopbackUnlessAnotherAddressIsNamed)
{
    struct Case {
        const char* text;
        const char* host; // nullptr: refused
        quint16 port;
    };
    const Case cases[] = {
        { "9464", "127.0.0.1", 9464 },
        { "0", "127.0.0.1", 0 },
        { "127.0.0.1:9464", "127.0.0.1", 9464 },
        { "localhost:9465", "127.0.0.1", 9465 },
        { "0.0.0.0:9464", "0.0.0.0", 9464 },
        { "192.168.1.20:80", "192.168.1.20", 80 },
        { "[::1]:9464", "::1", 9464 },
        { "[::]:9464", "::", 9464 },
        { "", nullptr, 0 },
        { "9464x", nullptr, 0 },
        { "65536", nullptr, 0 },
        { "-1", nullptr, 0 },
        { "+80", nullptr, 0 },
        { "127.0.0.1:", nullptr, 0 },
        { "::1:9464", nullptr, 0 }, // without brackets the port cannot be told from the address
        { "metrics.example.org:9464", nullptr, 0 }, // names are not looked up
        { "[127.0.0.1:9464", nullptr, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string problem;
        const std::optional<MetricsAddress> address = parseMetricsAddress(QString::fromUtf8(c.text), problem);
        if (!c.host) {
            EXPECT_FALSE(address);
            EXPECT_EQ(
                problem, "takes PORT, ADDRESS:PORT or [IPv6 ADDRESS]:PORT, the address written as numbers");
            continue;
        }
        ASSERT_TRUE(address);
        EXPECT_EQ(address->host, QHostAddress(QString::fromUtf8(c.host)));
        EXPECT_EQ(address->port, c.port);
        EXPECT_TRUE(problem.empty());
    }
}

// The page is made for each scrape on the server's own thread: the thread that started it is
// busy here (it waits for the answer itself) and runs no event loop.
TEST_F(MetricsServerTest, ServesThePageFromAThreadOfItsOwn)
{
    std::atomic<int> scrapes { 0 };
    std::atomic<bool> onOtherThread { false };
    const std::thread::id starter = std::this_thread::get_id();
    MetricsServer server([&] {
        onOtherThread = std::this_thread::get_id() != starter;
        return "# HELP a_total A.\n# TYPE a_total counter\na_total " + std::to_string(++scrapes) + "\n";
    });
    ASSERT_EQ(server.start(loopback()), std::nullopt);
    ASSERT_NE(server.port(), 0);

    const HttpAnswer first = httpGet(server.port(), "/metrics");
    EXPECT_EQ(first.status, 200);
    EXPECT_EQ(first.contentType, kExpositionContentType);
    EXPECT_EQ(first.body, "# HELP a_total A.\n# TYPE a_total counter\na_total 1\n");
    EXPECT_TRUE(onOtherThread);
    EXPECT_EQ(sampleValue(httpGet(server.port(), "/metrics").body, "a_total"), 2);

    EXPECT_EQ(httpGet(server.port(), "/").status, 200);
    EXPECT_EQ(httpGet(server.port(), "/other").status, 404);
    EXPECT_EQ(scrapes, 2);
}

// A port that another program holds is a reason, not a crash; the other program keeps it.
TEST_F(MetricsServerTest, APortInUseIsRefusedWithItsReason)
{
    QTcpServer holder;
    ASSERT_TRUE(holder.listen(QHostAddress::LocalHost, 0));
    MetricsServer server([] { return std::string(); });
    const std::optional<std::string> error = server.start(loopback(holder.serverPort()));
    ASSERT_TRUE(error);
    EXPECT_NE(error->find("in use"), std::string::npos) << *error;
    EXPECT_EQ(server.port(), 0);
    EXPECT_TRUE(holder.isListening());
}

// Stopped, the port is closed: a scrape then finds nobody, and the port can be had again.
TEST_F(MetricsServerTest, StoppingClosesThePort)
{
    MetricsServer server([] { return std::string("# HELP b B.\n# TYPE b gauge\nb 1\n"); });
    ASSERT_EQ(server.start(loopback()), std::nullopt);
    const quint16 port = server.port();
    ASSERT_EQ(httpGet(port, "/metrics").status, 200);
    server.stop();
    EXPECT_EQ(server.port(), 0);
    QTcpSocket probe;
    probe.connectToHost(QHostAddress::LocalHost, port);
    EXPECT_FALSE(probe.waitForConnected(static_cast<int>(kGiveUpMilliseconds)));
    EXPECT_EQ(probe.error(), QAbstractSocket::ConnectionRefusedError);

    MetricsServer again([] { return std::string("# HELP b B.\n# TYPE b gauge\nb 2\n"); });
    ASSERT_EQ(again.start(loopback(port)), std::nullopt);
    EXPECT_EQ(sampleValue(httpGet(port, "/metrics").body, "b"), 2);
}

// What a request asks, what the answer is and whether the connection stays open for the next
// request. Only GET and HEAD are served, HEAD without a body; a request past the limits, or one
// that cannot be read, is answered and its connection closed.
TEST_F(MetricsServerTest, AnswersEachRequestAsHttpSays)
{
    struct Case {
        const char* name;
        std::string request;
        int status;
        bool keptOpen;
        bool head = false; // the answer has no body
    };
    const std::string longField = "X-Long: " + std::string(1100, 'a') + "\r\n";
    const Case cases[] = {
        { "get", std::string(kGet), 200, true },
        { "query", "GET /metrics?from=prometheus HTTP/1.1\r\nHost: h\r\n\r\n", 200, true },
        { "absolute form", "GET http://127.0.0.1:9464/metrics HTTP/1.1\r\n\r\n", 200, true },
        { "bare line feeds", "GET /metrics HTTP/1.1\nHost: h\n\n", 200, true },
        { "head", "HEAD /metrics HTTP/1.1\r\nHost: h\r\n\r\n", 200, true, true },
        { "root", "GET / HTTP/1.1\r\n\r\n", 200, true },
        { "unknown path", "GET /other HTTP/1.1\r\n\r\n", 404, true },
        { "head of unknown path", "HEAD /other HTTP/1.1\r\n\r\n", 404, true, true },
        { "post", "POST /metrics HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello", 405, true },
        { "put", "PUT /metrics HTTP/1.1\r\nContent-Length: 0\r\n\r\n", 405, true },
        { "delete", "DELETE /metrics HTTP/1.1\r\n\r\n", 405, true },
        { "options", "OPTIONS * HTTP/1.1\r\n\r\n", 405, true },
        { "post closing", "POST /metrics HTTP/1.1\r\nConnection: close\r\n\r\n", 405, false },
        { "http/1.0", "GET /metrics HTTP/1.0\r\n\r\n", 200, false },
        { "http/1.0 asking keep-alive", "GET /metrics HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", 200,
            false },
        { "connection close", "GET /metrics HTTP/1.1\r\nConnection: close\r\n\r\n", 200, false },
        { "close among options", "GET /metrics HTTP/1.1\r\nconnection: keep-alive, Close\r\n\r\n", 200,
            false },
        { "head closing", "HEAD /metrics HTTP/1.0\r\n\r\n", 200, false, true },
        { "head too large", "GET /metrics HTTP/1.1\r\n" + longField + "\r\n", 431, false },
        { "head without end", "GET /metrics HTTP/1.1\r\n" + longField, 431, false },
        { "body too large", "POST /metrics HTTP/1.1\r\nContent-Length: 1000\r\n\r\n", 413, false },
        { "length past any number", "POST / HTTP/1.1\r\nContent-Length: 184467440737095516160\r\n\r\n", 413,
            false },
        { "chunked body", "GET /metrics HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 501,
            false },
        { "two lengths", "GET /metrics HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab", 400,
            false },
        { "signed length", "GET /metrics HTTP/1.1\r\nContent-Length: -1\r\n\r\n", 400, false },
        { "no version", "GET /metrics\r\n\r\n", 400, false },
        { "not a request", "HELLO\r\n\r\n", 400, false },
        { "space before colon", "GET /metrics HTTP/1.1\r\nHost : h\r\n\r\n", 400, false },
        { "folded field", "GET /metrics HTTP/1.1\r\nX-A: a\r\n b\r\n\r\n", 400, false },
        { "http/2", "GET /metrics HTTP/2.0\r\n\r\n", 505, false },
        { "http/1.9", "GET /metrics HTTP/1.9\r\n\r\n", 505, false },
        { "http/0.9", "GET /metrics HTTP/0.9\r\n\r\n", 505, false },
    };
    const HandClock hand;
    MetricsServer server([] { return kPage; }, handLimits(hand));
    ASSERT_EQ(server.start(loopback()), std::nullopt);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HttpConnection connection(server.port());
        ASSERT_TRUE(connection.send(c.request));
        const std::optional<RawAnswer> answer = connection.answer(c.head);
        ASSERT_TRUE(answer) << connection.received;
        EXPECT_EQ(answer->status, c.status) << answer->head;
        EXPECT_EQ(
            answer->field("Allow"), c.status == 405 ? std::optional<std::string>("GET, HEAD") : std::nullopt);
        if (c.status == 200 && c.request.find("/metrics") != std::string::npos) {
            EXPECT_EQ(answer->field("Content-Type"), kExpositionContentType);
            EXPECT_EQ(answer->field("Content-Length"), std::to_string(kPage.size()));
            EXPECT_EQ(answer->body, c.head ? "" : kPage);
        }
        EXPECT_EQ(
            answer->field("Connection"), c.keptOpen ? std::nullopt : std::optional<std::string>("close"));
        if (c.keptOpen) {
            // The connection goes on where the answer ended: a HEAD's answer had no body.
            ASSERT_TRUE(connection.send(kGet));
            const std::optional<RawAnswer> next = connection.answer();
            ASSERT_TRUE(next) << connection.received;
            EXPECT_EQ(next->status, 200) << next->head;
            EXPECT_EQ(next->body, kPage);
            EXPECT_FALSE(connection.closed());
        } else {
            EXPECT_TRUE(waitFor([&] { return connection.closed(); }));
            EXPECT_EQ(connection.received, "");
        }
    }
}

// Requests sent together are answered in turn, on one connection.
TEST_F(MetricsServerTest, AnswersRequestsSentTogetherInTurn)
{
    const HandClock hand;
    std::atomic<int> scrapes { 0 };
    MetricsServer server([&] { return std::to_string(++scrapes) + "\n"; }, handLimits(hand));
    ASSERT_EQ(server.start(loopback()), std::nullopt);
    HttpConnection connection(server.port());
    ASSERT_TRUE(connection.send(std::string(kGet) + "HEAD /metrics HTTP/1.1\r\n\r\n" + std::string(kGet)
        + "GET /metrics HTTP/1.1\r\nConnection: close\r\n\r\n"));
    const std::pair<bool, std::string> expected[]
        = { { false, "1\n" }, { true, "" }, { false, "3\n" }, { false, "4\n" } };
    for (const auto& [head, body] : expected) {
        const std::optional<RawAnswer> answer = connection.answer(head);
        ASSERT_TRUE(answer) << connection.received;
        EXPECT_EQ(answer->status, 200);
        EXPECT_EQ(answer->body, body);
    }
    EXPECT_TRUE(waitFor([&] { return connection.closed(); }));
    EXPECT_EQ(connection.received, "");
}

// Past the cap a connection is refused at once (the clock never moves here, so no time limit
// closed it), and those already open are served as before; a place freed is taken again.
TEST_F(MetricsServerTest, ConnectionsPastTheCapAreRefusedAtOnce)
{
    const HandClock hand;
    MetricsLimits limits = handLimits(hand);
    limits.connections = 3;
    MetricsServer server([] { return kPage; }, limits);
    ASSERT_EQ(server.start(loopback()), std::nullopt);
    EXPECT_EQ(server.connectionCap(), 3);
    std::vector<std::unique_ptr<HttpConnection>> open;
    for (int i = 0; i < 3; ++i)
        open.push_back(std::make_unique<HttpConnection>(server.port()));
    for (int i = 0; i < 2; ++i) {
        HttpConnection refused(server.port());
        EXPECT_TRUE(waitFor([&] { return refused.closed(); }));
        EXPECT_EQ(refused.received.substr(0, 13), "HTTP/1.1 503 ") << refused.received;
        EXPECT_NE(refused.received.find("\r\nConnection: close\r\n"), std::string::npos) << refused.received;
    }
    for (const auto& connection : open) {
        ASSERT_TRUE(connection->send(kGet));
        const std::optional<RawAnswer> answer = connection->answer();
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 200);
    }
    open.front()->close();
    EXPECT_TRUE(waitFor([&] {
        HttpConnection another(server.port());
        return another.send(kGet) && another.answer().value_or(RawAnswer()).status == 200;
    }));
}

// A quarter of the descriptors the process may open, at most.
TEST(MetricsConnectionCap, LeavesThreeQuartersOfTheDescriptorsToTheService)
{
    struct Case {
        int wanted;
        std::uint64_t descriptorLimit;
        int cap;
    };
    const Case cases[] = {
        { 16, 1024, 16 },
        { 16, 524288, 16 },
        { 16, UINT64_MAX, 16 },
        { 300, 1024, 256 },
        { 16, 40, 10 },
        { 16, 7, 1 },
        { 0, 1024, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.wanted) + " at " + std::to_string(c.descriptorLimit));
        EXPECT_EQ(metricsConnectionCap(c.wanted, c.descriptorLimit), c.cap);
    }

    // The server reads the limit when it starts.
    rlimit original {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &original), 0);
    rlimit lowered = original;
    lowered.rlim_cur = 64;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    MetricsLimits limits;
    limits.connections = 100;
    MetricsServer server([] { return kPage; }, limits);
    const std::optional<std::string> error = server.start(loopback());
    ::setrlimit(RLIMIT_NOFILE, &original);
    ASSERT_EQ(error, std::nullopt);
    EXPECT_EQ(server.connectionCap(), 16);
}

// A connection that has not sent a whole request within the request time is closed (with a 408
// when it had begun one); one kept alive after an answer may idle for the idle time. Until then
// each stays open.
TEST_F(MetricsServerTest, TimeLimitsCloseSilentSlowAndIdleConnections)
{
    const HandClock hand;
    MetricsLimits limits = handLimits(hand);
    limits.connections = 16;
    MetricsServer server([] { return kPage; }, limits);
    ASSERT_EQ(server.start(loopback()), std::nullopt);
    HttpConnection silent(server.port());
    HttpConnection slow(server.port());
    ASSERT_TRUE(slow.send("GET /metrics HTTP/1.1\r\nHo"));
    HttpConnection idle(server.port());
    ASSERT_TRUE(idle.send(kGet));
    ASSERT_TRUE(idle.answer());

    hand.advance(limits.requestTimeout - std::chrono::milliseconds(1));
    ASSERT_TRUE(serverHasLooked(server.port()));
    EXPECT_FALSE(silent.closed());
    EXPECT_FALSE(slow.closed());
    EXPECT_FALSE(idle.closed());
    // A request begun later has its own time.
    HttpConnection later(server.port());
    ASSERT_TRUE(later.send("GET /metrics HTTP/1.1\r\n"));

    hand.advance(std::chrono::milliseconds(1));
    EXPECT_TRUE(waitFor([&] { return silent.closed() && slow.closed(); }));
    EXPECT_EQ(silent.received, "");
    EXPECT_EQ(slow.received.substr(0, 13), "HTTP/1.1 408 ") << slow.received;
    ASSERT_TRUE(serverHasLooked(server.port()));
    EXPECT_FALSE(idle.closed());
    EXPECT_FALSE(later.closed());
    ASSERT_TRUE(later.send("\r\n"));
    const std::optional<RawAnswer> answer = later.answer();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);

    hand.advance(limits.idleTimeout - limits.requestTimeout);
    EXPECT_TRUE(waitFor([&] { return idle.closed(); }));
    EXPECT_EQ(idle.received, "");
}
