#pragma once

#include "app/UserInterface.h"
#include "app/WorkflowState.h"
#include "db/RejectFile.h"
#include "db/ServerConnect.h"
#include "db/TableUpdate.h"
#include "import/Clock.h"
#include "import/DateTimeSettings.h"
#include "import/RecordReader.h"
#include "metrics/ServiceCounters.h"
#include "model/RecordModel.h"
#include "serial/SerialLineSplitter.h"
#include "serial/SerialPort.h"
#include "text/FileIdentity.h"
#include "text/Pacer.h"

#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class ChunkedReport;
class DbConnection;

// The workflow state and the four steps that carry a report from a configuration file to
// the database table. Each step checks the state on entry and refuses with a message box when
// the order is broken; the step's own work lives with its subsystem, which is handed what it
// needs and returns what happened, and only the workflow moves the state. An error that a step
// does not handle ends the step and is shown in the error box.
class Workflow final {
public:
    static constexpr int kResetColumns = 9;

    explicit Workflow(UserInterface& ui);
    ~Workflow();
    Workflow(const Workflow&) = delete;
    Workflow& operator=(const Workflow&) = delete;

    // The steps. Each returns false when an error it does not handle ended it (the error box
    // has then been shown), true otherwise, refusals included.
    bool ReadINIFile(); // step 1
    bool Button1Click(); // step 2
    bool ConnectClick(); // step 3
    bool UpdateSQLTable(); // step 4
    void Button3Click(); // RESET
    void Button5Click(); // EXIT

    // The command-line handling run at each activation of the main window: the arguments
    // after the program's path. Defined with the automatic procedure.
    void FormShow(const QStringList& arguments);
    // One tick of the serial poll. Front ends call it every 50 ms; it does nothing while the
    // poll is off. Defined with the serial line input.
    void Timer1Timer();

    WorkflowState state() const { return m_state; }
    // For tests that start from a given state; the steps themselves move it.
    void setState(WorkflowState state) { m_state = state; }

    RecordModel& model() { return m_model; }
    const RecordModel& model() const { return m_model; }
    DateTimeSettings& dateTime() { return m_dateTime; }
    SerialPort& serialPort() { return m_serialPort; }

    void setClock(Clock clock) { m_clock = std::move(clock); }
    // The monotonic clock that paces repaints during long runs and bounds a poll tick.
    void setSteadyClock(SteadyClock clock) { m_steadyClock = std::move(clock); }
    // How the pause passes before a statement that failed for a passing reason is sent again (a
    // sleep when empty).
    void setTransientPause(std::function<void(std::chrono::milliseconds)> pause)
    {
        m_transientPause = std::move(pause);
    }

    // A table update that loses its connection connects again through the host list and goes on
    // (a run without windows, which no one watches); off, it fails the records it could not send,
    // as the window's step 4 does.
    void setRunReconnects(bool on) { m_runReconnects = on; }
    // How a run waits between its attempts to reconnect; false when a stop came meanwhile. Empty:
    // it waits on the stop descriptor.
    void setReconnectPause(std::function<bool(std::chrono::milliseconds)> pause)
    {
        m_reconnectPause = std::move(pause);
    }

    // The report named on the command line ("/T="): step 1 puts it into TXT File in place of
    // SETUP's TXTFILE. Nullopt leaves TXTFILE its say.
    void setReportOverride(std::optional<QString> path) { m_reportOverride = std::move(path); }

    // An unattended run that streams its report: step 2 reads and converts the whole report and
    // keeps none of its records; step 4 reads it again and writes it a chunk of at least this many
    // records at a time (whole batches of BULK), reading the next chunk while the server works on
    // the last. 0, as in the windows: the grid holds the whole report.
    void setStreamedRun(int chunkRecords) { m_streamChunk = chunkRecords; }
    // Of a streamed run: each chunk of records that step 2 reads is also handed here as it is read
    // (a dry run prints it), before its rows are released.
    void setReadChunkSink(ReportChunkSink sink) { m_readChunkSink = std::move(sink); }
    // The records the last read of the report found.
    int recordsRead() const;
    // Of a streamed run: where the first record of the chunk step 4 wrote last begins in the report.
    const std::optional<ReportPlace>& chunkPlace() const { return m_chunkPlace; }

    // What the serial service's uploads have done since the program started.
    const TableUpdateSummary& serviceSummary() const { return m_serviceSummary; }
    // What the last table update did (of a service: its last upload).
    const TableUpdateSummary& lastUpdate() const { return m_lastUpdate; }
    // Counted as it happens, for a scrape from another thread.
    ServiceCounters& counters() { return m_counters; }
    // Records read and not written yet: while the server is away, those that wait for it.
    int recordsWaiting() const;

    // One received line waiting for the record reader, line end included; empty when none.
    std::string& pendingSerialLine() { return m_pendingSerialLine; }
    // The serial line being received.
    SerialLineSplitter& serialLines() { return m_serialLines; }
    const std::string& serialLineBuffer() const { return m_serialLines.pending(); }

