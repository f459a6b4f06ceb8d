#include "app/HeadlessFrontend.h"

#include "app/CommandLine.h"
#include "app/ExitStatus.h"
#include "app/GridPrinter.h"
#include "app/HeadlessUi.h"
#include "app/JournalStream.h"
#include "app/LogFile.h"
#include "app/ServiceNotifier.h"
#include "app/ServiceReporter.h"
#include "app/StateDirectory.h"
#include "app/StopSignals.h"
#include "app/Workflow.h"
#include "check/CheckRun.h"
#include "check/ConfigCheck.h"
#include "check/DoneDirCheck.h"
#include "check/FindingText.h"
#include "check/ReportLayout.h"
#include "db/DbConnection.h"
#include "db/ServerConnect.h"
#include "db/TableUpdate.h"
#include "metrics/MetricsServer.h"
#include "metrics/RunTextfile.h"
#include "metrics/ServiceCounters.h"
#include "text/Cp1255.h"
#include "text/FileLookup.h"
#include "text/LogLines.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

const char kUsage[]
    = "Usage: plinth [--batch | --preview] [OPTIONS] [/I=FILE] [/AUTORUN | /AUTOCONNECT]\n"
      "       plinth --check [--json] [--connect] [--report=FILE] [/I=FILE]\n"
      "       plinth --sql | --layout [--report=FILE] [/I=FILE]\n"
      "\n"
      "Loads the records of a fixed-position text report into a MySQL or MariaDB table,\n"
      "as an INI file describes. Without --batch or --preview the main window opens\n"
      "(its program comes with the package plinth-desktop).\n"
      "\n"
      "Procedure options (letter case ignored):\n"
      "  /I=FILE        the configuration file; the name is taken in upper case and found\n"
      "                 without regard to case (default QUORVANE.INI)\n"
      "  /AUTORUN       load the configuration, read the report, connect, update the table,\n"
      "                 then exit\n"
      "  /AUTOCONNECT   load the configuration and connect; then every line from the serial\n"
      "                 port is read and uploaded as it arrives\n"
      "  /T=FILE        the report to read, in place of the one SETUP's TXTFILE names\n"
      "                 (the name is taken as written)\n"
      "\n"
      "Options:\n"
      "  --batch        run /AUTORUN or /AUTOCONNECT without a window: log lines on standard\n"
      "                 output, messages on standard error; /AUTOCONNECT serves the serial\n"
      "                 port until SIGINT or SIGTERM; SIGINT or SIGTERM during /AUTORUN\n"
      "                 stops it after the record in hand (status 1)\n"
      "  --preview      load the configuration and read the report, then print the record\n"
      "                 grid as tab-separated UTF-8; no database is touched\n"
      "  --check        check the configuration as step 1 reads it and list each finding\n"
      "                 with its line: unknown sections and keys, values without effect,\n"
      "                 fields without positions or overlapping, and, with a report at\n"
      "                 hand, fields empty in every record and values that did not\n"
      "                 convert; status 0 clean, 1 warnings only, 2 errors\n"
      "  --json         with --check: the findings as one JSON object\n"
      "  --connect      with --check: also connect as step 3 does and check the table:\n"
      "                 it exists, has every FIELDNAME, and each column can hold its field\n"
      "  --sql          print the statements step 4 would send for the report, sending\n"
      "                 none (a dry run); no database is touched\n"
      "  --layout       print a ruler, the report's first lines and under each line the\n"
      "                 fields read on it, marked by their column numbers\n"
      "  --report=FILE  with --check, --sql or --layout: the report to read instead of\n"
      "                 the one TXTFILE names\n"
      "  --output=WHAT  which log lines --batch writes to standard output: log (every\n"
      "                 line, the default), failures (failed statements, the server's\n"
      "                 errors and the summary) or summary (the summary line only);\n"
      "                 without it, on the journal with a log file, the journal gets\n"
      "                 the warnings, the first failures and the summary\n"
      "  --log-file=FILE  every log line, with its date and time, also into FILE; the\n"
      "                 windows write one by default under $XDG_STATE_HOME/plinth, and\n"
      "                 so does --batch in $STATE_DIRECTORY when systemd gives one\n"
      "  --log-window-lines=N  how many of the newest lines the log window keeps\n"
      "                 (default 100000); the log file keeps them all\n"
      "  --log-limit=SIZE  the log files together take at most SIZE (default 1G; K, M or\n"
      "                 G after the number, at least 1M) in at most 10 files: a run's log\n"
      "                 that reaches its tenth goes on in a new file, and the oldest files\n"
      "                 are removed\n"
      "  --metrics=ADDRESS  with --batch /AUTOCONNECT: serve the service's metrics for\n"
      "                 Prometheus at http://ADDRESS/metrics; ADDRESS is PORT (on\n"
      "                 127.0.0.1), IP:PORT or [IPv6]:PORT (0.0.0.0:PORT for every\n"
      "                 address); the environment variable PLINTH_METRICS sets it too\n"
      "  --metrics-file=FILE  with --batch /AUTORUN: at the end of the run write how it\n"
      "                 went into FILE for node_exporter's textfile collector; the\n"
      "                 environment variable PLINTH_METRICS_FILE sets it too\n"
      "  --help         show this text\n"
      "  --version      show the version\n"
      "\n"
      "Without a display (DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM unset) /AUTORUN and\n"
      "/AUTOCONNECT run as with --batch; the windows do not start (status 2).\n"
      "\n"
      "An unknown option beginning with -- ends the program with status 2.\n"
      "\n"
      "Exit status of --batch, --preview, --sql and --layout:\n"
      "  0  the run went to its end, no message was shown, every statement succeeded\n"
      "     (the serial service: it sent every record it was given)\n"
      "  1  a message was shown, the server rejected a statement, or the log file could\n"
      "     not be written; the serial service: records it never sent went to the\n"
      "     reject file, or one that the reject file could not take to standard error\n"
      "  2  an error ended the run, the configuration cannot be used (a file that is\n"
      "     missing or unreadable, what --check calls an error; nothing is run then),\n"
      "     or the options cannot be used; a service manager should not restart it\n"
      "\n"
      "Under systemd (NOTIFY_SOCKET) the serial service of --batch /AUTOCONNECT reports\n"
      "when it is ready, its status and its watchdog; when standard error is the journal\n"
      "its lines carry priorities (journalctl -p err finds the errors).\n"
      "\n"
      "Serial port COMn is the device /dev/ttyS<n-1>; the environment variable PLINTH_COMn\n"
      "names another (PLINTH_COM2=/dev/ttyUSB0).\n";

