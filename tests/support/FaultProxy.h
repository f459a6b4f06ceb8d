#pragma once

#include <arpa/inet.h>
#include <atomic>
#include <cstring>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

// A TCP proxy on a free port of 127.0.0.1 in front of a MariaDB server that forwards everything,
// except that it may take one answer away: armed with a statement's beginning and a count, it
// passes the count-th such statement (COM_QUERY, unencrypted) to the server, waits for the
// server's answer, and instead of passing it on closes both sides. The server has carried the
// statement out; the client never hears so. Connections made after that are forwarded whole.
class FaultProxy final {
public:
    explicit FaultProxy(int serverPort)
        : m_serverPort(serverPort)
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        const int on = 1;
        ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address = loopback(0);
        socklen_t length = sizeof address;
        if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
            || ::listen(m_listener, 8) != 0
            || ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
        ::pipe(m_wake);
        m_thread = std::thread([this] { run(); });
    }
    ~FaultProxy()
    {
        m_stopping = true;
        if (m_wake[1] >= 0)
            (void)!::write(m_wake[1], "x", 1);
        if (m_thread.joinable())
            m_thread.join();
        for (const int fd : { m_listener, m_wake[0], m_wake[1] })
            if (fd >= 0)
                ::close(fd);
    }
    FaultProxy(const FaultProxy&) = delete;
    FaultProxy& operator=(const FaultProxy&) = delete;

    int port() const { return m_port; }

    // The answer of the count-th statement (from now) that begins with `prefix` is lost.
    void dropAnswerOf(const std::string& prefix, int count)
    {
        const std::lock_guard lock(m_mutex);
        m_prefix = prefix;
        m_countdown = count;
    }
    // The same for every such statement from the count-th on.
    void dropEveryAnswerOf(const std::string& prefix, int count)
    {
        dropAnswerOf(prefix, count);
        const std::lock_guard lock(m_mutex);
        m_every = true;
    }
    // How many answers were taken away.
    int dropped() const { return m_dropped; }
    // Once an answer was taken away, later connections are closed at once, as by a server that
    // went away with the answer: a client with a host list goes on to its next server.
    void refuseAfterDrop() { m_refuseAfterDrop = true; }

private:
    struct Link {
        int client = -1;
        int server = -1;
        std::string fromClient; // bytes not yet forwarded: whole packets are looked at
        bool dropNextAnswer = false;
    };

    static sockaddr_in loopback(int port)
    {
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(port));
        return address;
    }

    static bool sendAll(int fd, const char* data, size_t size)
    {
        while (size > 0) {
            const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
            if (sent <= 0)
                return false;
            data += sent;
            size -= static_cast<size_t>(sent);
        }
        return true;
    }

    static void close(Link& link)
    {
        ::close(link.client);
        ::close(link.server);
        link.client = link.server = -1;
    }

    // True when the packet is a statement whose answer is to be lost.
    bool armedFor(const std::string& packet)
    {
        const std::lock_guard lock(m_mutex);
        if (m_countdown <= 0 || packet.size() < 5 || packet[4] != '\x03')
            return false;
        if (packet.compare(5, m_prefix.size(), m_prefix) != 0)
            return false;
        if (m_countdown == 1 && m_every)
            return true;
        return --m_countdown == 0;
    }

    // Forwards the client's whole packets; false when the link is to be closed.
    bool forwardFromClient(Link& link)
    {
        char buffer[65536];
        const ssize_t got = ::recv(link.client, buffer, sizeof buffer, 0);
        if (got <= 0)
            return false;
        link.fromClient.append(buffer, static_cast<size_t>(got));
        while (link.fromClient.size() >= 4) {
            const auto* bytes = reinterpret_cast<const unsigned char*>(link.fromClient.data());
            const size_t length = bytes[0] | (bytes[1] << 8) | (bytes[2] << 16);
            if (link.fromClient.size() < 4 + length)
                break;
            const std::string packet = link.fromClient.substr(0, 4 + length);
            link.fromClient.erase(0, 4 + length);
            if (armedFor(packet))
                link.dropNextAnswer = true;
            if (!sendAll(link.server, packet.data(), packet.size()))
                return false;
        }
        return true;
    }

    bool forwardFromServer(Link& link)
    {
        char buffer[65536];
        const ssize_t got = ::recv(link.server, buffer, sizeof buffer, 0);
        if (got <= 0)
            return false;
        if (link.dropNextAnswer) {
            ++m_dropped;
            return false;
        }
        return sendAll(link.client, buffer, static_cast<size_t>(got));
    }

    void run()
    {
        std::vector<Link> links;
        while (!m_stopping) {
            std::vector<pollfd> watched { { m_listener, POLLIN, 0 }, { m_wake[0], POLLIN, 0 } };
            for (const Link& link : links) {
                watched.push_back({ link.client, POLLIN, 0 });
                watched.push_back({ link.server, POLLIN, 0 });
            }
            if (::poll(watched.data(), watched.size(), -1) < 0)
                continue;
            if (watched[0].revents & POLLIN) {
                const int client = ::accept(m_listener, nullptr, nullptr);
                const int server = ::socket(AF_INET, SOCK_STREAM, 0);
                const sockaddr_in address = loopback(m_serverPort);
                if (client >= 0 && m_refuseAfterDrop && m_dropped > 0) {
                    ::close(client);
                    ::close(server);
                } else if (client >= 0
                    && ::connect(server, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
                    links.push_back({ client, server, {}, false });
                } else {
                    ::close(client);
                    ::close(server);
                }
            }
            for (size_t at = 0; at < links.size() && 2 + 2 * at + 1 < watched.size(); ++at) {
                Link& link = links[at];
                const short fromClient = watched[2 + 2 * at].revents;
                const short fromServer = watched[2 + 2 * at + 1].revents;
                bool open = true;
                if (fromClient & (POLLIN | POLLHUP | POLLERR))
                    open = forwardFromClient(link);
                if (open && (fromServer & (POLLIN | POLLHUP | POLLERR)))
                    open = forwardFromServer(link);
                if (!open)
                    close(link);
            }
            std::erase_if(links, [](const Link& link) { return link.client < 0; });
        }
        for (Link& link : links)
            close(link);
    }

    int m_serverPort;
    int m_listener = -1;
    int m_port = 0;
    int m_wake[2] = { -1, -1 };
    std::thread m_thread;
    std::atomic<bool> m_stopping { false };
    std::atomic<int> m_dropped { 0 };
    std::atomic<bool> m_refuseAfterDrop { false };
    std::mutex m_mutex;
    std::string m_prefix;
    int m_countdown = 0;
    bool m_every = false;
};
