#pragma once

#include "text/Pacer.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <sys/un.h>

// Tells the service manager (systemd) how a service is doing, through the datagram socket that
// NOTIFY_SOCKET names (a path, or an abstract name written with a leading '@'): READY=1 once it
// serves, STATUS= lines for `systemctl status`, WATCHDOG=1 while it is alive, STOPPING=1 when it
// ends. Without NOTIFY_SOCKET every call does nothing. The protocol is one line per field in a
// datagram, so no library is needed for it.
class ServiceNotifier final {
public:
    // Reads NOTIFY_SOCKET, and WATCHDOG_USEC when WATCHDOG_PID is unset or names this process.
    // The clock paces the watchdog.
    explicit ServiceNotifier(SteadyClock clock = steadyNow);
    ~ServiceNotifier();
    ServiceNotifier(const ServiceNotifier&) = delete;
    ServiceNotifier& operator=(const ServiceNotifier&) = delete;

    // A service manager listens.
    bool active() const { return m_socket >= 0; }
    // How often the manager wants to hear WATCHDOG=1; zero when it does not.
    std::chrono::microseconds watchdogInterval() const { return m_watchdog; }

    void ready(std::string_view status);
    void status(std::string_view text);
    void stopping();
    // WATCHDOG=1 when half the watchdog interval has passed since the last one, so that one late
    // call does not cost a restart. Meant to be called from a loop that runs only while the
    // service works.
    void keepAlive();

    // One datagram; false when it could not be sent (the manager went away: nothing to do).
    bool send(std::string_view message) const;

private:
    int m_socket = -1;
    sockaddr_un m_address {};
    socklen_t m_addressLength = 0;
    std::chrono::microseconds m_watchdog { 0 };
    std::optional<Pacer> m_watchdogPacer;
};
