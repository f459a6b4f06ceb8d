#include "app/ServiceNotifier.h"

#include <QByteArray>
#include <QtGlobal>
#include <cstddef>
#include <cstring>
#include <unistd.h>

ServiceNotifier::ServiceNotifier(SteadyClock clock)
{
    const QByteArray path = qgetenv("NOTIFY_SOCKET");
    // Only a path or an abstract name; anything else (a vsock address, say) is not ours to reach.
    if (path.size() < 2 || (path[0] != '/' && path[0] != '@')
        || static_cast<size_t>(path.size()) > sizeof m_address.sun_path)
        return;
    m_address.sun_family = AF_UNIX;
    std::memcpy(m_address.sun_path, path.constData(), static_cast<size_t>(path.size()));
    if (path[0] == '@')
        m_address.sun_path[0] = '\0';
    m_addressLength = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size());
    m_socket = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (m_socket < 0)
        return;

    // A watchdog meant for another process (a parent that passed its environment on) is not ours.
    bool pidOk = true;
    const QByteArray pid = qgetenv("WATCHDOG_PID");
    if (!pid.isEmpty())
        pidOk = pid.toLongLong() == static_cast<long long>(::getpid());
    bool usecOk = false;
    const long long usec = qgetenv("WATCHDOG_USEC").toLongLong(&usecOk);
    if (pidOk && usecOk && usec > 0) {
        m_watchdog = std::chrono::microseconds(usec);
        m_watchdogPacer.emplace(
            std::move(clock), std::chrono::duration_cast<std::chrono::milliseconds>(m_watchdog / 2));
    }
}

ServiceNotifier::~ServiceNotifier()
{
    if (m_socket >= 0)
        ::close(m_socket);
}

bool ServiceNotifier::send(std::string_view message) const
{
    if (m_socket < 0)
        return false;
    const ssize_t sent = ::sendto(m_socket, message.data(), message.size(), MSG_NOSIGNAL,
        reinterpret_cast<const sockaddr*>(&m_address), m_addressLength);
    return sent == static_cast<ssize_t>(message.size());
}

namespace {

// A status is one line: a line end would start another field.
std::string statusField(std::string_view text)
{
    std::string field = "STATUS=";
    for (const char c : text)
        field += (c == '\n' || c == '\r') ? ' ' : c;
    return field;
}

} // namespace

void ServiceNotifier::ready(std::string_view status)
{
    send("READY=1\n" + statusField(status));
}

void ServiceNotifier::status(std::string_view text)
{
    send(statusField(text));
}

void ServiceNotifier::stopping()
{
    send("STOPPING=1");
}

void ServiceNotifier::keepAlive()
{
    if (m_watchdogPacer && m_watchdogPacer->due())
        send("WATCHDOG=1");
}