const char kNoDisplay[] = "no display to open the windows on: use --batch or --preview, or set DISPLAY; the "
                          "windows come with the "
                          "package plinth-desktop";

// The serial service's summary reaches the journal at most once in this interval (and at once
// after a failure, a lost connection, a reconnection, and at the stop).
constexpr std::chrono::minutes kServiceSummaryInterval(10);

constexpr int kStatusClean = 0;
constexpr int kStatusNoticed = 1;
constexpr int kStatusFailed = 2;

int statusAfter(const HeadlessUi& ui, const Workflow& workflow)
{
    return ui.boxesShown > 0 || workflow.failedStatements() > 0 ? kStatusNoticed : kStatusClean;
}

// Polls the serial port every 50 ms until a stop signal arrives. A tick runs to its end
// before the loop looks at the signal, so the line in hand is read and uploaded first; a
// statement that waits for its server is cut short by the signal. What could not be written
// then goes to the rejected records.
void serveSerialPort(Workflow& workflow, HeadlessUi& ui, StopSignals& signals, ServiceNotifier& notifier)
{
    ServiceReporter reporter(workflow, notifier);
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(50);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&workflow, &reporter, &ui] {
        StopSignals::watchSocket(workflow.connectionSocket());
        reporter.tick();
        StopSignals::watchSocket(-1);
        ui.flushServiceSummary(false);
    });
    QObject::connect(signals.notifier(), &QSocketNotifier::activated, &loop, [&loop, &signals, &reporter] {
        signals.drain();
        reporter.stopping();
        loop.quit();
    });
    poll.start();
    loop.exec();
    workflow.rejectUnsentRecords();
    ui.flushServiceSummary(true);
}

