#include "metrics/MetricsServer.h"

#include "metrics/ExpositionText.h"

#include <QHttpServer>
#include <QHttpServerResponse>
#include <QSemaphore>
#include <QTcpServer>
#include <QThread>
#include <atomic>
#include <csignal>
#include <pthread.h>

std::optional<MetricsAddress> parseMetricsAddress(const QString& text, std::string& problem)
{
    problem = "takes PORT, ADDRESS:PORT or [IPv6 ADDRESS]:PORT, the address written as numbers";
    QString host = QStringLiteral("127.0.0.1");
    QString port = text;
    const qsizetype colon = text.lastIndexOf(u':');
    if (colon >= 0) {
        host = text.left(colon);
        port = text.mid(colon + 1);
        if (host.startsWith(u'[') && host.endsWith(u']'))
            host = host.mid(1, host.size() - 2);
        else if (host.contains(u':'))
            return std::nullopt; // an IPv6 address needs its brackets, or its last group reads as the port
    }
    if (host == u"localhost")
        host = QStringLiteral("127.0.0.1");
    MetricsAddress address;
    bool number = false;
    const uint value = port.toUInt(&number);
    if (!number || value > 65535 || port.startsWith(u'+') || !address.host.setAddress(host))
        return std::nullopt;
    address.port = static_cast<quint16>(value);
    problem.clear();
    return address;
}

// The HTTP server lives and dies on this thread, with an event loop of its own.
class MetricsServer::Thread final : public QThread {
public:
    Thread(Page page, MetricsAddress address)
        : m_page(std::move(page))
        , m_address(std::move(address))
    {
    }

    // Waits until the server listens, or could not.
    std::optional<std::string> waitUntilListening()
    {
        m_ready.acquire();
        return m_error;
    }
    quint16 port() const { return m_port; }

protected:
    void run() override
    {
        // Stop signals belong to the thread that does the work: a signal taken here would not
        // cut short the statement it waits for.
        sigset_t stopSignals;
        sigemptyset(&stopSignals);
        sigaddset(&stopSignals, SIGINT);
        sigaddset(&stopSignals, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

        QHttpServer http;
        http.route(QStringLiteral("/metrics"), [this] {
            return QHttpServerResponse(
                QByteArray(kExpositionContentType), QByteArray::fromStdString(m_page()));
        });
        http.route(QStringLiteral("/"), [] {
            return QHttpServerResponse(
                QByteArray("text/plain; charset=utf-8"), QByteArray("Plinth: the metrics are at /metrics\n"));
        });
        // The server's own listen says nothing of why it failed; a socket of ours does.
        auto socket = std::make_unique<QTcpServer>();
        if (!socket->listen(m_address.host, m_address.port)) {
            m_error = socket->errorString().toStdString();
            m_ready.release();
            return;
        }
        m_port = socket->serverPort();
        http.bind(socket.release());
        m_ready.release();
        exec();
    }

private:
    Page m_page;
    MetricsAddress m_address;
    QSemaphore m_ready;
    std::optional<std::string> m_error;
    std::atomic<quint16> m_port { 0 };
};

MetricsServer::MetricsServer(Page page)
    : m_page(std::move(page))
{
}

MetricsServer::~MetricsServer()
{
    stop();
}

std::optional<std::string> MetricsServer::start(const MetricsAddress& address)
{
    stop();
    m_thread = std::make_unique<Thread>(m_page, address);
    m_thread->start();
    std::optional<std::string> error = m_thread->waitUntilListening();
    if (error)
        stop();
    return error;
}

quint16 MetricsServer::port() const
{
    return m_thread ? m_thread->port() : 0;
}

void MetricsServer::stop()
{
    if (!m_thread)
        return;
    m_thread->quit();
    m_thread->wait();
    m_thread.reset();
}
