#pragma once

#include "support/WaitFor.h"

#include <QElapsedTimer>
#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <unistd.h>

// One HTTP answer as it came: the status line and fields, and the body.
struct RawAnswer {
    int status = 0;
    std::string head; // up to and including the empty line
    std::string body;

    // The value of a field ("Content-Length"), or nullopt when the answer has none.
    std::optional<std::string> field(std::string_view name) const
    {
        const std::string wanted = "\r\n" + std::string(name) + ": ";
        const size_t at = head.find(wanted);
        if (at == std::string::npos)
            return std::nullopt;
        const size_t from = at + wanted.size();
        return head.substr(from, head.find("\r\n", from) - from);
    }
};

// A client connection on a plain socket, for what an HTTP library will not do: send any bytes,
// keep a connection idle, read answers on a kept-alive connection, see the server close it.
class HttpConnection final {
public:
    // Connects to the loopback address at once; with wait false the connection may still be in
    // the making (connected() says when it is made).
    explicit HttpConnection(quint16 port, bool wait = true)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (m_fd < 0
            || (::connect(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) < 0
                && errno != EINPROGRESS))
            m_closed = true;
        if (wait)
            waitFor([&] { return m_closed || connected(); });
    }
    ~HttpConnection() { close(); }
    HttpConnection(const HttpConnection&) = delete;
    HttpConnection& operator=(const HttpConnection&) = delete;

    bool connected()
    {
        pollfd watch { m_fd, POLLOUT, 0 };
        if (m_closed || ::poll(&watch, 1, 0) <= 0)
            return false;
        int error = 0;
        socklen_t length = sizeof error;
        return ::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
    }

    // Sends all of it; false when the server has closed or reset the connection.
    bool send(std::string_view bytes)
    {
        QElapsedTimer clock;
        clock.start();
        while (!bytes.empty() && clock.elapsed() < kGiveUpMilliseconds) {
            const ssize_t sent = ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (sent < 0 && errno != EAGAIN && errno != EINTR)
                return false;
            if (sent > 0)
                bytes.remove_prefix(static_cast<size_t>(sent));
            else {
                pollfd watch { m_fd, POLLOUT, 0 };
                ::poll(&watch, 1, 100);
            }
        }
        return bytes.empty();
    }

    // Reads what has come, without waiting; true once the server has closed the connection
    // (its end of the stream, or a reset).
    bool closed()
    {
        char buffer[65536];
        while (!m_closed) {
            const ssize_t got = ::recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (got > 0)
                received.append(buffer, static_cast<size_t>(got));
            else if (got == 0 || (errno != EAGAIN && errno != EINTR))
                m_closed = true;
            else
                break;
        }
        return m_closed;
    }

    // Waits for one whole answer (its body as Content-Length says, none for a HEAD) and takes
    // it off what was received; nullopt when none came whole.
    std::optional<RawAnswer> answer(bool toHead = false)
    {
        std::optional<RawAnswer> whole;
        waitFor([&] {
            const bool ended = closed();
            const size_t end = received.find("\r\n\r\n");
            if (end != std::string::npos) {
                RawAnswer answer;
                answer.head = received.substr(0, end + 4);
                answer.status = std::atoi(answer.head.substr(answer.head.find(' ') + 1).c_str());
                const size_t length = toHead ? 0 : std::stoul(answer.field("Content-Length").value_or("0"));
                if (received.size() >= end + 4 + length) {
                    answer.body = received.substr(end + 4, length);
                    received.erase(0, end + 4 + length);
                    whole = answer;
                    return true;
                }
            }
            return ended;
        });
        return whole;
    }

    void close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
        m_closed = true;
    }

    std::string received;

private:
    int m_fd = -1;
    bool m_closed = false;
};
