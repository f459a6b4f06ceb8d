#include "app/Workflow.h"

#include "db/DbConnection.h"
#include "db/ServerConnect.h"

#include <QFileInfo>
#include <algorithm>
#include <chrono>
#include <exception>
#include <poll.h>

namespace {

// One tick works at most this long (the line in hand is always finished), so that the event
// loop, and with it a stop signal, is reached soon however fast lines arrive. What is still
// waiting stays in the port for the next tick.
constexpr std::chrono::milliseconds kTickBudget(50);
// Characters without a line end cost little each; the budget is looked at every so many.
constexpr int kCharactersBetweenChecks = 1024;

// Waiting for a server that went away: attempts 1, 2, 4 ... seconds apart, never more than this.
constexpr std::chrono::seconds kLongestRetryDelay(60);
constexpr unsigned kReconnectTimeoutSeconds = 2;
// Failed attempts logged as warnings: the first few, then one in so many (at the longest delay,
// one an hour); the others are plain log lines.
constexpr int kWarnedAttempts = 5;
constexpr int kWarnedAttemptEvery = 60;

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

bool Workflow::uploadIncrement()
{
    m_model.incrementalUpload = true;
    const bool done = UpdateSQLTable();
    m_model.incrementalUpload = false;
    return done;
}

void Workflow::startWaitingForServer(int lostAfter)
{
    m_connection->close();
    countConnection(std::nullopt);
    m_waitingForServer = true;
    m_lostByStop = m_ui.stopRequested();
    m_attempts = 0;
    m_retryDelay = std::chrono::seconds(1);
    m_nextAttempt = m_steadyClock() + m_retryDelay;
    m_ui.appendLogEntry("CONNECTION: Lost after record " + std::to_string(lostAfter)
            + "; the records after it wait for the server",
        LogKind::Warning);
}

void Workflow::retryServer()
{
    // No attempt starts once the service is asked to stop.
    if (!m_connectionPlan || m_state != WorkflowState::DatabaseSelected || m_steadyClock() < m_nextAttempt
        || m_ui.stopRequested())
        return;
    ++m_attempts;
    ConnectionSettings settings = m_connectionPlan->settings;
    // Short, so that a host list whose first servers do not answer is gone through soon.
    settings.timeouts.connectSeconds = std::min(settings.timeouts.connectSeconds, kReconnectTimeoutSeconds);
    const ConnectOutcome outcome
        = connectToServer(*m_connection, settings, m_connectionPlan->login, m_connectionPlan->database);
    if (outcome.stopped) {
        m_ui.appendLog("CONNECTION: Attempt " + std::to_string(m_attempts)
            + " to reconnect was stopped: the service is stopping");
        return;
    }
    if (outcome.reached != ConnectReached::Database) {
        m_retryDelay = std::min(m_retryDelay * 2, kLongestRetryDelay);
        m_nextAttempt = m_steadyClock() + m_retryDelay;
        const std::string reason = outcome.reached == ConnectReached::Nothing
            ? outcome.error
            : "Error attaching to: " + m_connectionPlan->database;
        const bool warned = m_attempts <= kWarnedAttempts || m_attempts % kWarnedAttemptEvery == 0;
        std::string line = "CONNECTION: Attempt " + std::to_string(m_attempts)
            + " to reconnect failed: " + reason + "; next in " + std::to_string(m_retryDelay.count()) + " s";
        if (m_attempts == kWarnedAttempts)
            line += "; further attempts are warned of one in " + std::to_string(kWarnedAttemptEvery);
        m_ui.appendLogEntry(line, warned ? LogKind::Warning : LogKind::Plain);
        return;
    }
    m_waitingForServer = false;
    ++m_counters.reconnections;
    countConnection(outcome.server);
    m_ui.appendLogEntry(
        "CONNECTION: Reconnected to: " + connectionName(m_connectionPlan->login.user, outcome.server)
            + " at attempt " + std::to_string(m_attempts),
        LogKind::Notice);
    // What waited is written now, in order, before the next line.
    uploadIncrement();
}

bool Workflow::pauseBeforeReconnect(std::chrono::milliseconds length)
{
    if (m_reconnectPause)
        return m_reconnectPause(length);
    // A stop signal makes the descriptor readable: the pause ends at once.
    pollfd watch { m_ui.stopDescriptor(), POLLIN, 0 };
    ::poll(&watch, 1, static_cast<int>(length.count()));
    return !m_ui.stopRequested();
}

bool Workflow::reconnectRun(int lostAfter)
{
    m_connection->close();
    RunOutage& outage = m_runOutage;
    if (outage.gaveUp)
        return false;
    countConnection(std::nullopt);
    m_ui.appendLogEntry("CONNECTION: Lost after record " + std::to_string(lostAfter)
            + "; the run connects again through the host list",
        LogKind::Warning);
    if (!m_connectionPlan)
        return false;
    // No record settled since the last reconnection: the same outage goes on, after a pause.
    const bool sameOutage = outage.lastLostAfter == lostAfter;
    if (sameOutage)
        outage.waited += m_steadyClock() - outage.reconnectedAt;
    else
        outage.delay = std::chrono::seconds(1);
    ConnectionSettings settings = m_connectionPlan->settings;
    settings.timeouts.connectSeconds = std::min(settings.timeouts.connectSeconds, kReconnectTimeoutSeconds);
    const auto pause = [&] {
        if (!pauseBeforeReconnect(outage.delay)) {
            m_ui.appendLog("CONNECTION: The run was stopped while it waited for the server");
            return false;
        }
        // The pause counts as long as it was meant to be, however the clock moves.
        outage.waited += outage.delay;
        outage.delay = std::min(outage.delay * 2, kLongestRetryDelay);
        return true;
    };
    const auto givesUp = [&](const std::string& line) {
        m_ui.appendLogEntry(line + "; the run gives up: it may wait " + std::to_string(m_runMayWait.count())
                + " s for its server (SQLRECONNECTTIMEOUT)",
            LogKind::Failure);
        outage.gaveUp = true;
        return false;
    };
    if (sameOutage && outage.waited + outage.delay > m_runMayWait)
        return givesUp("CONNECTION: Lost again before another record was written");
    if (sameOutage && !pause())
        return false;
    for (int attempt = 1;; ++attempt) {
        if (m_ui.stopRequested()) {
            m_ui.appendLog("CONNECTION: The run was stopped while it waited for the server");
            return false;
        }
        const auto began = m_steadyClock();
        const ConnectOutcome outcome
            = connectToServer(*m_connection, settings, m_connectionPlan->login, m_connectionPlan->database);
        outage.waited += m_steadyClock() - began;
        if (outcome.stopped) {
            m_ui.appendLog("CONNECTION: Attempt " + std::to_string(attempt)
                + " to reconnect was stopped: the run is stopping");
            return false;
        }
        if (outcome.reached == ConnectReached::Database) {
            ++m_counters.reconnections;
            countConnection(outcome.server);
            outage.lastLostAfter = lostAfter;
            outage.reconnectedAt = m_steadyClock();
            m_ui.appendLogEntry(
                "CONNECTION: Reconnected to: " + connectionName(m_connectionPlan->login.user, outcome.server)
                    + " at attempt " + std::to_string(attempt),
                LogKind::Notice);
            return true;
        }
        const std::string reason = outcome.reached == ConnectReached::Nothing
            ? outcome.error
            : "Error attaching to: " + m_connectionPlan->database;
        const std::string failed
            = "CONNECTION: Attempt " + std::to_string(attempt) + " to reconnect failed: " + reason;
        if (outage.waited + outage.delay > m_runMayWait)
            return givesUp(failed);
        m_ui.appendLogEntry(
            failed + "; next in " + std::to_string(outage.delay.count()) + " s", LogKind::Warning);
        if (!pause())
            return false;
    }
}

void Workflow::keepWaitingWithinLimit()
{
    const int waiting = m_model.grid.rowCount() - 1 - m_model.firstRowToUpload;
    if (waiting <= m_maxWaitingRecords)
        return;
    const int oldest = m_model.firstRowToUpload;
    const int count = waiting - m_maxWaitingRecords;
    runStep([&] {
        writeRejected(unsentRecords(m_model, oldest, oldest + count - 1, kServerGoneError,
            "not sent: the server is away and " + std::to_string(m_maxWaitingRecords)
                + " records wait already"));
    });
    m_rejectedUnsent += count;
    m_model.firstRowToUpload += count;
}

void Workflow::rejectUnsentRecords()
{
    const int first = m_model.firstRowToUpload;
    const int last = m_model.grid.rowCount() - 2;
    if (!m_serving || first > last)
        return;
    const std::string reason = !m_waitingForServer ? "not sent: the service stopped"
        : m_lostByStop
        ? "cut short: the service stopped while its upload waited for the server (a statement cut "
          "short may still be carried out)"
        : "not sent: the service stopped while the server was away";
    runStep([&] { writeRejected(unsentRecords(m_model, first, last, kServerGoneError, reason)); });
    m_rejectedUnsent += last - first + 1;
    m_model.firstRowToUpload = last + 1;
    RunOutcome outcome;
    outcome.summary = m_serviceSummary.logLine(m_serviceSeconds);
    outcome.notWritten = m_serviceSummary.notWritten;
    outcome.stopped = true;
    outcome.serviceUpload = true;
    if (const std::optional<QString> path = rejectFilePath(); path && m_outsideRejectFile == 0)
        outcome.rejectFile = QFileInfo(*path).absoluteFilePath();
    m_ui.appendLogEntry(outcome.summary, LogKind::Summary);
    m_ui.showOutcome(outcome);
}

int Workflow::connectionSocket() const
{
    return m_connection->socket();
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

    if (m_waitingForServer)
        retryServer();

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
            if (lineError != 0)
                ++m_counters.lineErrors;
        } catch (const std::exception& error) {
            // The timer goes on, and each tick would meet the same failure every 50 ms.
            if (!m_portFailureShown) {
                m_portFailureShown = true;
                m_ui.showError(errorBoxText(error.what()));
            }
            return;
        }

        if (!m_serialLines.add(c)) {
            if (++charactersSinceCheck % kCharactersBetweenChecks == 0 && budget.due())
                return;
            continue;
        }

        m_pendingSerialLine = m_serialLines.takeLine();
        ++m_counters.serialLines;
        m_ui.appendLog("COM ATTN: " + m_pendingSerialLine.substr(0, m_pendingSerialLine.size() - 2));
        // A step that an error ended ends the tick as well; what is still waiting in the port
        // is taken by the next tick.
        if (!Button1Click())
            return;
        if (m_state == WorkflowState::DatabaseSelected) {
            if (m_waitingForServer)
                keepWaitingWithinLimit();
            else if (!uploadIncrement())
                return;
        }
        if (m_state == WorkflowState::DatabaseSelected && !m_ui.showsRecords())
            releaseWrittenRecords();
        if (budget.due())
            return;
    }
}