// A message of the front end itself on the error stream.
void writeProblem(const HeadlessStreams& streams, Priority priority, const std::string& text)
{
    if (streams.journal)
        writeJournalLine(streams.err, priority, "Plinth: ", text);
    else
        writeLine(streams.err, "Plinth: ", text);
}

// A watchdog no longer than a connection attempt and a statement together would restart a
// service whose server is merely slow.
void warnOfShortWatchdog(
    const HeadlessStreams& streams, const ServiceNotifier& notifier, const Workflow& workflow)
{
    using namespace std::chrono;
    if (notifier.watchdogInterval() == microseconds::zero())
        return;
    const ConnectionTimeouts timeouts = configuredTimeouts(workflow.model().settings);
    const seconds longestWait(timeouts.connectSeconds + timeouts.statementSeconds);
    if (notifier.watchdogInterval() > longestWait)
        return;
    // In seconds with their fraction: a watchdog of 0.4 s is not one of "0 s".
    char watchdog[32];
    std::snprintf(
        watchdog, sizeof watchdog, "%g", static_cast<double>(notifier.watchdogInterval().count()) / 1e6);
    writeProblem(streams, Priority::Warning,
        std::string("the watchdog (") + watchdog
            + " s) is not longer than SQLCONNECTTIMEOUT and SQLTIMEOUT together ("
            + std::to_string(longestWait.count())
            + " s): a slow server would be taken for a hung service; raise WatchdogSec");
}

QString iniFileOf(const CommandLineOptions& options)
{
    return options.iniFileName.value_or(QStringLiteral("QUORVANE.INI"));
}

// The file a person finds on disk, for the lines that name it.
QString shownName(const QString& fileName)
{
    const QString path = resolveFileName(fileName);
    return path.isEmpty() ? fileName : path;
}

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

// An environment variable that stands for an option; nullopt when unset or empty.
std::optional<QString> environmentOption(const char* name)
{
    const QString value = qEnvironmentVariable(name);
    return value.isEmpty() ? std::nullopt : std::optional<QString>(value);
}

// "127.0.0.1:9464", "[::1]:9464": how a URL names the address.
std::string addressText(const MetricsAddress& address, quint16 port)
{
    const QString host = address.host.protocol() == QAbstractSocket::IPv6Protocol
        ? u'[' + address.host.toString() + u']'
        : address.host.toString();
    return host.toStdString() + ":" + std::to_string(port);
}

// Serves the metrics of the serial service from a thread of its own while it lives. A port that
// cannot be had is a warning: the lines matter more than their metrics.
std::unique_ptr<MetricsServer> serveMetrics(
    const MetricsAddress& address, Workflow& workflow, HeadlessUi& ui, const HeadlessStreams& streams)
{
    auto server = std::make_unique<MetricsServer>(
        [&counters = workflow.counters()] { return serviceMetricsPage(counters); });
    if (const std::optional<std::string> error = server->start(address)) {
        writeProblem(streams, Priority::Warning,
            "the metrics cannot be served on " + addressText(address, address.port) + ": " + *error
                + "; the service goes on without them");
        return nullptr;
    }
    ui.appendLog("METRICS: Serving http://" + addressText(address, server->port()) + "/metrics");
    return server;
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
    // No one watches the run: it connects again when its server goes away.
    workflow.setRunReconnects(true);
    workflow.FormShow(arguments);
    run.records = workflow.model().releasedRecords + std::max(0, workflow.model().grid.rowCount() - 2);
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
    ServiceNotifier notifier;
    if (!workflow.isPollEnabled()) {
        // A service manager waits for a port to be served; a configuration without one is a
        // mistake that no restart mends.
        if (notifier.active()) {
            writeProblem(streams, Priority::Error,
                "the configuration names no serial port (MODE=COMn in SETUP): the service has nothing to "
                "serve");
            return kStatusFailed;
        }
        return statusAfter(ui, workflow);
    }
    warnOfShortWatchdog(streams, notifier, workflow);
    std::unique_ptr<MetricsServer> metrics;
    if (metricsAddress)
        metrics = serveMetrics(*metricsAddress, workflow, ui, streams);
    serveSerialPort(workflow, ui, signals, notifier);
    // The port closes with the service, before the counters it reads go.
    metrics.reset();
    // A record that the service never sent (too many waited, or the stop came), or that the reject
    // file could not take, is not where it should be: the manager and the operator should hear of
    // it.
    return workflow.leftRecordsUnkept() ? kStatusNoticed : kStatusClean;
}

