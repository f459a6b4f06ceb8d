#include "metrics/ExpositionText.h"
#include "metrics/MetricsServer.h"
#include "support/HttpGet.h"
#include "support/PseudoTerminal.h"

#include <QTcpServer>
#include <atomic>
#include <gtest/gtest.h>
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
