#pragma once

#include "text/AppendOnlyFile.h"

#include <QString>
#include <optional>
#include <string>

// Every log line of one run of the program, each with the local time it was written (to the
// millisecond), in a file of its own: the log window keeps only the newest lines, the file all
// of them. Lines are buffered; flush() hands them to the system, whole lines only.
class LogFile final {
public:
    // Creates the file, or appends to it when it exists; either way it is readable by its owner
    // only, and a symbolic link of another user at the path is refused. Throws
    // std::runtime_error naming the file and the reason.
    explicit LogFile(const QString& path);
    ~LogFile();
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    const QString& path() const { return m_file.path(); }
    // One log entry of code page 1255 text.
    void write(const std::string& entry);
    void flush();
    // Why the file could not be written, once: the first failure's text, then nothing, so that a
    // full disk is told of once and not at every line. Lines that failed are lost; later ones
    // are tried again.
    std::optional<std::string> takeFailure();

    // Where a run's log goes unless told otherwise: the service's state directory under
    // systemd, else $XDG_STATE_HOME/plinth (or ~/.local/state/plinth); a file named after the
    // time and the process. Of the files there,
    // all but the newest `keep` are removed first, so that the directory stays small.
    static QString newRunPath(int keep);
    static constexpr int kKeptRuns = 10;

private:
    AppendOnlyFile m_file;
    std::string m_buffer;
    std::optional<std::string> m_failure;
    bool m_failureTaken = false;
    // The time prefix changes once a second; it is formatted once for that second.
    long long m_prefixSecond = -1;
    std::string m_prefix;
};
