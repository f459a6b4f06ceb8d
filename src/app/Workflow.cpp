#include "app/Workflow.h"

#include "app/StateDirectory.h"

#include "config/ConfigLoader.h"
#include "db/DbConnection.h"
#include "db/RecordStatements.h"
#include "db/RejectFile.h"
#include "db/ServerConnect.h"
#include "db/TableUpdate.h"
#include "import/RecordReader.h"
#include "text/Cp1255.h"

#include <QFileInfo>
#include <algorithm>
#include <chrono>
#include <exception>
#include <new>
#include <optional>
#include <stdexcept>
#include <utility>

namespace {

// Shows the log window for a table update and puts its visibility back however the run ends.
class LogWindowDuringRun final {
public:
    explicit LogWindowDuringRun(UserInterface& ui)
        : m_ui(ui)
        , m_wasVisible(ui.isLogVisible())
    {
        m_ui.showLog();
    }
    ~LogWindowDuringRun() { m_ui.setLogVisible(m_wasVisible); }
    LogWindowDuringRun(const LogWindowDuringRun&) = delete;
    LogWindowDuringRun& operator=(const LogWindowDuringRun&) = delete;

private:
    UserInterface& m_ui;
    bool m_wasVisible;
};

// Tells the front end that a long step runs, for as long as it lives.
class RunScope final {
public:
    RunScope(UserInterface& ui, RunProgress::Kind kind, bool shown)
        : m_ui(ui)
        , m_kind(kind)
        , m_shown(shown)
    {
        if (m_shown)
            m_ui.runStarted(m_kind);
    }
    ~RunScope()
    {
        if (m_shown)
            m_ui.runEnded(m_kind);
    }
    RunScope(const RunScope&) = delete;
    RunScope& operator=(const RunScope&) = delete;

private:
    UserInterface& m_ui;
    RunProgress::Kind m_kind;
    bool m_shown;
};

} // namespace

Workflow::Workflow(UserInterface& ui)
    : m_ui(ui)
    , m_dateTime(DateTimeSettings::fromLocale())
    , m_connection(std::make_unique<DbConnection>())
{
}

Workflow::~Workflow() = default;

std::string Workflow::errorBoxText(std::string text)
{
    if (text.empty() || text.back() != '.')
        text += '.';
    return text;
}

bool Workflow::runStep(const std::function<void()>& work)
{
    try {
        work();
        return true;
    } catch (const ReportFileError& error) {
        // The box keeps its text; the log line, which is ours, names the file.
        m_ui.appendLogEntry("REPORT FILE: " + std::string(error.what()) + ": " + error.path
                + (error.reason.empty() ? std::string() : " (" + error.reason + ")"),
            LogKind::Failure);
        m_ui.gridChanged();
        m_ui.showReportFileError(errorBoxText(error.what()), error.path);
        return false;
    } catch (const std::exception& error) {
        m_ui.gridChanged();
        m_ui.showError(errorBoxText(error.what()));
        return false;
    }
}

// Step 1: state 0 to 1.
bool Workflow::ReadINIFile()
{
    const BusyScope busy(m_busy);
    if (m_state != WorkflowState::NothingLoaded) {
        m_ui.showMessage("Already Read INI File");
        return true;
    }
    const bool done = runStep([this] {
        const LoadedConfiguration loaded
            = loadConfiguration(m_ui.fieldText(Field::IniFileName), m_model, m_dateTime, m_serialPort);
        // What the file set before an error stays set.
        const auto setField = [this](Field field, const std::optional<std::string>& value) {
            if (value)
                m_ui.setFieldText(field, cp1255::decode(*value));
        };
        setField(Field::TxtFile, loaded.fields.txtFile);
        if (m_reportOverride)
            m_ui.setFieldText(Field::TxtFile, *m_reportOverride);
        setField(Field::Hostname, loaded.fields.host);
        setField(Field::DbName, loaded.fields.dbName);
        setField(Field::Username, loaded.fields.user);
        setField(Field::Password, loaded.fields.password);
        if (loaded.pollWanted)
            enablePoll();
        if (loaded.error)
            throw std::runtime_error(*loaded.error);
        m_state = WorkflowState::ConfigurationLoaded;
        m_ui.showStatus(loadedStatus());
        m_ui.configurationLoaded();
    });
    m_ui.gridChanged();
    return done;
}