int runPreview(const CommandLineOptions& options, const HeadlessStreams& streams)
{
    // Standard output carries the grid; anything logged goes to standard error.
    HeadlessUi ui(streams.err, streams.err);
    ui.setJournal(streams.journal);
    Workflow workflow(ui);
    if (options.iniFileName)
        ui.setFieldText(Field::IniFileName, *options.iniFileName);
    workflow.setReportOverride(options.txtFileName);
    if (!workflow.ReadINIFile() || !workflow.Button1Click())
        return kStatusFailed;
    printGrid(workflow.model().grid, streams.out);
    return statusAfter(ui, workflow);
}

// --report=FILE, else /T=FILE: the report in place of TXTFILE's.
std::optional<QString> reportOf(const QStringList& arguments, const CommandLineOptions& options)
{
    std::optional<QString> report;
    for (const QString& argument : arguments)
        if (argument.startsWith(u"--report="))
            report = argument.mid(9);
    return report ? report : options.txtFileName;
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

// No raw NUL reaches a stream, whatever a configuration or a report holds.
void writeText(std::FILE* stream, const std::string& text)
{
    const std::string visible = withVisibleNul(text);
    std::fwrite(visible.data(), 1, visible.size(), stream);
    std::fflush(stream);
}

// Connects as step 3 does, with what SETUP gives; an error finding when it cannot.
void checkWithConnection(CheckResult& result)
{
    const auto decoded
        = [](const std::optional<std::string>& value) { return value ? cp1255::decode(*value) : QString(); };
    const ConnectionSettings settings { configuredCharset(result.model.settings),
        configuredTimeouts(result.model.settings) };
    const Credentials login { decoded(result.fields.host), decoded(result.fields.user),
        decoded(result.fields.password) };
    const std::string database = result.fields.dbName.value_or(std::string());
    DbConnection connection;
    const ConnectOutcome outcome = connectToServer(connection, settings, login, database);
    if (outcome.reached == ConnectReached::Nothing) {
        result.findings.push_back(
            { 0, Severity::Error, {}, {}, "cannot connect to the server: " + outcome.error });
    } else if (outcome.reached == ConnectReached::Server) {
        result.findings.push_back({ 0, Severity::Error, {}, {}, "cannot use the database " + database });
    } else {
        checkTableOn(connection, result);
        return;
    }
    sortFindings(result.findings);
}

int runCheckOnly(
    const QStringList& arguments, const CommandLineOptions& options, const HeadlessStreams& streams)
{
    CheckRequest request;
    request.iniFileName = iniFileOf(options);
    request.reportFile = reportOf(arguments, options);
    CheckResult result = runCheck(request);
    if (arguments.contains(QStringLiteral("--connect")) && result.file.exists)
        checkWithConnection(result);
    const QString name = shownName(request.iniFileName);
    // A finding quotes the INI file, whose bytes must not steer the terminal.
    writeText(streams.out,
        arguments.contains(QStringLiteral("--json"))
            ? findingsJson(name, result.findings)
            : withVisibleControls(findingsText(name, result.findings)));
    return checkStatus(result.findings);
}

// Steps 1 and 2 as the windows run them, with messages on standard error.
bool loadAndRead(
    Workflow& workflow, HeadlessUi& ui, const QStringList& arguments, const CommandLineOptions& options)
{
    ui.setFieldText(Field::IniFileName, iniFileOf(options));
    if (!workflow.ReadINIFile())
        return false;
    if (const std::optional<QString> report = reportOf(arguments, options))
        ui.setFieldText(Field::TxtFile, *report);
    return workflow.Button1Click() && ui.boxesShown == 0;
}

// The statement texts with LF line ends, each ended by ";", so that a client can run them.
std::string sqlScriptText(const std::vector<PlannedStatement>& planned)
{
    std::string text;
    for (const PlannedStatement& statement : planned) {
        const std::string record
            = "-- record " + std::to_string(statement.record) + ", key '" + statement.key + "'";
        switch (statement.when) {
        case PlannedStatement::When::NothingToUpdate:
            text += record + ": UPDATE QUERY: Nothing to update.\n";
            continue;
        case PlannedStatement::When::IfUpdateFindsNoRow:
            text += record + ": only when the UPDATE fails or matches no row\n";
            break;
        case PlannedStatement::When::Always:
            text += record + "\n";
            break;
        }
        std::string body = statement.text;
        if (body.ends_with("\r\n"))
            body.resize(body.size() - 2);
        std::string lines;
        for (std::size_t i = 0; i < body.size(); ++i) {
            if (body[i] == '\r' && i + 1 < body.size() && body[i + 1] == '\n')
                continue;
            // A NUL byte as the server reads it inside a quoted value, as in the reject file.
            if (body[i] == '\0')
                lines += "\\0";
            else
                lines += body[i];
        }
        text += cp1255::toUtf8(lines) + ";\n";
    }
    if (planned.empty())
        text += "-- no statement: no record, no PRIMARY TABLE, or a DO that sends nothing\n";
    return text;
}

int runSql(const QStringList& arguments, const CommandLineOptions& options, const HeadlessStreams& streams)
{
    HeadlessUi ui(streams.err, streams.err);
    Workflow workflow(ui);
    if (!loadAndRead(workflow, ui, arguments, options))
        return kStatusFailed;
    try {
        // The grouping is the server's business: which batches a table allows only it can tell.
        const WriteGrouping grouping = writeGrouping(workflow.model().settings);
        std::string notes;
        if (grouping.batchRecords > 0)
            notes += "-- BULK=" + std::to_string(grouping.batchRecords)
                + ": step 4 sends these records in batches of multi-row statements when the table allows "
                  "it;\n"
                  "-- the statements below are what it sends record by record (and for a batch it undoes)\n";
        if (grouping.allOrNothing)
            notes += "-- ALLORNOTHING=Y: step 4 sends them inside one transaction\n";
        writeText(streams.out, notes + sqlScriptText(plannedStatements(workflow.model())));
    } catch (const std::runtime_error& error) {
        writeLine(streams.err, "Plinth: ", error.what());
        return kStatusFailed;
    }
    return kStatusClean;
}

int runLayout(const QStringList& arguments, const CommandLineOptions& options, const HeadlessStreams& streams)
{
    constexpr int kLayoutLines = 40;
    HeadlessUi ui(streams.err, streams.err);
    Workflow workflow(ui);
    ui.setFieldText(Field::IniFileName, iniFileOf(options));
    if (!workflow.ReadINIFile())
        return kStatusFailed;
    const QString report = reportOf(arguments, options).value_or(ui.fieldText(Field::TxtFile));
    std::optional<ReportPreview> preview;
    if (!report.isEmpty()) {
        try {
            const ReadContext context { workflow.dateTime(), QDateTime::currentDateTime(), steadyNow, {},
                {} };
            preview = previewReport(workflow.model(), report, context, kLayoutLines);
        } catch (const std::runtime_error& error) {
            writeLine(streams.err, "Plinth: ", cp1255::encode(report) + ": " + error.what());
        }
    }
    writeText(streams.out, layoutText(layoutOf(workflow.model(), preview ? &*preview : nullptr)));
    return preview ? kStatusClean : kStatusNoticed;
}

int unusable(const HeadlessStreams& streams, const std::string& problem)
{
    writeProblem(streams, Priority::Error, problem);
    if (streams.journal)
        writeJournalLine(streams.err, Priority::Error, {}, "Try 'plinth --help'.");
    else
        writeLine(streams.err, {}, "Try 'plinth --help'.");
    return kStatusFailed;
}

enum class Run { Windows, Help, Version, Unusable, Batch, Preview, Check, Sql, Layout };

struct Request {
    Run run = Run::Windows;
    std::string problem;
    CommandLineOptions options;
};

// Needs no application object, so that the windows can still make their own.
Request classify(const QStringList& arguments, bool hasDisplay)
{
    bool batch = false, preview = false, help = false, version = false;
    bool check = false, sql = false, layout = false, json = false, connect = false;
    QString unknown;
    for (const QString& argument : arguments) {
        if (argument.startsWith(u"--output=") || argument.startsWith(u"--log-file=")
            || argument.startsWith(u"--log-window-lines=") || argument.startsWith(u"--log-limit=")
            || argument.startsWith(u"--report=") || argument.startsWith(u"--metrics=")
            || argument.startsWith(u"--metrics-file="))
            continue;
        if (argument == u"--check")
            check = true;
        else if (argument == u"--sql")
            sql = true;
        else if (argument == u"--layout")
            layout = true;
        else if (argument == u"--json")
            json = true;
        else if (argument == u"--connect")
            connect = true;
        else if (argument == u"--batch")
            batch = true;
        else if (argument == u"--preview")
            preview = true;
        else if (argument == u"--help" || argument == u"-h")
            help = true;
        else if (argument == u"--version")
            version = true;
        else if (argument.startsWith(u"--") && unknown.isEmpty())
            unknown = argument;
    }
    Request request;
    request.options = parseCommandLine(arguments);
    const FrontEndOptions frontEnd = frontEndOptions(arguments);
    const std::string& frontEndProblem = frontEnd.problem;
    const bool procedure = request.options.autorun || request.options.autoconnect;
    if (help) {
        request.run = Run::Help;
    } else if (version) {
        request.run = Run::Version;
    } else if (!unknown.isEmpty()) {
        // Whatever else was asked for: an option that was mistyped would otherwise be
        // ignored without a word.
        request.run = Run::Unusable;
        request.problem = "unknown option " + cp1255::encode(unknown);
    } else if (!frontEndProblem.empty()) {
        request.run = Run::Unusable;
        request.problem = frontEndProblem;
    } else if (check + sql + layout > 0 && check + sql + layout + batch + preview > 1) {
        request.run = Run::Unusable;
        request.problem = "--check, --sql, --layout, --batch and --preview cannot be used together";
    } else if ((json || connect) && !check) {
        request.run = Run::Unusable;
        request.problem = "--json and --connect go with --check";
    } else if ((check || sql || layout) && procedure) {
        request.run = Run::Unusable;
        request.problem = "--check, --sql and --layout run no procedure; leave out /AUTORUN and /AUTOCONNECT";
    } else if (check || sql || layout) {
        request.run = check ? Run::Check : sql ? Run::Sql : Run::Layout;
    } else if (!batch && !preview && !procedure && !hasDisplay) {
        request.run = Run::Unusable;
        request.problem = kNoDisplay;
    } else if (!batch && !preview && !(procedure && !hasDisplay)) {
        request.run = Run::Windows;
    } else {
        request.run = preview ? Run::Preview : Run::Batch;
        if (batch && preview)
            request.problem = "--batch and --preview cannot be used together";
        else if (request.run == Run::Batch && !procedure)
            request.problem = "--batch needs /AUTORUN or /AUTOCONNECT";
        else if (request.run == Run::Preview && procedure)
            request.problem = "--preview runs no procedure; leave out /AUTORUN and /AUTOCONNECT";
        if (!request.problem.empty())
            request.run = Run::Unusable;
    }
    // Metrics belong to the runs without windows: the service's to /AUTOCONNECT (which /AUTORUN
    // overrides), the file to /AUTORUN.
    const bool batchRun = request.run == Run::Batch;
    const bool judged
        = request.run != Run::Unusable && request.run != Run::Help && request.run != Run::Version;
    if (judged && frontEnd.metricsAddress
        && !(batchRun && request.options.autoconnect && !request.options.autorun)) {
        request.run = Run::Unusable;
        request.problem = "--metrics serves the serial service: it goes with --batch /AUTOCONNECT";
    } else if (judged && frontEnd.metricsFile && !(batchRun && request.options.autorun)) {
        request.run = Run::Unusable;
        request.problem = "--metrics-file is written by a run: it goes with --batch /AUTORUN";
    }
    return request;
}

int run(const Request& request, const QStringList& arguments, const HeadlessStreams& streams)
{
    switch (request.run) {
    case Run::Help:
        std::fputs(kUsage, streams.out);
        std::fflush(streams.out);
        return kStatusClean;
    case Run::Version:
        std::fputs("plinth " PLINTH_VERSION "\n", streams.out);
        std::fflush(streams.out);
        return kStatusClean;
    case Run::Unusable:
        return unusable(streams, request.problem);
    case Run::Batch:
        return runBatch(arguments, request.options, streams);
    case Run::Preview:
        return runPreview(request.options, streams);
    case Run::Check:
        return runCheckOnly(arguments, request.options, streams);
    case Run::Sql:
        return runSql(arguments, request.options, streams);
    case Run::Layout:
        return runLayout(arguments, request.options, streams);
    case Run::Windows:
        break;
    }
    return kStatusFailed;
}

} // namespace

