#pragma once

#include <QString>
#include <string>

// How a run (--batch /AUTORUN) ended, as the monitoring sees it.
enum class RunResult {
    Written, // it went to its end and the server took every record
    Failed, // a message, a refused statement or an error ended it otherwise
    Stopped, // a stop signal ended it
    Empty, // it went to its end, but the report held no record: no success
};

// What a run leaves for node_exporter's textfile collector.
struct RunMetrics {
    // The configuration file, as the label that tells one report's file from another's.
    std::string config;
    int records = 0; // read from the report
    int written = 0; // updated or inserted
    int failed = 0; // not written
    int reconnections = 0; // connections made again after the server went away
    double seconds = 0;
    RunResult result = RunResult::Failed;
    double endedAt = 0; // seconds since the epoch
};

// The file's text, in the text exposition format. lastSuccess is the end of the last run that
// wrote its report (0: none known); a successful run puts its own end there.
std::string runMetricsText(const RunMetrics& run, double lastSuccess);

// The last success that an earlier file's text gives; 0 when it gives none.
double lastSuccessIn(const std::string& text);

// Writes the file for a run: the last success carried forward from the file it replaces unless
// this run is one. The collector never sees half a file (a temporary file in the same directory,
// then renamed over it), and can read it whatever the umask (mode 0644). The path is opened as
// openOwnFile has it: no link of another user on the way, and a file there now is read only when
// it is a regular file of the running user that nobody else can write. Throws with the reason
// when the file cannot be written.
void writeRunTextfile(const QString& path, const RunMetrics& run);
