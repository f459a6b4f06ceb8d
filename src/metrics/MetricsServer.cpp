#include "metrics/MetricsServer.h"

#include "metrics/ExpositionText.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <list>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <string_view>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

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

int metricsConnectionCap(int wanted, std::uint64_t descriptorLimit)
{
    const std::uint64_t quarter = descriptorLimit / 4;
    return static_cast<int>(
        std::max<std::uint64_t>(1, std::min<std::uint64_t>(std::max(wanted, 1), quarter)));
}

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kAllowedMethods = "GET, HEAD";
// How many bytes a connection closed after an error may still send, read and dropped, before it
// is cut: enough for the rest of a small request, so that the answer is not lost to a reset.
constexpr std::size_t kDrainBytes = 65536;

// The reason phrase of the statuses this server answers with.
std::string_view reasonOf(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 408:
        return "Request Timeout";
    case 413:
        return "Content Too Large";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 503:
        return "Service Unavailable";
    case 505:
        return "HTTP Version Not Supported";
    }
    return "Error";
}

std::string lowered(std::string_view text)
{
    std::string result(text);
    for (char& c : result)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return result;
}

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

bool isToken(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
            || std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
    });
}

// Where the head of a request ends (after its empty line), or npos while it is not in whole.
// Lines end in CR LF, or in LF alone, as recipients should take them.
std::size_t headEnd(std::string_view received)
{
    for (std::size_t at = received.find('\n'); at != std::string_view::npos;
         at = received.find('\n', at + 1)) {
        if (at + 1 < received.size() && received[at + 1] == '\n')
            return at + 2;
        if (at + 2 < received.size() && received[at + 1] == '\r' && received[at + 2] == '\n')
            return at + 3;
    }
    return std::string_view::npos;
}

// What the head of a request asks for.
struct Request {
    int problem = 0; // the status that refuses it; 0 when it can be answered
    std::string method;
    std::string path;
    bool keepAlive = true;
    std::uint64_t contentLength = 0;
};

Request parseHead(std::string_view head)
{
    Request request;
    std::vector<std::string_view> lines;
    for (std::size_t from = 0; from < head.size();) {
        std::size_t end = head.find('\n', from);
        if (end == std::string_view::npos)
            end = head.size();
        std::string_view line = head.substr(from, end - from);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.push_back(line);
        from = end + 1;
    }
    while (!lines.empty() && lines.back().empty())
        lines.pop_back();
    if (lines.empty()) {
        request.problem = 400;
        return request;
    }

    // METHOD SP TARGET SP HTTP/1.x
    const std::string_view requestLine = lines.front();
    const std::size_t firstSpace = requestLine.find(' ');
    const std::size_t lastSpace = requestLine.rfind(' ');
    if (firstSpace == std::string_view::npos || lastSpace == firstSpace) {
        request.problem = 400;
        return request;
    }
    request.method = std::string(requestLine.substr(0, firstSpace));
    std::string_view target = requestLine.substr(firstSpace + 1, lastSpace - firstSpace - 1);
    const std::string_view version = requestLine.substr(lastSpace + 1);
    if (!isToken(request.method) || target.empty() || target.find(' ') != std::string_view::npos
        || version.size() != 8 || version.substr(0, 5) != "HTTP/" || version[6] != '.' || version[5] < '0'
        || version[5] > '9' || version[7] < '0' || version[7] > '9') {
        request.problem = 400;
        return request;
    }
    // Only the two versions this server speaks: HTTP/1.9 is no HTTP/1.1.
    if (version[5] != '1' || (version[7] != '0' && version[7] != '1')) {
        request.problem = 505;
        return request;
    }
    // HTTP/1.0 has its connection closed after the answer, whatever it asks.
    request.keepAlive = version[7] != '0';

    // The absolute form names the authority too: only the path counts.
    if (lowered(target.substr(0, 7)) == "http://") {
        const std::size_t slash = target.find('/', 7);
        target = slash == std::string_view::npos ? std::string_view("/") : target.substr(slash);
    }
    request.path = std::string(target.substr(0, target.find_first_of("?#")));

    bool lengthSeen = false;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        const std::size_t colon = line.find(':');
        // A field folded onto a further line, or with space before its colon, is refused.
        if (colon == std::string_view::npos || !isToken(line.substr(0, colon))) {
            request.problem = 400;
            return request;
        }
        const std::string name = lowered(line.substr(0, colon));
        const std::string_view value = trimmed(line.substr(colon + 1));
        if (name == "connection") {
            std::string_view options = value;
            while (!options.empty()) {
                const std::size_t comma = options.find(',');
                if (lowered(trimmed(options.substr(0, comma))) == "close")
                    request.keepAlive = false;
                options = comma == std::string_view::npos ? std::string_view() : options.substr(comma + 1);
            }
        } else if (name == "content-length") {
            std::uint64_t length = 0;
            const bool digits = !value.empty()
                && std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
            for (char c : value) {
                if (!digits || length > (UINT64_MAX - 9) / 10)
                    break;
                length = length * 10 + static_cast<std::uint64_t>(c - '0');
            }
            if (!digits || (lengthSeen && length != request.contentLength)) {
                request.problem = 400;
                return request;
            }
            // More digits than fit: more than any limit.
            request.contentLength = value.size() > 18 ? UINT64_MAX : length;
            lengthSeen = true;
        } else if (name == "transfer-encoding") {
            // A body in chunks is more than a scrape needs.
            request.problem = 501;
        }
    }
    return request;
}

