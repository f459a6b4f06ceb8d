#pragma once

#include <QHostAddress>
#include <QString>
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

// Serves one page of metrics over HTTP (GET /metrics) from a thread of its own, so that a
// scrape is answered while the thread that counts waits for its server, and a slow scraper never
// holds up that thread. The page is made on the server's thread for each scrape: it must only
// read what is safe to read there.
class MetricsServer final {
public:
    using Page = std::function<std::string()>;

    explicit MetricsServer(Page page);
    // Stops serving: the port is closed and open connections are dropped.
    ~MetricsServer();
    MetricsServer(const MetricsServer&) = delete;
    MetricsServer& operator=(const MetricsServer&) = delete;

    // Listens on the address; the reason when it cannot (the port is in use, the address is not
    // this machine's), nothing being served then.
    std::optional<std::string> start(const MetricsAddress& address);
    // The port it listens on (the one chosen for port 0); 0 when it does not listen.
    quint16 port() const;
    void stop();

private:
    class Thread;
    std::unique_ptr<Thread> m_thread;
    Page m_page;
};