std::string Workflow::loadedStatus() const
{
    const RecordGrid& grid = m_model.grid;
    int columns = 0;
    for (int column = 0; column < grid.columnCount(); ++column)
        columns += grid.definition(column) != nullptr;
    std::string text = "Loaded " + cp1255::encode(QFileInfo(m_ui.fieldText(Field::IniFileName)).fileName())
        + ": " + std::to_string(columns) + (columns == 1 ? " column" : " columns");
    const ColumnDefinition* primary
        = m_model.primaryColumn >= 0 ? grid.definition(m_model.primaryColumn) : nullptr;
    if (primary && !primary->value("TABLE").empty())
        text += ", table " + primary->value("TABLE");
    return text;
}

// Step 2: in states 1 to 4; 1 becomes 2.
bool Workflow::Button1Click()
{
    const BusyScope busy(m_busy);
    if (m_state == WorkflowState::NothingLoaded) {
        m_ui.showMessage("First load .INI file");
        return true;
    }
    bool stopped = false;
    const bool done = runStep([this, &stopped] {
        const BusyScope gridWork(m_gridWork);
        try {
            readReport();
        } catch (const RunStopped& stop) {
            dropHalfReadReport();
            m_stopped = true;
            const std::string text = "reading stopped after record " + std::to_string(stop.afterRecord())
                + "; the grid is empty";
            m_ui.appendLog("STOPPED: " + text);
            m_ui.showStatus(text);
            stopped = true;
            return;
        } catch (const std::bad_alloc&) {
            // A report larger than the machine's memory: what was read goes first, which also
            // gives the message the memory it needs.
            const int records = m_model.grid.rowCount() - 2;
            dropHalfReadReport();
            throw std::runtime_error("Not enough memory to read the whole report: it stopped after record "
                + std::to_string(records) + "; the grid is empty");
        }
        if (m_state == WorkflowState::ConfigurationLoaded)
            m_state = WorkflowState::TextRead;
    });
    m_ui.gridChanged();
    return done && !stopped;
}

void Workflow::readReport()
{
    ReadContext context {
        .dateTime = m_dateTime,
        .now = m_clock(),
        .steadyClock = m_steadyClock,
        .progress =
            [this](const RunProgress& progress) {
                m_ui.showProgress(progress);
                m_ui.keepPainted();
            },
        .stopRequested = {},
    };
    // The pending line is taken out first, so that it is consumed even if the read fails. One
    // line is read whole: a stop is for the long read of a report.
    const std::string serialLine = std::exchange(m_pendingSerialLine, {});
    if (!serialLine.empty()) {
        const int before = m_model.grid.rowCount();
        readSerialLine(m_model, serialLine, context);
        m_counters.recordsRead += std::max(0, m_model.grid.rowCount() - before);
        return;
    }
    context.stopRequested = [this] { return m_ui.stopRequested(); };
    const RunScope run(m_ui, RunProgress::Kind::Read, true);
    m_readReport.reset();
    if (m_streamChunk > 0)
        checkStreamedReport(context);
    else
        m_readReport = readReportFile(m_model, m_ui.fieldText(Field::TxtFile), context);
    const int records = recordsRead();
    m_ui.showStatus("Read " + std::to_string(records) + (records == 1 ? " record" : " records"));
}

void Workflow::emptyGrid()
{
    RecordGrid& grid = m_model.grid;
    grid.setRowCount(2);
    grid.setRow(1, std::vector<std::string_view>(static_cast<size_t>(grid.columnCount())));
    grid.selectRow(1);
    m_model.currentRow = 1;
    m_model.firstRowToUpload = 1;
    m_model.releasedRecords = 0;
}

void Workflow::dropHalfReadReport()
{
    // Half a report must not be written by mistake: the grid is emptied, and the workflow goes
    // back to where a read starts.
    emptyGrid();
    if (m_state == WorkflowState::Connected || m_state == WorkflowState::DatabaseSelected)
        m_connection->close();
    countConnection(std::nullopt);
    m_state = WorkflowState::ConfigurationLoaded;
}