FrontEndOptions frontEndOptions(const QStringList& arguments)
{
    FrontEndOptions options;
    for (const QString& argument : arguments) {
        const QString value = argument.section(QLatin1Char('='), 1);
        if (argument.startsWith(u"--output=")) {
            options.outputGiven = true;
            if (value == u"log")
                options.output = LogOutput::Everything;
            else if (value == u"failures")
                options.output = LogOutput::Failures;
            else if (value == u"summary")
                options.output = LogOutput::Summary;
            else
                options.problem = "--output takes log, failures or summary";
        } else if (argument.startsWith(u"--log-file=")) {
            if (value.isEmpty())
                options.problem = "--log-file needs a file name";
            options.logFile = value;
        } else if (argument.startsWith(u"--metrics=")) {
            std::string problem;
            if (!parseMetricsAddress(value, problem))
                options.problem = "--metrics " + problem;
            options.metricsAddress = value;
        } else if (argument.startsWith(u"--metrics-file=")) {
            if (value.isEmpty())
                options.problem = "--metrics-file needs a file name";
            options.metricsFile = value;
        } else if (argument.startsWith(u"--log-window-lines=")) {
            bool number = false;
            options.logWindowLines = value.toInt(&number);
            if (!number || options.logWindowLines < 100)
                options.problem = "--log-window-lines takes a number of at least 100";
        } else if (argument.startsWith(u"--log-limit=")) {
            options.logSpace.bytes = parseLogLimit(value);
            if (options.logSpace.bytes < (1LL << 20))
                options.problem = "--log-limit takes a size of at least 1M (a number, then K, M or G)";
        }
    }
    return options;
}