    bool isPollEnabled() const { return m_pollEnabled; }
    // Switched on by a configuration that names a serial port; nothing switches it off.
    void enablePoll() { m_pollEnabled = true; }

    // Statements the server answered with a non-zero result, over the program's run; the
    // headless front end turns it into its exit status.
    int failedStatements() const { return m_failedStatements; }
    // The person (or a stop signal) stopped a read or a table update during the program's run.
    bool wasStopped() const { return m_stopped; }

    // How the last "/AUTORUN" procedure ended: it has not run, it reached its EXIT, or an error
    // ended it before (the program then stays open).
    enum class AutorunEnd { NotRun, Exited, Ended };
    AutorunEnd autorunEnd() const { return m_autorunEnd; }

    // The serial service (/AUTOCONNECT) lost its connection and waits for the server: lines are
    // read and kept, attempts to reconnect come further and further apart.
    bool isWaitingForServer() const { return m_waitingForServer; }
    // At most this many records wait for the server; beyond it the oldest goes to the rejected
    // records.
    static constexpr int kMaxWaitingRecords = 10000;
    void setMaxWaitingRecords(int count) { m_maxWaitingRecords = count; }
    // When the service stops: the records not written yet go to the rejected records, each
    // logged with the reason, and a last summary counts them.
    void rejectUnsentRecords();
    // Records that the service never sent (too many waited, or the stop came), or that the reject
    // file could not take (they went to the front end instead): the run did not keep every record
    // it was given.
    bool leftRecordsUnkept() const { return m_rejectedUnsent > 0 || m_outsideRejectFile > 0; }
    // The connection on which the database is selected (state 4); null in the other states.
    DbConnection* selectedConnection()
    {
        return m_state == WorkflowState::DatabaseSelected ? m_connection.get() : nullptr;
    }
    // The database connection's socket, or -1 (see DbConnection::socket).
    int connectionSocket() const;

    // True while a step, RESET, the automatic procedure or a poll tick runs. An activation that
    // arrives meanwhile (through a message box's event loop, or when the log window is hidden
    // after a table update) must not start the procedure again.
    bool isBusy() const { return m_busy > 0; }

    // An error's text as the error box shows it: with a full stop added when it has none.
    static std::string errorBoxText(std::string text);

private:
    // After an automatic run whose table update wrote every record: the report goes into the
    // directory SETUP's DONEDIR names, so that it is not loaded again.
    void moveDoneReport();

    // Drops the records an upload made final from the grid, for a service no screen watches.
    void releaseWrittenRecords();

    // What step 1 loaded, for a status line: "Loaded STOCK.INI: 10 columns, table stock".
    std::string loadedStatus() const;

    // Runs a step's work and shows an error it throws; false when one did.
    bool runStep(const std::function<void()>& work);

    // Counts a run in progress for as long as it lives.
    class BusyScope final {
    public:
        explicit BusyScope(int& depth)
            : m_depth(depth)
        {
            ++m_depth;
        }
        ~BusyScope() { --m_depth; }
        BusyScope(const BusyScope&) = delete;
        BusyScope& operator=(const BusyScope&) = delete;

    private:
        int& m_depth;
    };

    // The step work of steps 2 and 4, with what the workflow hands them. A stopped table update
    // returns true.
    void readReport();
    // After a read that did not end: an empty grid and state 1.
    void dropHalfReadReport();
    // The grid without records: its titles and an empty spare row, numbered from record 1.
    void emptyGrid();
    // A streamed run's step 2 and step 4 (StreamedRun.cpp).
    struct StreamEnd {
        int afterRecord = 0; // the records before it were sent
        std::string why;
    };
    int streamChunkRecords() const;
    void checkStreamedReport(const ReadContext& context);
    TableUpdateSummary updateStreamed(const TableUpdateReport& report,
        const std::function<void(const std::string&)>& note, std::optional<StreamEnd>& end);
    // After the run gave up waiting for its server: the records of the chunks not yet read go to
    // the rejected records as not sent.
    void rejectUnsentChunks(ChunkedReport& chunks, const TableUpdateReport& report,
        const std::function<void(const std::string&)>& note, TableUpdateSummary& summary);
    bool updateTable();
    static std::string failureLine(const RejectedRecord& record);
    // Rejected records to the reject file that SETUP names, or to the front end without one; a
    // record that the file cannot take goes to the front end all the same, once, and is counted.
    std::optional<QString> rejectFilePath() const;
    struct RejectSink {
        bool named = false; // SETUP names a reject file
        std::optional<RejectFile> file; // open while it works
        std::optional<std::string> failure; // the first failure of this update
    };
    // The reject file SETUP names, opened; one that cannot be opened throws, unless the service
    // goes on without it (keepGoing).
    void openRejectSink(RejectSink& rejects, bool keepGoing);
    void writeRejected(RejectSink& rejects, const RejectedRecord& record);
    // The text to the front end when SETUP names no reject file, else into the file; false when
    // the file could not take it (a failure told by rejectFileFails).
    bool appendToRejects(RejectSink& rejects, const std::string& text, bool service);
    void rejectFileFails(RejectSink& rejects, const std::string& error, bool service);
    // Records the serial service never sent: each is logged with its reason and counted in the
    // service's summary as not written.
    void writeRejected(const std::vector<RejectedRecord>& records);
    void startWaitingForServer(int lostAfter);
    // The connection with its database selected, or none, as the counters show it.
    void countConnection(const std::optional<ServerAddress>& server);
    // What one table update did, into the counters.
    void countUpdate(const TableUpdateSummary& summary);