// Step 3: in states 1 to 3; 3 when connected, 4 when the database is selected.
bool Workflow::ConnectClick()
{
    const BusyScope busy(m_busy);
    if (m_state == WorkflowState::NothingLoaded || m_state == WorkflowState::DatabaseSelected) {
        m_ui.showMessage("Could not connected to server");
        // The refusal's text reads like a failure: the status line says which connection is open.
        if (m_state == WorkflowState::DatabaseSelected && !m_connectedStatus.empty())
            m_ui.showStatus(m_connectedStatus);
        return true;
    }
    return runStep([this] {
        const ConnectionSettings settings { configuredCharset(m_model.settings),
            configuredTimeouts(m_model.settings), m_ui.stopDescriptor() };
        // After a refused login the same user and password would only be refused again.
        if (m_ui.fieldText(Field::Hostname).isEmpty() || m_ui.fieldText(Field::Username).isEmpty()
            || m_ui.fieldText(Field::Password).isEmpty() || m_loginRefused) {
            m_loginRefused = false;
            m_ui.showLoginModal();
        }
        const Credentials login { m_ui.fieldText(Field::Hostname), m_ui.fieldText(Field::Username),
            m_ui.fieldText(Field::Password) };
        const std::string database = cp1255::encode(m_ui.fieldText(Field::DbName));

        const ConnectOutcome outcome = connectToServer(*m_connection, settings, login, database);
        if (outcome.stopped) {
            // Asked to stop: as a stopped read or table update, not a failed connection.
            m_stopped = true;
            m_ui.appendLog("STOPPED: connecting to the server was stopped");
            return;
        }
        // A failure stands in the log too: the box is gone by the time anyone reads an unattended
        // run's log, whose progress lines go on regardless.
        if (outcome.reached == ConnectReached::Nothing) {
            const std::vector<ServerAddress> servers = serverAddresses(login.host);
            const std::string server = servers.size() == 1
                ? connectionName(login.user, servers.front())
                : cp1255::encode(login.user) + "@" + cp1255::encode(login.host);
            m_ui.appendLogEntry("CONNECTION FAILED: " + server + ": " + outcome.error, LogKind::Failure);
            m_loginRefused = outcome.loginRefused;
            if (m_loginRefused)
                m_ui.showStatus("The server refused the user or password: the next step 3 opens LOGIN first");
            m_ui.showMessage(outcome.error);
            return;
        }
        m_state = WorkflowState::Connected;
        const std::string server = connectionName(login.user, outcome.server);
        m_ui.appendLog("CONNECTION: Connected to: " + server);
        if (outcome.reached == ConnectReached::Server) {
            m_ui.appendLogEntry("CONNECTION FAILED: Error attaching to: " + database + ": ERROR "
                    + std::to_string(m_connection->errorNumber()) + ": " + m_connection->errorText(),
                LogKind::Failure);
            m_ui.showMessage("Error attaching to: " + database);
            return;
        }
        m_state = WorkflowState::DatabaseSelected;
        countConnection(outcome.server);
        m_ui.appendLog("CONNECTION: Connected to db: " + database);
        // The log lines name the port as configured (3306 for none); the status line names the
        // one the connection went to, which the option files or the environment may have chosen.
        ServerAddress reached = outcome.server;
        if (reached.port == 0)
            reached.port = m_connection->port();
        m_connectedStatus = "Connected to " + connectionName(login.user, reached) + ", database " + database;
        m_ui.showStatus(m_connectedStatus);
        m_connectionPlan = ConnectionPlan { settings, login, database };
        m_waitingForServer = false;
    });
}

// Step 4: in state 4, which it keeps.
bool Workflow::UpdateSQLTable()
{
    const BusyScope busy(m_busy);
    if (m_state != WorkflowState::DatabaseSelected) {
        m_ui.showMessage("First Connect to Server");
        return true;
    }
    bool stopped = false;
    const bool done = runStep([this, &stopped] {
        const BusyScope gridWork(m_gridWork);
        stopped = updateTable();
    });
    return done && !stopped;
}

