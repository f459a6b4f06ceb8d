#include "app/Workflow.h"

#include <algorithm>
#include <chrono>
#include <exception>

namespace {

// One tick works at most this long (the line in hand is always finished), so that the event
// loop, and with it a stop signal, is reached soon however fast lines arrive. What is still
// waiting stays in the port for the next tick.
constexpr std::chrono::milliseconds kTickBudget(50);
// Characters without a line end cost little each; the budget is looked at every so many.
constexpr int kCharactersBetweenChecks = 1024;

bool endsWithLineEnd(const std::string& buffer)
{
    if (buffer.size() < 2)
        return false;
    const char a = buffer[buffer.size() - 2];
    const char b = buffer.back();
    return (a == '\r' && b == '\n') || (a == '\n' && b == '\r');
}

} // namespace

void Workflow::releaseWrittenRecords()
{
    // Rows before the first to upload have been written or rejected and logged; the current
    // row stays, since the record's further lines still write into it.
    const int released = std::min(m_model.firstRowToUpload, m_model.currentRow) - 1;
    if (released <= 0)
        return;
    m_model.grid.removeRows(1, released);
    m_model.firstRowToUpload -= released;
    m_model.currentRow -= released;
    m_model.releasedRecords += released;
}

void Workflow::Timer1Timer()
{
    // A message box or the login window opened inside a tick runs an event loop that keeps
    // delivering ticks; a second tick then would take characters in the middle of a line's
    // read and upload. Steps 2 and 4 may paint during long runs, and a tick must not change the
    // grid under them either.
    if (!m_pollEnabled || m_tickRunning > 0 || m_gridWork > 0)
        return;
    const BusyScope tick(m_tickRunning);
    const BusyScope busy(m_busy);

    Pacer budget(m_steadyClock, kTickBudget);
    int charactersSinceCheck = 0;
    int lineError = 0;
    while (lineError == 0) {
        char c = 0;
        try {
            const bool waiting = m_serialPort.charactersWaiting();
            // The port works: a later failure is worth a report again.
            m_portFailureShown = false;
            if (!waiting)
                break;
            c = m_serialPort.takeCharacter();
            lineError = m_serialPort.lineError();
        } catch (const std::exception& error) {
            // The timer goes on, and each tick would meet the same failure every 50 ms.
            if (!m_portFailureShown) {
                m_portFailureShown = true;
                m_ui.showError(errorBoxText(error.what()));
            }
            return;
        }

        m_serialLineBuffer += c;
        if (!endsWithLineEnd(m_serialLineBuffer)) {
            if (++charactersSinceCheck % kCharactersBetweenChecks == 0 && budget.due())
                return;
            continue;
        }

        m_ui.appendLog("COM ATTN: " + m_serialLineBuffer.substr(0, m_serialLineBuffer.size() - 2));
        m_pendingSerialLine = m_serialLineBuffer;
        m_serialLineBuffer.clear();
        // A step that an error ended ends the tick as well; what is still waiting in the port
        // is taken by the next tick.
        if (!Button1Click())
            return;
        m_model.incrementalUpload = true;
        const bool uploaded = m_state != WorkflowState::DatabaseSelected || UpdateSQLTable();
        m_model.incrementalUpload = false;
        if (!uploaded)
            return;
        if (m_state == WorkflowState::DatabaseSelected && !m_ui.showsRecords())
            releaseWrittenRecords();
        if (budget.due())
            return;
    }
}
