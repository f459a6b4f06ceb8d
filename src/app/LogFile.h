#pragma once

#include "text/AppendOnlyFile.h"

#include <QString>
#include <algorithm>
#include <memory>
#include <optional>
#include <string>

// How much room the log files take, all together: at most `bytes` in at most `files` files.
// A file that reaches its share (bytes / files) is continued in a new one, and the oldest go
// first, so that neither a long run nor a service that runs for months fills the disk.
struct LogSpace {
    static constexpr long long kDefaultBytes = 1LL << 30; // 1 GiB
    static constexpr int kDefaultFiles = 10;
    long long bytes = kDefaultBytes;
    int files = kDefaultFiles;

    long long fileBytes() const { return std::max(bytes / std::max(files, 1), 1024LL); }
};

// "1G", "500M", "64K" or a number of bytes, as --log-limit takes it; 0 when it is none of these.
long long parseLogLimit(const QString& text);

// Every log line of one run of the program, each with the local time it was written (to the
// millisecond), in a file of its own: the log window keeps only the newest lines, the file all
// of them, within the log space. Lines are buffered; flush() hands them to the system, whole
// lines only.
class LogFile final {
public:
    // Which files share the space with this one.
    enum class Family {
        // A file named by --log-file: it and its continuations (run.log, run.2.log, ...).
        NamedFile,
        // A run's file that newRunPath gave: every run's file in that directory (plinth-*.log).
        Runs,
    };

    // Creates the file, or appends to it when it exists, and makes room for it; either way it is
    // readable by its owner only, and a symbolic link of another user at the path is refused.
    // Throws std::runtime_error naming the file and the reason.
    explicit LogFile(const QString& path, LogSpace space = {}, Family family = Family::NamedFile);
    ~LogFile();
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    // The file being written; it changes when the log goes on in a new file.
    const QString& path() const { return m_path; }
    // Where the lines of this run are: the file, or once it was continued, its files as a
    // pattern ("/dir/plinth-20261215-104203-1234*.log").
    QString location() const;
    // How many files this run has written, continuations included.
    int fileCount() const { return m_piece; }

    // One log entry of code page 1255 text.
    void write(const std::string& entry);
    void flush();
    // Why the file could not be written, once: the first failure's text, then nothing, so that a
    // full disk is told of once and not at every line. Lines that failed are lost; later ones
    // are tried again.
    std::optional<std::string> takeFailure();

    // Where a run's log goes unless told otherwise: the service's state directory under
    // systemd, else $XDG_STATE_HOME/plinth (or ~/.local/state/plinth); a file named after the
    // time and the process. Open it as Family::Runs, which removes the oldest runs' files.
    static QString newRunPath();

private:
    void open(const QString& path);
    // Goes on in the next file of the run.
    void continueInNewFile();
    // Removes the oldest files of the family (never the one being written) until the family,
    // with room for the current file to reach its share, fits the space.
    void makeRoom();
    QString pieceName(int piece) const;

    QString m_first;
    QString m_path;
    LogSpace m_space;
    Family m_family;
    int m_piece = 1;
    long long m_size = 0;
    std::unique_ptr<AppendOnlyFile> m_file;
    std::string m_buffer;
    std::optional<std::string> m_failure;
    bool m_failureTaken = false;
    // The time prefix changes once a second; it is formatted once for that second.
    long long m_prefixSecond = -1;
    std::string m_prefix;
};
