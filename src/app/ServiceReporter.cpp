#include "app/ServiceReporter.h"

#include "app/ServiceNotifier.h"
#include "app/Workflow.h"
#include "text/Cp1255.h"
#include "text/RunProgress.h"

ServiceReporter::ServiceReporter(Workflow& workflow, ServiceNotifier& notifier, Clock clock)
    : m_workflow(workflow)
    , m_notifier(notifier)
    , m_clock(std::move(clock))
{
}

std::string ServiceReporter::statusText() const
{
    const int port = m_workflow.serialPort().comNumber();
    const std::string name
        = "COM" + std::to_string(port) + " (" + cp1255::encode(SerialPort::devicePath(port)) + ")";
    if (!m_ready)
        return "opening " + name;
    std::string text = "serving " + name + ", ";
    if (m_written == 0)
        text += "no records written yet";
    else
        text += groupedNumber(m_written) + (m_written == 1 ? " record" : " records") + " written, last at "
            + cp1255::encode(m_lastWritten.toString(QStringLiteral("HH:mm")));
    const TableUpdateSummary& summary = m_workflow.serviceSummary();
    if (summary.notWritten > 0)
        text += ", " + groupedNumber(summary.notWritten) + " not written";
    if (m_workflow.counters().rejectFileFailing)
        text += "; the reject file is failing";
    if (m_workflow.isWaitingForServer())
        text += "; waiting for the server";
    return text;
}

void ServiceReporter::tick()
{
    m_workflow.Timer1Timer();
    m_workflow.counters().recordsWaiting = m_workflow.recordsWaiting();
    const int written = m_workflow.serviceSummary().written();
    if (written != m_written) {
        m_written = written;
        m_lastWritten = m_clock().time();
    }
    const bool becameReady = !m_ready && m_workflow.serialPort().isOpen();
    m_ready = m_ready || becameReady;
    std::string status = statusText();
    if (becameReady)
        m_notifier.ready(status);
    else if (status != m_status)
        m_notifier.status(status);
    m_status = std::move(status);
    m_notifier.keepAlive();
}

void ServiceReporter::stopping()
{
    m_notifier.stopping();
}