std::string answerText(int status, std::string_view contentType, std::string_view body, bool withBody,
    bool close, bool allow = false)
{
    std::string text = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reasonOf(status))
        + "\r\nContent-Type: " + std::string(contentType)
        + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
    if (allow)
        text += "Allow: " + std::string(kAllowedMethods) + "\r\n";
    if (close)
        text += "Connection: close\r\n";
    text += "\r\n";
    if (withBody)
        text += body;
    return text;
}

std::string errorText(int status, bool withBody = true, bool close = true)
{
    return answerText(status, "text/plain; charset=utf-8", std::string(reasonOf(status)) + "\n", withBody,
        close, status == 405);
}

std::string socketError(int error)
{
    // The texts the log has said since the endpoint began, for the errors one meets.
    switch (error) {
    case EADDRINUSE:
        return "The bound address is already in use";
    case EADDRNOTAVAIL:
        return "The address is not available";
    case EACCES:
        return "The address is protected";
    }
    return std::strerror(error);
}

} // namespace

// The server's loop, on a thread of its own: the listening socket, the connections and their
// time limits, and a descriptor that wakes it to stop.
class MetricsServer::Loop final {
public:
    Loop(Page page, MetricsLimits limits, int listener, int wake, int cap)
        : m_page(std::move(page))
        , m_limits(std::move(limits))
        , m_listener(listener)
        , m_wake(wake)
        , m_cap(cap)
    {
        m_thread = std::thread([this] { run(); });
    }
    ~Loop()
    {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(m_wake, &one, sizeof one);
        m_thread.join();
        for (const Connection& connection : m_connections)
            ::close(connection.fd);
        ::close(m_listener);
        ::close(m_wake);
    }
    Loop(const Loop&) = delete;
    Loop& operator=(const Loop&) = delete;

    int cap() const { return m_cap; }
    int listener() const { return m_listener; }

private:
    enum class State {
        Receiving, // a request is awaited (the first, or one begun), within the request time
        Idle, // kept alive between requests, within the idle time
        Sending, // an answer goes out, and is taken within the request time
        Draining // answered and closing: what the client still sends is read and dropped
    };
    struct Connection {
        int fd = -1;
        State state = State::Receiving;
        Clock::time_point deadline;
        std::string received; // never more than the request limit and one byte
        std::string answer;
        std::size_t sent = 0;
        bool closeAfter = false;
        std::size_t drained = 0;
    };
    using Connections = std::list<Connection>;

