#pragma once

#include "text/Pacer.h"

#include <QHostAddress>
#include <QString>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

// Where the metrics are served: "PORT" (on the loopback address), "ADDRESS:PORT" or
// "[IPv6 ADDRESS]:PORT"; the address is written as numbers ("localhost" is 127.0.0.1), so that
// no name lookup decides what is exposed. Port 0 takes any free port.
struct MetricsAddress {
    QHostAddress host;
    quint16 port = 0;
};
// Nullopt when the text is none of these, with what it should be in problem ("takes ...").
std::optional<MetricsAddress> parseMetricsAddress(const QString& text, std::string& problem);

// What the endpoint's clients may take, so that none of them, careless or hostile, can starve
// the service it watches of descriptors, memory or time. Tests shorten the times and move the
// clock themselves.
struct MetricsLimits {
    // Connections open at once; one past them is refused at once (503), not queued. Never more
    // than metricsConnectionCap allows under the process's descriptor limit.
    int connections = 16;
    // A request's head and body together.
    std::size_t requestBytes = 8192;
    // For a request to arrive whole once it is begun (or once the connection is made), and for
    // its answer to be taken by the client.
    std::chrono::milliseconds requestTimeout { 10000 };
    // A kept-alive connection between requests.
    std::chrono::milliseconds idleTimeout { 30000 };
    SteadyClock clock = steadyNow;
    // The longest the server waits before it reads the clock again while a time limit runs.
    std::chrono::milliseconds tick { 1000 };
};

// The connections allowed at once when `wanted` are asked for and the process may open
// `descriptorLimit` descriptors (RLIMIT_NOFILE's soft limit): at most a quarter of them, so that
// the serial port, the database connection and its reconnection always find descriptors left.
int metricsConnectionCap(int wanted, std::uint64_t descriptorLimit);

// Serves one page of metrics over HTTP (GET or HEAD /metrics) from a thread of its own, so that
// a scrape is answered while the thread that counts waits for its server, and a slow scraper never
// holds up that thread. The page is made on the server's thread for each scrape: it must only
// read what is safe to read there. HTTP/1.1 with kept-alive connections; HTTP/1.0 and
// "Connection: close" have the connection closed after the answer; other methods are answered
// 405, requests past the limits 408, 413 or 431.
class MetricsServer final {
public:
    using Page = std::function<std::string()>;

    explicit MetricsServer(Page page, MetricsLimits limits = {});
    // Stops serving: the port is closed and open connections are dropped.
    ~MetricsServer();
    MetricsServer(const MetricsServer&) = delete;
    MetricsServer& operator=(const MetricsServer&) = delete;

    // Listens on the address; the reason when it cannot (the port is in use, the address is not
    // this machine's), nothing being served then.
    std::optional<std::string> start(const MetricsAddress& address);
    // The port it listens on (the one chosen for port 0); 0 when it does not listen.
    quint16 port() const;
    // The connections it allows at once while it listens.
    int connectionCap() const;
    void stop();

private:
    class Loop;
    std::unique_ptr<Loop> m_loop;
    Page m_page;
    MetricsLimits m_limits;
};
