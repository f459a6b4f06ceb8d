#pragma once

#include "import/Clock.h"

#include <QTime>
#include <string>

class ServiceNotifier;
class Workflow;

// The serial service without windows ("/AUTOCONNECT" under --batch) as the service manager sees
// it. Each tick polls the port, then tells the manager that the service is ready (once the port
// is open; the database was selected before the service began), how it is doing (a status line
// whenever that changes), and that it is alive: the watchdog is fed from the poll itself, so a
// poll that hangs stops feeding it and the manager restarts the service.
class ServiceReporter final {
public:
    ServiceReporter(Workflow& workflow, ServiceNotifier& notifier, Clock clock = systemClock);

    // One tick of the serial poll, and what the manager hears of it.
    void tick();
    // The service ends.
    void stopping();

    // For example "serving COM1 (/dev/ttyS0), 1,234 records written, last at 10:42".
    std::string statusText() const;
    bool isReady() const { return m_ready; }

private:
    Workflow& m_workflow;
    ServiceNotifier& m_notifier;
    Clock m_clock;
    bool m_ready = false;
    std::string m_status;
    int m_written = 0;
    QTime m_lastWritten;
};
