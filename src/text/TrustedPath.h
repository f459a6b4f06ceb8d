#pragma once

#include <stdexcept>
#include <string>
#include <sys/types.h>

// Opening the files a run writes into (the reject file, the log files, the metrics file, the
// done reports' directory) so that another user who can write to a directory on the way cannot
// choose where the texts go or read them: a path is walked one name at a time, and a symbolic
// link on the way, the last name's included, is followed only when it belongs to root or to the
// running user (as the kernel's protected_symlinks has it, for every directory and not only the
// sticky ones). Paths are the system's bytes.

// Why a path was refused or could not be opened: the text says it without naming the path
// ("it is a FIFO, not a regular file; ..."), and `error` is the system's errno (0 for a refusal).
class PathRefused : public std::runtime_error {
public:
    PathRefused(int error, const std::string& text)
        : std::runtime_error(text)
        , m_error(error)
    {
    }
    int error() const { return m_error; }

private:
    int m_error;
};

// Opens a regular file for writing (`flags`: O_WRONLY or O_RDWR, with O_APPEND, O_CREAT, O_TRUNC
// as wanted), made with `mode` when O_CREAT makes it. A FIFO, a device, a socket or a directory at
// the path is refused without waiting on it (O_NONBLOCK at the open, then its type looked at), and
// so is an existing file that another user owns (root excepted), that a group or others may
// write to, or that has more than one name (a hard link): each could carry the texts to another
// user, or let him add to them. Returns the descriptor (close-on-exec, blocking); throws
// PathRefused.
int openOwnFile(const std::string& path, int flags, mode_t mode);

// Opens a regular file for reading under the same rules. Returns -1 with errno ENOENT when there
// is no file; throws PathRefused otherwise.
int openOwnFileToRead(const std::string& path);

// Opens a directory for its names (O_RDONLY | O_DIRECTORY: usable for *at calls and fsync),
// making the missing ones of the path with mode 0777 less the umask when `make` says so. Throws
// PathRefused.
int openTrustedDirectory(const std::string& path, bool make);

// True for the owners whose links and files are trusted: root and the running user.
bool isTrustedOwner(uid_t owner);
