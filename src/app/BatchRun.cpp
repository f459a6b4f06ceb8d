#include "app/CommandLine.h"
#include "app/ExitStatus.h"
#include "app/HeadlessModes.h"
#include "app/HeadlessSupport.h"
#include "app/HeadlessUi.h"
#include "app/LogFile.h"
#include "app/ServiceRun.h"
#include "app/StateDirectory.h"
#include "app/StopSignals.h"
#include "app/Workflow.h"
#include "check/ConfigCheck.h"
#include "check/DoneDirCheck.h"
#include "metrics/MetricsServer.h"
#include "metrics/RunTextfile.h"
#include "text/Cp1255.h"

#include <QDateTime>
#include <algorithm>
#include <chrono>
#include <string>
#include <unistd.h>
#include <vector>

namespace headless {

namespace {

// The serial service's summary reaches the journal at most once in this interval (and at once
// after a failure, a lost connection, a reconnection, and at the stop).
constexpr std::chrono::minutes kServiceSummaryInterval(10);

// What --check calls an error in the configuration itself: a file that is missing, cannot be
// read or holds no usable sections, a PRIMARY without TABLE, ... A run of such a file fails or
// writes nothing, and a service manager would restart it for ever; it is not run, and each error
// is said with its line. Whether the report is there is the run's own business (step 2 says so).
// A run also needs to move its report into a DONEDIR afterwards: one that could not would leave
// the loaded report to be loaded again.
bool configurationUsable(const CommandLineOptions& options, const HeadlessStreams& streams)
{
    const QString iniFileName = iniFileOf(options);
    const std::string file = cp1255::encode(shownName(iniFileName));
    bool usable = true;
    try {
        const CheckedFile checked = readForCheck(iniFileName);
        std::vector<Finding> findings = checkConfiguration(checked);
        if (options.autorun)
            if (std::optional<Finding> done = checkDoneDirectory(checked, options.txtFileName))
                findings.push_back(std::move(*done));
        for (const Finding& finding : findings) {
            if (finding.severity != Severity::Error || finding.key == "TXTFILE")
                continue;
            usable = false;
            writeProblem(streams, Priority::Error,
                file + (finding.line > 0 ? ":" + std::to_string(finding.line) : std::string()) + ": "
                    + (finding.section.empty() ? std::string() : "[" + finding.section + "] ")
                    + finding.message);
        }
    } catch (const std::runtime_error& error) {
        usable = false;
        writeProblem(streams, Priority::Error, error.what());
    }
    if (usable)
        return true;
    writeProblem(streams, Priority::Error,
        "the configuration cannot be used, so nothing was run (plinth --check /I=" + file
            + " lists every finding)");
    return false;
}

// The workflow of the procedure and, for "/AUTOCONNECT", the service, once the streams, the log
// file and the stop signals are set.
int runWorkflow(const QStringList& arguments, const CommandLineOptions& options,
    const HeadlessStreams& streams, HeadlessUi& ui, StopSignals& signals,
    const std::optional<MetricsAddress>& metricsAddress, RunMetrics& run)
{
    if (!configurationUsable(options, streams))
        return kStatusFailed;
    Workflow workflow(ui);
    // An unattended run holds a chunk of its report at a time, never the whole of it.
    if (options.autorun)
        workflow.setStreamedRun(kStreamChunkRecords);
    // No one watches the run: it connects again when its server goes away.
    workflow.setRunReconnects(true);
    workflow.FormShow(arguments);
    run.records = workflow.recordsRead();
    run.written = workflow.lastUpdate().written();
    run.failed = workflow.lastUpdate().notWritten;
    run.reconnections = static_cast<int>(workflow.counters().reconnections);

    // A stop ends the procedure as an error would; what it wrote stays written.
    if (workflow.wasStopped()) {
        run.result = RunResult::Stopped;
        return kStatusNoticed;
    }
    if (options.autorun)
        return autorunExitStatus(workflow, ui.boxesShown);

    if (ui.errorsShown > 0)
        return kStatusFailed;
    // With no one to retry the connection, serving lines that can never be uploaded helps
    // nobody; a service manager can restart the run instead.
    if (workflow.state() != WorkflowState::DatabaseSelected)
        return kStatusNoticed;
    return runService(workflow, ui, signals, streams, metricsAddress);
}

// The procedure; a run's facts for its metrics go into `run`.
int runProcedure(const QStringList& arguments, const CommandLineOptions& options,
    const FrontEndOptions& frontEnd, const HeadlessStreams& streams, RunMetrics& run)
{
    std::optional<MetricsAddress> metricsAddress;
    if (options.autoconnect && !options.autorun) {
        const std::optional<QString> wanted
            = frontEnd.metricsAddress ? frontEnd.metricsAddress : environmentOption("PLINTH_METRICS");
        std::string problem;
        if (wanted && !(metricsAddress = parseMetricsAddress(*wanted, problem))) {
            writeProblem(streams, Priority::Error, "PLINTH_METRICS " + problem);
            return kStatusFailed;
        }
    }
    std::optional<LogFile> logFile;
    // Under systemd every run keeps its log in the service's state directory unless told otherwise.
    std::optional<QString> logPath = frontEnd.logFile;
    try {
        const bool runsFile = !logPath && !serviceStateDirectory().isEmpty();
        if (runsFile)
            logPath = LogFile::newRunPath();
        if (logPath)
            logFile.emplace(
                *logPath, frontEnd.logSpace, runsFile ? LogFile::Family::Runs : LogFile::Family::NamedFile);
    } catch (const std::exception& error) {
        writeProblem(streams, Priority::Error, error.what());
        return kStatusFailed;
    }
    StopSignals signals;
    if (!signals.notifier()) {
        writeProblem(streams, Priority::Error, "cannot watch for stop signals");
        return kStatusFailed;
    }
    HeadlessUi ui(streams.out, streams.err);
    ui.setJournal(streams.journal);
    ui.setLogJournal(streams.logJournal);
    // The journal gets what the administrator must hear of, the log file every line: a long run
    // would otherwise meet journald's rate limit, which drops the end of it, summary included.
    const bool quietJournal = !frontEnd.outputGiven && streams.logJournal && logFile;
    ui.setLogOutput(quietJournal ? LogOutput::Journal : frontEnd.output);
    if (quietJournal)
        ui.setServiceSummaryRhythm(kServiceSummaryInterval, [] { return std::chrono::steady_clock::now(); });
    if (logFile)
        ui.setLogFile(&*logFile);
    ui.setStopCheck(&StopSignals::arrived);
    ui.setStopDescriptor(StopSignals::descriptor());
    ui.setProgressShown(::isatty(::fileno(streams.err)) == 1);
    const int status = runWorkflow(arguments, options, streams, ui, signals, metricsAddress, run);
    // The log's last lines, and the failure to write them, count too.
    ui.flushLogFile();
    return status == kStatusClean && ui.logFileFailures > 0 ? kStatusNoticed : status;
}

} // namespace

int runBatch(const QStringList& arguments, const CommandLineOptions& options, const HeadlessStreams& streams)
{
    const FrontEndOptions frontEnd = frontEndOptions(arguments);
    const auto started = std::chrono::steady_clock::now();
    RunMetrics run;
    const int status = runProcedure(arguments, options, frontEnd, streams, run);
    const std::optional<QString> metricsFile
        = frontEnd.metricsFile ? frontEnd.metricsFile : environmentOption("PLINTH_METRICS_FILE");
    if (!options.autorun || !metricsFile)
        return status;
    run.config = shownName(iniFileOf(options)).toStdString();
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    run.endedAt = static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000;
    if (run.result != RunResult::Stopped)
        run.result = status != kStatusClean ? RunResult::Failed
            : run.records == 0              ? RunResult::Empty
                                            : RunResult::Written;
    try {
        writeRunTextfile(*metricsFile, run);
    } catch (const std::exception& error) {
        // The run did its work; that the monitoring does not hear of it is worth an error line.
        writeProblem(streams, Priority::Error, error.what());
    }
    return status;
}

} // namespace headless