    void run()
    {
        // Stop signals belong to the thread that does the work: a signal taken here would not
        // cut short the statement it waits for.
        sigset_t stopSignals;
        sigemptyset(&stopSignals);
        sigaddset(&stopSignals, SIGINT);
        sigaddset(&stopSignals, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

        std::vector<pollfd> watch;
        std::vector<Connections::iterator> watched;
        bool acceptPaused = false;
        for (;;) {
            watch.clear();
            watched.clear();
            watch.push_back({ m_wake, POLLIN, 0 });
            if (!acceptPaused)
                watch.push_back({ m_listener, POLLIN, 0 });
            for (auto it = m_connections.begin(); it != m_connections.end(); ++it) {
                watch.push_back(
                    { it->fd, static_cast<short>(it->state == State::Sending ? POLLOUT : POLLIN), 0 });
                watched.push_back(it);
            }
            const std::size_t first = watch.size() - watched.size();
            if (::poll(watch.data(), watch.size(), pollTimeout(acceptPaused)) < 0 && errno != EINTR)
                return;
            if (watch[0].revents)
                return;
            if (acceptPaused)
                acceptPaused = false;
            else if (watch[1].revents)
                acceptPaused = !acceptAll();
            for (std::size_t i = 0; i < watched.size(); ++i) {
                if (watch[first + i].revents)
                    serve(watched[i]);
            }
            expire();
        }
    }

    // The time to the nearest time limit, no longer than the tick; forever when none runs. While
    // the process has no descriptor to spare, the listener rests a moment rather than wake the
    // loop for every waiting connection.
    int pollTimeout(bool acceptPaused) const
    {
        std::chrono::milliseconds wait = m_limits.tick;
        if (m_connections.empty())
            return acceptPaused ? 100 : -1;
        const Clock::time_point now = m_limits.clock();
        for (const Connection& connection : m_connections)
            wait = std::min(wait,
                std::chrono::ceil<std::chrono::milliseconds>(
                    std::max(connection.deadline - now, Clock::duration(0))));
        if (acceptPaused)
            wait = std::min(wait, std::chrono::milliseconds(100));
        return static_cast<int>(wait.count());
    }

    // Takes the connections waiting: into the loop while there is room, refused at once past the
    // cap; a flood of them waits for the next round after a while, so that the open ones are
    // served meanwhile. False when the process has no descriptor left to take one.
    bool acceptAll()
    {
        for (int taken = 0; taken < 1024; ++taken) {
            const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0)
                return !(errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM);
            if (static_cast<int>(m_connections.size()) >= m_cap) {
                const std::string refusal = errorText(503);
                [[maybe_unused]] const ssize_t sent
                    = ::send(fd, refusal.data(), refusal.size(), MSG_NOSIGNAL);
                ::close(fd);
                continue;
            }
            Connection connection;
            connection.fd = fd;
            connection.deadline = m_limits.clock() + m_limits.requestTimeout;
            m_connections.push_back(std::move(connection));
        }
        return true;
    }

    void serve(Connections::iterator it)
    {
        Connection& connection = *it;
        bool open = true;
        switch (connection.state) {
        case State::Receiving:
        case State::Idle:
            open = receive(connection);
            break;
        case State::Sending:
            open = send(connection);
            break;
        case State::Draining:
            open = drain(connection);
            break;
        }
        if (!open) {
            ::close(connection.fd);
            m_connections.erase(it);
        }
    }

    bool receive(Connection& connection)
    {
        char buffer[4096];
        const std::size_t room = m_limits.requestBytes + 1 - connection.received.size();
        const ssize_t got = ::recv(connection.fd, buffer, std::min(sizeof buffer, room), 0);
        if (got == 0)
            return false;
        if (got < 0)
            return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        if (connection.state == State::Idle) {
            connection.state = State::Receiving;
            connection.deadline = m_limits.clock() + m_limits.requestTimeout;
        }
        connection.received.append(buffer, static_cast<std::size_t>(got));
        return handle(connection);
    }

    // Answers the request that has arrived whole, if one has.
    bool handle(Connection& connection)
    {
        const std::size_t end = headEnd(connection.received);
        if (end == std::string::npos) {
            if (connection.received.size() > m_limits.requestBytes)
                return startAnswer(connection, errorText(431), true);
            return true;
        }
        if (end > m_limits.requestBytes)
            return startAnswer(connection, errorText(431), true);
        const Request request = parseHead(std::string_view(connection.received).substr(0, end));
        if (request.problem)
            return startAnswer(connection, errorText(request.problem), true);
        if (request.contentLength > m_limits.requestBytes - end)
            return startAnswer(connection, errorText(413), true);
        const std::size_t whole = end + static_cast<std::size_t>(request.contentLength);
        if (connection.received.size() < whole)
            return true;
        // What follows is the next request, sent before this answer: it waits for its turn.
        connection.received.erase(0, whole);

        const bool head = request.method == "HEAD";
        const bool close = !request.keepAlive;
        if (!head && request.method != "GET")
            return startAnswer(connection, errorText(405, true, close), close);
        if (request.path == "/metrics") {
            std::string page;
            try {
                page = m_page();
            } catch (const std::exception&) {
                return startAnswer(connection, errorText(500, !head), true);
            }
            return startAnswer(
                connection, answerText(200, kExpositionContentType, page, !head, close), close);
        }
        if (request.path == "/")
            return startAnswer(connection,
                answerText(
                    200, "text/plain; charset=utf-8", "Plinth: the metrics are at /metrics\n", !head, close),
                close);
        return startAnswer(connection, errorText(404, !head, close), close);
    }

    bool startAnswer(Connection& connection, std::string answer, bool closeAfter)
    {
        connection.state = State::Sending;
        connection.answer = std::move(answer);
        connection.sent = 0;
        connection.closeAfter = closeAfter;
        connection.deadline = m_limits.clock() + m_limits.requestTimeout;
        if (closeAfter)
            connection.received.clear();
        return send(connection);
    }