    // The serial service's upload of the records from the first row to upload on.
    bool uploadIncrement();
    // Reconnects once an attempt is due; then writes what waited. False while still waiting.
    void retryServer();
    // A run's reconnection after record lostAfter: attempts through the host list until one
    // reaches the database, or the run's time for waiting is spent, or a stop comes (false).
    bool reconnectRun(int lostAfter);
    bool pauseBeforeReconnect(std::chrono::milliseconds length);
    // Rejects the oldest waiting records beyond the limit.
    void keepWaitingWithinLimit();

    UserInterface& m_ui;
    WorkflowState m_state = WorkflowState::NothingLoaded;
    RecordModel m_model;
    DateTimeSettings m_dateTime;
    SerialPort m_serialPort;
    std::unique_ptr<DbConnection> m_connection;
    Clock m_clock = systemClock;
    SteadyClock m_steadyClock = steadyNow;
    std::function<void(std::chrono::milliseconds)> m_transientPause;
    std::string m_pendingSerialLine;
    SerialLineSplitter m_serialLines;
    bool m_pollEnabled = false;
    int m_failedStatements = 0;
    bool m_stopped = false;
    AutorunEnd m_autorunEnd = AutorunEnd::NotRun;
    std::optional<QString> m_reportOverride;
    // The last table update wrote every record: none failed, and it was not stopped.
    bool m_lastUpdateWroteAll = false;
    int m_streamChunk = 0;
    ReportChunkSink m_readChunkSink;
    int m_streamRecords = 0;
    std::optional<ReportPlace> m_chunkPlace;
    // The report file as the last read left it; none when that read did not end.
    std::optional<FileIdentity> m_readReport;
    // What the serial service's uploads have done since the program started.
    TableUpdateSummary m_serviceSummary;
    double m_serviceSeconds = 0;
    TableUpdateSummary m_lastUpdate;
    ServiceCounters m_counters;
    // The serial service's batch path, learned once per connection.
    BatchPlanMemory m_batchPlanMemory;

    // What step 3 last connected with, for the serial service to connect again.
    struct ConnectionPlan {
        ConnectionSettings settings;
        Credentials login;
        std::string database;
    };
    std::optional<ConnectionPlan> m_connectionPlan;
    // What the status line said when step 3 selected the database.
    std::string m_connectedStatus;
    // The server refused the login: the next step 3 shows the login window whatever it holds.
    bool m_loginRefused = false;
    bool m_serving = false;
    bool m_waitingForServer = false;
    // The connection was lost because a stop cut its statement short, not because the server went.
    bool m_lostByStop = false;
    int m_rejectedUnsent = 0;
    int m_outsideRejectFile = 0;
    // The serial service's reject file failed and has not worked since: told once.
    std::optional<std::string> m_rejectFileFailure;
    std::chrono::steady_clock::time_point m_nextAttempt;
    std::chrono::seconds m_retryDelay { 1 };
    int m_attempts = 0;
    bool m_runReconnects = false;
    std::function<bool(std::chrono::milliseconds)> m_reconnectPause;
    // What a run has spent waiting for its server, against what it may (SQLRECONNECTTIMEOUT), and
    // its last reconnection: a loss after it at the same record (a node that refuses every
    // statement or dies at once, a run that is one transaction and starts again) goes on with the
    // same outage, the time since the reconnection counted too. Every run so ends within the bound
    // or moves on through its records.
    struct RunOutage {
        std::chrono::steady_clock::duration waited {};
        std::optional<int> lastLostAfter;
        std::chrono::steady_clock::time_point reconnectedAt {};
        std::chrono::seconds delay { 1 };
        // The run gave up waiting: it sends nothing more, and tries no other connection.
        bool gaveUp = false;
    };
    RunOutage m_runOutage;
    std::chrono::seconds m_runMayWait { 0 };
    // Records that sent nothing: the first kSentNothingLogged are logged as warnings.
    static constexpr int kSentNothingLogged = 5;
    int m_sentNothingLogged = 0;
    void logSentNothing(int number, const std::string& key);
    int m_maxWaitingRecords = kMaxWaitingRecords;
    int m_busy = 0;
    // Step 2 or 4 in progress: a poll tick delivered while they paint must not change the grid
    // under them.
    int m_gridWork = 0;
    int m_tickRunning = 0;
    // A failing serial port is reported once, not on every tick, until it works again.
    bool m_portFailureShown = false;
};
