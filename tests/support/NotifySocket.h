#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <cstddef>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

// The service manager's end of the notify protocol: a datagram socket the test binds and reads,
// with NOTIFY_SOCKET naming it while it lives.
class NotifySocket final {
public:
    // A path, or an abstract name when it begins with '@'.
    explicit NotifySocket(const std::string& name)
    {
        m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, name.data(), name.size());
        if (name[0] == '@')
            address.sun_path[0] = '\0';
        const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size());
        m_bound = ::bind(m_fd, reinterpret_cast<const sockaddr*>(&address), length) == 0;
        qputenv("NOTIFY_SOCKET", QByteArray::fromStdString(name));
    }
    ~NotifySocket()
    {
        qunsetenv("NOTIFY_SOCKET");
        ::close(m_fd);
    }
    NotifySocket(const NotifySocket&) = delete;
    NotifySocket& operator=(const NotifySocket&) = delete;

    bool bound() const { return m_bound; }

    // Every datagram that has arrived since the last call, each as one string. Once a sender's
    // sendto has returned, its datagram is here.
    std::vector<std::string> received()
    {
        std::vector<std::string> datagrams;
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (n < 0)
                break;
            datagrams.emplace_back(buffer, static_cast<size_t>(n));
        }
        return datagrams;
    }

private:
    int m_fd = -1;
    bool m_bound = false;
};
