#include "app/RunRequest.h"

#include "app/HeadlessFrontend.h"
#include "app/HeadlessSupport.h"
#include "metrics/MetricsServer.h"
#include "text/Cp1255.h"

namespace headless {

Request classify(const QStringList& arguments, bool hasDisplay)
{
    bool batch = false, preview = false, help = false, version = false;
    bool check = false, sql = false, layout = false, suggest = false, json = false, connect = false;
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
        else if (argument == u"--suggest")
            suggest = true;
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
    } else if (check + sql + layout + suggest > 0 && check + sql + layout + suggest + batch + preview > 1) {
        request.run = Run::Unusable;
        request.problem
            = "--check, --sql, --layout, --suggest, --batch and --preview cannot be used together";
    } else if ((json || connect) && !check) {
        request.run = Run::Unusable;
        request.problem = "--json and --connect go with --check";
    } else if ((check || sql || layout || suggest) && procedure) {
        request.run = Run::Unusable;
        request.problem
            = "--check, --sql, --layout and --suggest run no procedure; leave out /AUTORUN and /AUTOCONNECT";
    } else if (suggest && !reportOf(arguments, request.options)) {
        request.run = Run::Unusable;
        request.problem = "--suggest needs the report to propose from: --suggest --report=FILE";
    } else if (check || sql || layout || suggest) {
        request.run = check ? Run::Check : sql ? Run::Sql : layout ? Run::Layout : Run::Suggest;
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

} // namespace headless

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