namespace {

QtMessageHandler g_qtHandler = nullptr;
std::vector<std::pair<QtMsgType, QString>> g_heldMessages;

// Qt ends the program with an abort and a core dump when its window system cannot be reached.
void endWithoutDisplay(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtFatalMsg) {
        writeLine(stderr, "Plinth: ", std::string(kNoDisplay) + ".");
        std::_Exit(kStatusFailed);
    }
    // Qt's own account of the failure comes first; it is shown only if the windows start.
    g_heldMessages.emplace_back(type, message);
}

} // namespace

WindowSystemGuard::WindowSystemGuard()
{
    g_qtHandler = qInstallMessageHandler(endWithoutDisplay);
}

WindowSystemGuard::~WindowSystemGuard()
{
    qInstallMessageHandler(g_qtHandler);
    for (const auto& [type, message] : g_heldMessages)
        g_qtHandler(type, QMessageLogContext(), message);
    g_heldMessages.clear();
}

bool displayAvailable()
{
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        || qEnvironmentVariableIsSet("QT_QPA_PLATFORM");
}

std::optional<int> runWithoutWindows(
    const QStringList& arguments, const HeadlessStreams& streams, bool hasDisplay)
{
    const Request request = classify(arguments, hasDisplay);
    if (request.run == Run::Windows)
        return std::nullopt;
    return run(request, arguments, streams);
}

std::optional<int> runWithoutWindows(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const Request request = classify(arguments, displayAvailable());
    if (request.run == Run::Windows)
        return std::nullopt;
    std::unique_ptr<QCoreApplication> app;
    if (!QCoreApplication::instance()) {
        app = std::make_unique<QCoreApplication>(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("Plinth"));
    }
    HeadlessStreams streams;
    streams.journal = standardErrorIsJournal();
    streams.logJournal = standardOutputIsJournal();
    return run(request, arguments, streams);
}
