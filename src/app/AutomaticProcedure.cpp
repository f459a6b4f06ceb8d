#include "app/CommandLine.h"
#include "app/ReportArchive.h"
#include "app/Workflow.h"
#include "text/Cp1255.h"
#include "text/FileLookup.h"

#include <exception>

void Workflow::FormShow(const QStringList& arguments)
{
    // Activations also arrive while a run is in progress: from a message box's event loop,
    // or when a table update hides the log window again. Starting the procedure inside a run
    // would repeat steps (step 4 twice under "/AUTORUN", a refused step 1 after each serial
    // upload under "/AUTOCONNECT").
    if (isBusy())
        return;
    const BusyScope busy(m_busy);

    const CommandLineOptions options = parseCommandLine(arguments);
    if (options.iniFileName)
        m_ui.setFieldText(Field::IniFileName, *options.iniFileName);
    setReportOverride(options.txtFileName);

    // Each progress line marks how far the procedure got, not whether the step before it did
    // its work; an error that a step does not handle ends the procedure where it happened.
    if (options.autorun) {
        m_autorunEnd = AutorunEnd::Ended;
        // The time the run may wait for its server counts over all its table updates.
        m_runOutage = {};
        m_ui.appendLog("STARTING AUTOMATIC PROCEDURE:");
        if (!ReadINIFile())
            return;
        m_ui.appendLog("DONE READING INI FILE:");
        if (m_state == WorkflowState::ConfigurationLoaded && !Button1Click())
            return;
        m_ui.appendLog("DONE READING TXT FILE:");
        if (m_state == WorkflowState::TextRead && !ConnectClick())
            return;
        m_ui.appendLog("DONE CONNECTION TO SQL SERVER:");
        const bool updating = m_state == WorkflowState::DatabaseSelected;
        if (updating && !UpdateSQLTable())
            return;
        m_ui.appendLog("DONE UPDATING TABLE:");
        if (updating && m_lastUpdateWroteAll)
            moveDoneReport();
        m_autorunEnd = AutorunEnd::Exited;
        Button5Click();
    } else if (options.autoconnect) {
        // From here on the serial poll is a service: it reconnects when the server goes away.
        m_serving = true;
        m_ui.appendLog("STARTING AUTOMATIC PROCEDURE:");
        if (!ReadINIFile())
            return;
        m_ui.appendLog("DONE READING INI FILE:");
        if (m_state == WorkflowState::ConfigurationLoaded && !ConnectClick())
            return;
        m_ui.appendLog("DONE CONNECTION TO SQL SERVER:");
    }
}

void Workflow::moveDoneReport()
{
    if (!m_model.settings || !m_model.settings->contains("DONEDIR") || !m_readReport)
        return;
    const QString report = resolveFileName(m_ui.fieldText(Field::TxtFile));
    try {
        const QString moved = ::moveDoneReport(
            report, cp1255::decode(m_model.settings->value("DONEDIR")), m_clock(), *m_readReport);
        m_ui.appendLog("TXT FILE MOVED: " + cp1255::encode(report) + " -> " + cp1255::encode(moved));
    } catch (const std::exception& error) {
        // The records are in the table; the report stays where a later run would load it again.
        m_ui.showMessage(error.what());
    }
}
