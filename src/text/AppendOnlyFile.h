#pragma once

#include <QString>
#include <functional>
#include <string>
#include <string_view>

// A file that a run appends its own texts to (rejected records, log lines), which may hold data
// and SQL: readable by its owner only, never reached through another user's link, and never
// left with half a text at its end.
class AppendOnlyFile final {
public:
    // Opens the file for appending, made readable and writable by its owner only when it is
    // created (0600, whatever the umask). The path is opened as openOwnFile has it: a symbolic
    // link on the way is followed only when it belongs to root or to the running user (a link
    // that someone else planted in a shared directory would send the texts into a file of his
    // choosing), and only a regular file of the running user that nobody else can write is
    // appended to (a FIFO would hold the run, another user's file would let him read the texts
    // or add SQL of his own). `name` says which file it is in messages ("the reject file").
    // Throws std::runtime_error naming the file and the reason.
    AppendOnlyFile(const QString& path, std::string name);
    ~AppendOnlyFile();
    AppendOnlyFile(const AppendOnlyFile&) = delete;
    AppendOnlyFile& operator=(const AppendOnlyFile&) = delete;

    const QString& path() const { return m_path; }

    // An existing regular file of the running user is made owner-only as well.
    void restrictToOwner();
    // The file's size now, in bytes; 0 when it cannot be told.
    long long size() const;

    // Up to `length` bytes from `from` on; fewer at the file's end.
    std::string read(long long from, size_t length) const;

    // Looks at a file that is not empty before a text goes in (its size given), and returns what
    // must go before the text so that it starts on a whole text: nothing when the file ends on one.
    using TailMend = std::function<std::string(const AppendOnlyFile& file, long long size)>;

    // Appends the text whole or not at all: when a write fails half way (a full disk, a size
    // limit), the file is cut back to where the text began, so that what follows later starts
    // on a whole text. Two programs appending to one file take turns; `mend`, when given, is
    // asked in that turn. Throws std::runtime_error naming the file and the reason.
    void append(std::string_view text, const TailMend& mend = {});

private:
    [[noreturn]] void fail(const char* doing, int error, const std::string& more = {}) const;

    QString m_path;
    std::string m_name;
    int m_fd = -1;
};
