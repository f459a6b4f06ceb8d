#include "app/Workflow.h"

#include "config/ConfigLoader.h"
#include "db/DbConnection.h"
#include "db/RejectFile.h"
#include "db/ServerConnect.h"
#include "db/TableUpdate.h"
#include "import/RecordReader.h"
#include "text/Cp1255.h"

#include <chrono>
#include <exception>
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
        setField(Field::Hostname, loaded.fields.host);
        setField(Field::DbName, loaded.fields.dbName);
        setField(Field::Username, loaded.fields.user);
        setField(Field::Password, loaded.fields.password);
        if (loaded.pollWanted)
            enablePoll();
        if (loaded.error)
            throw std::runtime_error(*loaded.error);
        m_state = WorkflowState::ConfigurationLoaded;
    });
    m_ui.gridChanged();
    return done;
}

// Step 2: in states 1 to 4; 1 becomes 2.
bool Workflow::Button1Click()
{
    const BusyScope busy(m_busy);
    if (m_state == WorkflowState::NothingLoaded) {
        m_ui.showMessage("First load .INI file");
        return true;
    }
    const bool done = runStep([this] {
        const BusyScope gridWork(m_gridWork);
        readReport();
        if (m_state == WorkflowState::ConfigurationLoaded)
            m_state = WorkflowState::TextRead;
    });
    m_ui.gridChanged();
    return done;
}

void Workflow::readReport()
{
    const ReadContext context { m_dateTime, m_clock(), m_steadyClock, [this] { m_ui.keepPainted(); } };
    // The pending line is taken out first, so that it is consumed even if the read fails.
    const std::string serialLine = std::exchange(m_pendingSerialLine, {});
    if (!serialLine.empty())
        readSerialLine(m_model, serialLine, context);
    else
        readReportFile(m_model, m_ui.fieldText(Field::TxtFile), context);
}

// Step 3: in states 1 to 3; 3 when connected, 4 when the database is selected.
bool Workflow::ConnectClick()
{
    const BusyScope busy(m_busy);
    if (m_state == WorkflowState::NothingLoaded || m_state == WorkflowState::DatabaseSelected) {
        m_ui.showMessage("Could not connected to server");
        return true;
    }
    return runStep([this] {
        const ConnectionSettings settings { configuredCharset(m_model.settings),
            configuredTimeouts(m_model.settings) };
        if (m_ui.fieldText(Field::Hostname).isEmpty() || m_ui.fieldText(Field::Username).isEmpty()
            || m_ui.fieldText(Field::Password).isEmpty())
            m_ui.showLoginModal();
        const Credentials login { m_ui.fieldText(Field::Hostname), m_ui.fieldText(Field::Username),
            m_ui.fieldText(Field::Password) };
        const std::string database = cp1255::encode(m_ui.fieldText(Field::DbName));

        const ConnectOutcome outcome = connectToServer(*m_connection, settings, login, database);
        if (outcome.reached == ConnectReached::Nothing) {
            m_ui.showMessage(outcome.error);
            return;
        }
        m_state = WorkflowState::Connected;
        m_ui.appendLog("CONNECTION: Connected to: " + connectionName(login));
        if (outcome.reached == ConnectReached::Server) {
            m_ui.showMessage("Error attaching to: " + database);
            return;
        }
        m_state = WorkflowState::DatabaseSelected;
        m_ui.appendLog("CONNECTION: Connected to db: " + database);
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
    return runStep([this] {
        const BusyScope gridWork(m_gridWork);
        updateTable();
    });
}

void Workflow::updateTable()
{
    // The operator watches the statements go by.
    const LogWindowDuringRun logWindow(m_ui);
    const auto started = m_steadyClock();
    // Opened before the first statement: a reject file that cannot be written stops the run
    // before it writes anything.
    std::optional<RejectFile> rejectFile = openRejectFile();
    const TableUpdateReport report {
        .log = [this](const std::string& line) { m_ui.appendLog(line); },
        .statementResult =
            [this](int result) {
                if (result != 0)
                    ++m_failedStatements;
            },
        .rejected = [this, &rejectFile](const RejectedRecord& record) { writeRejected(rejectFile, record); },
        // The serial service keeps what the server did not take and sends it again.
        .keepOnLostConnection = m_serving && m_model.incrementalUpload,
        .keepPainted = [this] { m_ui.keepPainted(); },
        .steadyClock = m_steadyClock,
    };
    TableUpdateSummary summary = ::updateTable(m_model, *m_connection, report);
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
    const std::string line = summary.logLine(seconds);
    m_ui.appendLog(line);
    m_ui.showSummary(line);
}

std::optional<RejectFile> Workflow::openRejectFile() const
{
    if (!m_model.settings || !m_model.settings->contains("REJECTFILE"))
        return std::nullopt;
    return std::optional<RejectFile>(
        std::in_place, rejectFileName(m_model.settings->value("REJECTFILE"), m_clock().date()));
}

void Workflow::writeRejected(std::optional<RejectFile>& file, const RejectedRecord& record)
{
    const std::string text = rejectedRecordText(record, *m_connection, m_clock());
    if (file)
        file->append(text);
    else
        m_ui.showRejected(text);
}

void Workflow::writeRejected(const std::vector<RejectedRecord>& records)
{
    if (records.empty())
        return;
    std::optional<RejectFile> file = openRejectFile();
    for (const RejectedRecord& record : records)
        writeRejected(file, record);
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
    m_waitingForServer = false;
    m_state = WorkflowState::NothingLoaded;
    m_ui.gridChanged();
}

void Workflow::Button5Click()
{
    m_ui.closeMainWindow();
}
