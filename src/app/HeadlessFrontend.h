#pragma once

#include "app/HeadlessUi.h"
#include "app/LogFile.h"

#include <QStringList>
#include <cstdio>
#include <optional>
#include <string>

// The program's face without windows, for servers, cron and systemd: the same workflow, with
// log lines on standard output and every message on standard error.
//
//   --batch      runs "/AUTORUN" or "/AUTOCONNECT" without a window; "/AUTOCONNECT" then serves
//                the serial port until SIGINT or SIGTERM
//   --preview    loads the configuration and reads the report, then prints the record grid as
//                tab-separated UTF-8; no database is touched
//   --output=log|failures|summary   which log lines reach standard output
//   --log-file=FILE                 every log line, with its time, also into FILE (by default
//                                   into the state directory when systemd gives one)
//   --log-window-lines=N            how many of the newest lines the log window keeps
//   --log-limit=SIZE                all log files together at most SIZE (1G by default)
//   --metrics=ADDRESS               the serial service serves its metrics for Prometheus there
//                                   (or PLINTH_METRICS)
//   --metrics-file=FILE             a run writes its metrics into FILE for node_exporter's
//                                   textfile collector (or PLINTH_METRICS_FILE)
//   --help, --version
//
// Under systemd the serial service tells the manager when it is ready, how it is doing and that
// it is alive (NOTIFY_SOCKET), and standard error carries the journal's priorities.
//
// Without a display, "/AUTORUN" and "/AUTOCONNECT" run this way by themselves; the windows
// without a display, and an unknown "--" option in any mode, end with status 2.
//
// Exit status: 0 when the run went to its end without a message box and every statement
// succeeded; 1 when a box was shown or the server rejected a statement; 2 when an error ended
// the run, the configuration has what --check calls an error (then nothing runs), or the options
// cannot be used.

// The options of the front ends themselves, as opposed to the procedure's.
struct FrontEndOptions {
    LogOutput output = LogOutput::Everything;
    bool outputGiven = false; // --output was given
    std::optional<QString> logFile;
    static constexpr int kDefaultLogWindowLines = 100000;
    int logWindowLines = kDefaultLogWindowLines;
    // The room all log files take together (--log-limit).
    LogSpace logSpace;
    // --metrics=ADDRESS: where the serial service serves its metrics.
    std::optional<QString> metricsAddress;
    // --metrics-file=FILE: the file a run writes its metrics into.
    std::optional<QString> metricsFile;
    // What makes a value unusable; empty when all are.
    std::string problem;
};
FrontEndOptions frontEndOptions(const QStringList& arguments);

struct HeadlessStreams {
    std::FILE* out = stdout;
    std::FILE* err = stderr;
    // The error stream is the journal's: what is written there carries its priority.
    bool journal = false;
    // The output stream is the journal's: each log entry is written as one line.
    bool logJournal = false;
};

// Called first by main with its own arguments: the exit status when the run needs no window,
// nullopt when the windows should start.
std::optional<int> runWithoutWindows(int argc, char** argv);

// The same for the arguments after the program's path. A QCoreApplication must exist.
std::optional<int> runWithoutWindows(
    const QStringList& arguments, const HeadlessStreams& streams, bool displayAvailable);

// Held by main while the application object connects to the window system: when it cannot,
// the program ends with one sentence on standard error and status 2 instead of Qt's abort.
class WindowSystemGuard final {
public:
    WindowSystemGuard();
    ~WindowSystemGuard();
    WindowSystemGuard(const WindowSystemGuard&) = delete;
    WindowSystemGuard& operator=(const WindowSystemGuard&) = delete;
};

// True when a window system can be reached: DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM is set.
bool displayAvailable();