    bool send(Connection& connection)
    {
        while (connection.sent < connection.answer.size()) {
            const ssize_t sent = ::send(connection.fd, connection.answer.data() + connection.sent,
                connection.answer.size() - connection.sent, MSG_NOSIGNAL);
            if (sent < 0)
                return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
            connection.sent += static_cast<std::size_t>(sent);
        }
        connection.answer = std::string();
        if (connection.closeAfter) {
            // The client reads to the end of the stream: it ends here. What it still sends is
            // read until it closes too, so that a reset does not cost it the answer.
            ::shutdown(connection.fd, SHUT_WR);
            connection.state = State::Draining;
            connection.drained = 0;
            return true;
        }
        connection.state = State::Idle;
        connection.deadline = m_limits.clock() + m_limits.idleTimeout;
        if (connection.received.empty())
            return true;
        connection.state = State::Receiving;
        connection.deadline = m_limits.clock() + m_limits.requestTimeout;
        return handle(connection);
    }

    bool drain(Connection& connection)
    {
        char buffer[4096];
        const ssize_t got = ::recv(connection.fd, buffer, sizeof buffer, 0);
        if (got < 0)
            return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        connection.drained += static_cast<std::size_t>(got);
        return got > 0 && connection.drained <= kDrainBytes;
    }

    // Closes the connections whose time is up; a request begun and never finished hears why.
    void expire()
    {
        const Clock::time_point now = m_limits.clock();
        for (auto it = m_connections.begin(); it != m_connections.end();) {
            if (now < it->deadline) {
                ++it;
                continue;
            }
            if (it->state == State::Receiving && !it->received.empty()) {
                const std::string timeout = errorText(408);
                [[maybe_unused]] const ssize_t sent
                    = ::send(it->fd, timeout.data(), timeout.size(), MSG_NOSIGNAL);
            }
            ::close(it->fd);
            it = m_connections.erase(it);
        }
    }

    Page m_page;
    MetricsLimits m_limits;
    int m_listener;
    int m_wake;
    int m_cap;
    Connections m_connections;
    std::thread m_thread;
};

MetricsServer::MetricsServer(Page page, MetricsLimits limits)
    : m_page(std::move(page))
    , m_limits(std::move(limits))
{
}

MetricsServer::~MetricsServer()
{
    stop();
}

std::optional<std::string> MetricsServer::start(const MetricsAddress& address)
{
    stop();
    sockaddr_storage storage {};
    socklen_t length = 0;
    const bool v6 = address.host.protocol() == QAbstractSocket::IPv6Protocol;
    if (v6) {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(address.port);
        const Q_IPV6ADDR bytes = address.host.toIPv6Address();
        std::memcpy(&in6->sin6_addr, bytes.c, sizeof bytes.c);
        length = sizeof *in6;
    } else {
        auto* in4 = reinterpret_cast<sockaddr_in*>(&storage);
        in4->sin_family = AF_INET;
        in4->sin_port = htons(address.port);
        in4->sin_addr.s_addr = htonl(address.host.toIPv4Address());
        length = sizeof *in4;
    }

    const int listener = ::socket(storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (listener < 0)
        return socketError(errno);
    const int on = 1;
    // The port of a service restarted at once is its own again, whatever its old connections wait for.
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // "[::]:PORT" is the IPv6 addresses only; "0.0.0.0:PORT" names the IPv4 ones.
    if (v6)
        ::setsockopt(listener, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
    if (::bind(listener, reinterpret_cast<const sockaddr*>(&storage), length) < 0
        || ::listen(listener, SOMAXCONN) < 0) {
        const int error = errno;
        ::close(listener);
        return socketError(error);
    }
    const int wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wake < 0) {
        const int error = errno;
        ::close(listener);
        return std::string(std::strerror(error));
    }
    rlimit descriptors {};
    const std::uint64_t descriptorLimit
        = ::getrlimit(RLIMIT_NOFILE, &descriptors) == 0 && descriptors.rlim_cur != RLIM_INFINITY
        ? descriptors.rlim_cur
        : UINT64_MAX;
    m_loop = std::make_unique<Loop>(
        m_page, m_limits, listener, wake, metricsConnectionCap(m_limits.connections, descriptorLimit));
    return std::nullopt;
}

quint16 MetricsServer::port() const
{
    if (!m_loop)
        return 0;
    sockaddr_storage storage {};
    socklen_t length = sizeof storage;
    if (::getsockname(m_loop->listener(), reinterpret_cast<sockaddr*>(&storage), &length) < 0)
        return 0;
    return ntohs(storage.ss_family == AF_INET6 ? reinterpret_cast<const sockaddr_in6*>(&storage)->sin6_port
                                               : reinterpret_cast<const sockaddr_in*>(&storage)->sin_port);
}

int MetricsServer::connectionCap() const
{
    return m_loop ? m_loop->cap() : 0;
}

void MetricsServer::stop()
{
    m_loop.reset();
}