bool Workflow::updateTable()
{
    // The operator watches the statements go by.
    const LogWindowDuringRun logWindow(m_ui);
    const bool serviceUpload = m_model.incrementalUpload;
    if (!serviceUpload)
        m_ui.appendLog(
            "UPDATE STARTED: " + cp1255::encode(m_clock().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"))));
    const RunScope run(m_ui, RunProgress::Kind::Update, !serviceUpload);
    const auto started = m_steadyClock();
    // Opened before the first statement: a reject file that cannot be written stops the run
    // before it writes anything.
    // The serial service goes on without it: its records go to standard error, counted.
    const bool keepGoing = m_serving && serviceUpload;
    RejectSink rejects;
    openRejectSink(rejects, keepGoing);
    RunOutcome outcome;
    outcome.serviceUpload = serviceUpload;
    // A report's run tells its own first records that sent nothing; the service over its life.
    if (!serviceUpload)
        m_sentNothingLogged = 0;
    if (rejects.file)
        outcome.rejectFile = QFileInfo(rejects.file->path()).absoluteFilePath();
    m_runMayWait = std::chrono::seconds(configuredReconnectSeconds(m_model.settings));
    // Not the serial service, which waits for its server between lines instead.
    const bool runReconnects = m_runReconnects && !m_serving && m_runMayWait.count() > 0;
    const TableUpdateReport report {
        .log = [this](const std::string& line, LogKind kind) { m_ui.appendLogEntry(line, kind); },
        .statementResult =
            [this](int result) {
                if (result != 0)
                    ++m_failedStatements;
            },
        .sent =
            [this](int result) {
                ++m_counters.statements;
                if (result != 0)
                    ++m_counters.failedStatements;
            },
        .retried = [this] { ++m_counters.retries; },
        .rejected =
            [this, &rejects, &outcome](const RejectedRecord& record) {
                if (outcome.failures.size() < RunOutcome::kListedFailures)
                    outcome.failures.push_back(failureLine(record));
                writeRejected(rejects, record);
            },
        .sentNothingFor = [this](int number, const std::string& key) { logSentNothing(number, key); },
        // The serial service keeps what the server did not take and sends it again.
        .keepOnLostConnection = m_serving && serviceUpload,
        .reconnect = runReconnects ? [this](int lostAfter) { return reconnectRun(lostAfter); }
                                   : std::function<bool(int)>(),
        .progress =
            [this](const RunProgress& progress) {
                m_ui.showProgress(progress);
                m_ui.keepPainted();
            },
        .steadyClock = m_steadyClock,
        // A run the reject file failed ends after the record in hand, told in its summary.
        .stopRequested
        = [this, &rejects, keepGoing] { return m_ui.stopRequested() || (!keepGoing && rejects.failure); },
        .transientRetry = { .pauses = TransientRetry().pauses, .pause = m_transientPause },
        .batchPlanMemory = m_serving && serviceUpload ? &m_batchPlanMemory : nullptr,
    };
    // A streamed run's notes for the reject file, and how it ended when its report did not last.
    const auto note = [this, &rejects](const std::string& text) {
        if (!appendToRejects(rejects, text, false))
            m_ui.showUnkeptRecord(text);
    };
    std::optional<StreamEnd> streamEnd;
    TableUpdateSummary summary = m_streamChunk > 0 && !serviceUpload
        ? updateStreamed(report, note, streamEnd)
        : ::updateTable(m_model, *m_connection, report);
    // What the step did, as counted for the run's metrics and the service's counters; the records
    // it never sent are added below, once the way it ended is known.
    TableUpdateSummary counted = summary;
    if (summary.keptFromRow)
        startWaitingForServer(*summary.connectionLostAfter);
    double seconds = std::chrono::duration<double>(m_steadyClock() - started).count();
    // A serial service counts over its whole life; a lost connection is news of this upload.
    if (m_model.incrementalUpload) {
        m_serviceSummary += summary;
        m_serviceSeconds += seconds;
        const std::optional<int> lostAfter = summary.connectionLostAfter;
        summary = m_serviceSummary;
        summary.connectionLostAfter = lostAfter;
        seconds = m_serviceSeconds;
    }
    // Ended by the reject file, not stopped: the records after it were not sent.
    std::optional<int> endedAfter;
    if (!keepGoing && rejects.failure && summary.stoppedAfter && !m_ui.stopRequested()) {
        endedAfter = summary.stoppedAfter;
        summary.stoppedAfter.reset();
    }
    outcome.summary = summary.logLine(seconds);
    outcome.notWritten = summary.notWritten;
    outcome.connectionLost = summary.connectionLostAfter.has_value();
    outcome.records = summary.records;
    outcome.sentNothing = summary.sentNothing;
    if (endedAfter) {
        const int unsent = summary.lastRecord - *endedAfter;
        outcome.summary += "; ended after record " + std::to_string(*endedAfter) + " of "
            + std::to_string(summary.lastRecord) + " by the reject file's failure: "
            + (unsent == 1 ? "record " + std::to_string(summary.lastRecord)
                           : "records " + std::to_string(*endedAfter + 1) + " to "
                        + std::to_string(summary.lastRecord))
            + " not sent";
        outcome.notWritten += unsent;
    }
    std::string streamEndText;
    if (streamEnd) {
        const int from = streamEnd->afterRecord + 1;
        const int last = summary.lastRecord;
        streamEndText = (from == last ? "record " + std::to_string(last)
                                      : "records " + std::to_string(from) + " to " + std::to_string(last))
            + " not sent";
        outcome.summary += "; ended after record " + std::to_string(streamEnd->afterRecord) + " of "
            + std::to_string(last) + ": " + streamEnd->why + ": " + streamEndText;
        if (!summary.rolledBack)
            outcome.notWritten += last - streamEnd->afterRecord;
    }
    // The records never sent (the reject file failed, the report changed) were not written either.
    counted.notWritten += outcome.notWritten - summary.notWritten;
    m_lastUpdate = counted;
    countUpdate(counted);
    outcome.stopped = summary.stoppedAfter.has_value();
    outcome.noRecords = !serviceUpload && summary.noRecords();
    m_lastUpdateWroteAll = outcome.notWritten == 0 && !outcome.stopped;
    // How a run with BULK went, before its summary (a serial service's uploads are not runs).
    if (!serviceUpload && summary.bulk.run)
        m_ui.appendLogEntry(summary.bulk.logLine(), LogKind::Plain);
    m_ui.appendLogEntry(outcome.summary, LogKind::Summary);
    m_ui.showOutcome(outcome);
    m_stopped = m_stopped || outcome.stopped;
    // The report stays where it is, for a run that loads it again: the box says what the table
    // holds of it now and what that run will do.
    if (streamEnd) {
        std::string after;
        const int sent = streamEnd->afterRecord;
        if (summary.rolledBack) {
            after = "; the run was rolled back, and the table is as it was before it; the report stays where "
                    "it "
                    "is, and the next run loads it whole again";
        } else if (sent == 0) {
            after = "; nothing of the report was sent; it stays where it is, and the next run loads it whole";
        } else {
            after = "; "
                + std::string(sent == 1 ? "record 1 was" : "records 1 to " + std::to_string(sent) + " were")
                + " sent before (" + std::to_string(summary.written()) + " written, "
                + std::to_string(summary.notWritten)
                + " not written), and what they wrote stays in the table; "
                + "the report stays where it is, and the next run loads it again from its first record";
            const DoMode mode = doMode(m_model.settings);
            if (mode == DoMode::InsertOnly)
                after += ": under DO=INSERTONLY each of those records already in the table then fails as a "
                         "duplicate key and goes to the reject file";
            else if (mode != DoMode::Nothing)
                after += ", writing those records again";
        }
        m_ui.showMessage(errorBoxText(streamEnd->why + ": " + streamEndText + after));
    }
    // The step ends with the reject file's error, after its summary.
    if (!keepGoing && rejects.failure)
        throw std::runtime_error(*rejects.failure);
    return outcome.stopped;
}

void Workflow::countUpdate(const TableUpdateSummary& summary)
{
    m_counters.recordsUpdated += summary.updated;
    m_counters.recordsInserted += summary.inserted;
    m_counters.recordsUnchanged += summary.leftAlone();
    m_counters.recordsSentNothing += summary.sentNothing;
    m_counters.recordsFailed += summary.notWritten;
    if (summary.written() > 0)
        m_counters.lastWrittenSeconds = static_cast<double>(m_clock().toMSecsSinceEpoch()) / 1000;
}

void Workflow::countConnection(const std::optional<ServerAddress>& server)
{
    m_counters.connected = server.has_value();
    if (!server) {
        m_counters.setServer({});
        return;
    }
    // As the CONNECTION log lines name it; a host left to the option files is this machine's.
    const QString host = server->host.isEmpty() ? QStringLiteral("localhost") : server->host;
    m_counters.setServer(host.toStdString() + ":" + std::to_string(server->port == 0 ? 3306 : server->port));
}

int Workflow::recordsRead() const
{
    if (m_streamChunk > 0)
        return m_streamRecords;
    return m_model.releasedRecords + std::max(0, m_model.grid.rowCount() - 2);
}

int Workflow::recordsWaiting() const
{
    if (m_state != WorkflowState::DatabaseSelected)
        return 0;
    return std::max(0, m_model.grid.rowCount() - 1 - m_model.firstRowToUpload);
}

void Workflow::logSentNothing(int number, const std::string& key)
{
    ++m_sentNothingLogged;
    if (m_sentNothingLogged > kSentNothingLogged)
        return;
    std::string line = "SENT NOTHING: Record " + std::to_string(number) + " (" + key
        + "): no key, or no value to assign (a value that does not convert is left out); not written";
    if (m_sentNothingLogged == kSentNothingLogged)
        line += "; further such records are counted in the summary (\"sent nothing\"), not logged";
    m_ui.appendLogEntry(line, LogKind::Warning);
}

std::string Workflow::failureLine(const RejectedRecord& record)
{
    return "Record " + std::to_string(record.number) + " (" + record.key + "): ERROR "
        + std::to_string(record.errorNumber) + ": " + record.errorText;
}

std::optional<QString> Workflow::rejectFilePath() const
{
    if (!m_model.settings || !m_model.settings->contains("REJECTFILE"))
        return std::nullopt;
    return inStateDirectory(rejectFileName(m_model.settings->value("REJECTFILE"), m_clock().date()));
}

void Workflow::writeRejected(RejectSink& rejects, const RejectedRecord& record)
{
    ++m_counters.recordsRejected;
    const std::string text = rejectedRecordText(record, *m_connection, m_clock());
    if (appendToRejects(rejects, text, m_serving && m_model.incrementalUpload)) {
        if (rejects.file) {
            m_counters.rejectFileFailing = false;
            m_rejectFileFailure.reset();
        }
        return;
    }
    // The file holds nothing of the record; it must not be lost. It goes to standard error once,
    // and the service's next line does not send it again.
    ++m_outsideRejectFile;
    ++m_counters.rejectFileFailures;
    m_ui.showUnkeptRecord(text);
}

bool Workflow::appendToRejects(RejectSink& rejects, const std::string& text, bool service)
{
    if (!rejects.named) {
        m_ui.showRejected(text);
        return true;
    }
    if (!rejects.file)
        return false;
    try {
        rejects.file->append(text);
        return true;
    } catch (const std::exception& error) {
        rejectFileFails(rejects, error.what(), service);
        return false;
    }
}

void Workflow::openRejectSink(RejectSink& rejects, bool keepGoing)
{
    if (const std::optional<QString> path = rejectFilePath()) {
        rejects.named = true;
        try {
            rejects.file.emplace(*path);
        } catch (const std::exception& error) {
            if (!keepGoing)
                throw;
            rejectFileFails(rejects, error.what(), true);
        }
    }
}

void Workflow::rejectFileFails(RejectSink& rejects, const std::string& error, bool service)
{
    rejects.file.reset();
    if (!rejects.failure)
        rejects.failure = error;
    m_counters.rejectFileFailing = true;
    // A step ends with the error; the service tells it once, until the file works again.
    if (!service || m_rejectFileFailure)
        return;
    m_rejectFileFailure = error;
    m_ui.showError(errorBoxText(error + "; the records it cannot take go to standard error instead"));
}

void Workflow::writeRejected(const std::vector<RejectedRecord>& records)
{
    if (records.empty())
        return;
    // These records were never sent: each is logged with its reason and counted as not written.
    RejectSink rejects;
    openRejectSink(rejects, true);
    for (const RejectedRecord& record : records) {
        m_ui.appendLogEntry("REJECTED: " + failureLine(record), LogKind::Failure);
        if (rejects.named && !rejects.file) {
            // Counted as rejected all the same.
            ++m_counters.recordsRejected;
            ++m_outsideRejectFile;
            ++m_counters.rejectFileFailures;
            m_ui.showUnkeptRecord(rejectedRecordText(record, *m_connection, m_clock()));
            continue;
        }
        writeRejected(rejects, record);
    }
    m_serviceSummary.records += static_cast<int>(records.size());
    m_serviceSummary.notWritten += static_cast<int>(records.size());
}

// RESET: back to state 0 from any state.
void Workflow::Button3Click()
{
    const BusyScope busy(m_busy);
    RecordGrid& grid = m_model.grid;
    for (int column = 0; column < grid.columnCount(); ++column)
        grid.clearColumn(column);
    grid.setColumnCount(kResetColumns);
    grid.setRowCount(2);
    m_model.releasedRecords = 0;
    if (m_state == WorkflowState::DatabaseSelected)
        m_connection->close();
    countConnection(std::nullopt);
    m_waitingForServer = false;
    m_state = WorkflowState::NothingLoaded;
    // The outcome of a run on the configuration just dropped no longer stands.
    m_ui.showStatus({});
    m_ui.gridChanged();
}

void Workflow::Button5Click()
{
    m_ui.closeMainWindow();
}
