/*
 * Opens files and directories by walking the path one name at a time from a held directory
 * descriptor, so that each symbolic link's owner is checked before it is followed. walk ends at
 * the directory holding the last name, with that name and its status. openChecked checks that
 * status, opens the name relative to the directory, then compares and checks what it really
 * opened, starting over when the name changed in between. Refusals and system errors are thrown as
 * PathRefused; only openOwnFileToRead reports a missing file by returning -1.
 */
#include "text/TrustedPath.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// As the kernel's own limit on the links one lookup follows.
constexpr int kMostLinks = 40;
// A name that is swapped while it is opened is looked at again, a few times at most.
constexpr int kOpenAttempts = 3;

// Owns one descriptor and closes it on destruction, so the throws in walk and openChecked leak
// none; -1 means it holds nothing.
class Fd final {
public:
    explicit Fd(int fd = -1)
        : m_fd(fd)
    {
    }
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }
    void reset(int fd = -1)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }
    // Hands the descriptor to the caller, who must close it from then on.
    int release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }

private:
    int m_fd;
};

[[noreturn]] void refuse(const std::string& text)
{
    // Error 0 marks a refusal by the rules here, while failWith passes on the system's errno.
    throw PathRefused(0, text);
}

[[noreturn]] void failWith(int error)
{
    throw PathRefused(error, std::strerror(error));
}

int openAt(int directory, const char* name, int flags, mode_t mode = 0)
{
    int fd = -1;
    do
        fd = ::openat(directory, name, flags | O_CLOEXEC, mode);
    while (fd < 0 && errno == EINTR);
    return fd;
}

// Puts the path's names in front of those already waiting, in their order, and skips empty ones:
// a//b/ before c gives a, b, c.
void split(const std::string& path, std::deque<std::string>& into)
{
    std::deque<std::string> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        if (end > start)
            parts.emplace_back(path, start, end - start);
        start = end + 1;
    }
    into.insert(into.begin(), parts.begin(), parts.end());
}

const char* typeName(mode_t mode)
{
    switch (mode & S_IFMT) {
    case S_IFIFO:
        return "a FIFO";
    case S_IFCHR:
        return "a character device";
    case S_IFBLK:
        return "a block device";
    case S_IFSOCK:
        return "a socket";
    case S_IFDIR:
        return "a directory";
    default:
        return "not a regular file";
    }
}

// Where a walk ended: the directory that holds the last name, and that name, with what stands
// there (none when nothing does).
struct WalkEnd {
    Fd directory;
    std::string name;
    bool exists = false;
    struct stat status { };
};

// Walks the path to its last name, following only trusted links; with `makeDirectories` the
// missing directories on the way are made, and the last name is taken as a directory too.
void walk(const std::string& path, bool makeDirectories, WalkEnd& end)
{
    if (path.empty())
        failWith(ENOENT);
    std::deque<std::string> parts;
    split(path, parts);
    // O_PATH gives a descriptor that only marks a place, enough for the lookups relative to it and
    // not needing read permission on the directory.
    Fd current(openAt(AT_FDCWD, path[0] == '/' ? "/" : ".", O_PATH | O_DIRECTORY));
    if (current.get() < 0)
        failWith(errno);
    std::string shown = path[0] == '/' ? "" : ".";
    int links = 0;
    bool ownName = true; // the name being looked at is the path's own last one
    // A path of slashes only has no names, so "." lets the loop look at the root itself.
    if (parts.empty())
        parts.emplace_back(".");
    while (!parts.empty()) {
        const std::string name = parts.front();
        parts.pop_front();
        const bool last = parts.empty();
        // With O_NOFOLLOW a link is opened as itself, so its owner and target can be read from
        // this descriptor.
        Fd next(openAt(current.get(), name.c_str(), O_PATH | O_NOFOLLOW));
        if (next.get() < 0 && errno == ENOENT && makeDirectories) {
            // EEXIST means someone else made the name in between; the reopening below finds it,
            // and it is checked like any other.
            if (::mkdirat(current.get(), name.c_str(), 0777) != 0 && errno != EEXIST)
                failWith(errno);
            next.reset(openAt(current.get(), name.c_str(), O_PATH | O_NOFOLLOW));
        }
        if (next.get() < 0) {
            // A missing last name is a result for the caller to judge, while a missing name on the
            // way is an error.
            if (errno == ENOENT && last) {
                end.directory.reset(current.release());
                end.name = name;
                end.exists = false;
                return;
            }
            failWith(errno);
        }
        struct stat status { };
        if (::fstat(next.get(), &status) != 0)
            failWith(errno);
        const std::string here = shown + "/" + name;
        if (S_ISLNK(status.st_mode)) {
            if (!isTrustedOwner(status.st_uid)) {
                const std::string owner = "another user (uid " + std::to_string(status.st_uid) + ")";
                if (ownName && last)
                    refuse("it is a symbolic link that belongs to " + owner
                        + "; remove it or name another file");
                refuse("it is reached through " + here + ", a symbolic link that belongs to " + owner
                    + "; remove it or name another path");
            }
            if (++links > kMostLinks)
                failWith(ELOOP);
            char target[4096];
            // The empty name reads the link already held in next, the same one whose owner was
            // checked.
            const ssize_t length = ::readlinkat(next.get(), "", target, sizeof target);
            if (length < 0)
                failWith(errno);
            // A full buffer may mean a target cut short, so it is not followed.
            if (length == 0 || static_cast<size_t>(length) >= sizeof target)
                failWith(ENOENT);
            const std::string to(target, static_cast<size_t>(length));
            const size_t before = parts.size();
            // The target's names go before the rest: a/link/c with link leading to x/y goes on
            // with x, y, c. current has not moved, so a relative target starts in the link's own
            // directory.
            split(to, parts);
            // A target such as "/" has no names, and "." stands in so that the loop still looks at
            // where it leads.
            if (parts.size() == before)
                parts.emplace_front(".");
            if (to[0] == '/') {
                current.reset(openAt(AT_FDCWD, "/", O_PATH | O_DIRECTORY));
                if (current.get() < 0)
                    failWith(errno);
                shown.clear();
            }
            // From here on, a refused link is reported by the path it was reached through, not as
            // the named file itself.
            ownName = false;
            continue;
        }
        if (last && !makeDirectories) {
            end.directory.reset(current.release());
            end.name = name;
            end.exists = true;
            end.status = status;
            return;
        }
        if (!S_ISDIR(status.st_mode))
            failWith(ENOTDIR);
        // The descriptor just checked becomes the next start, so swapping its name afterwards
        // changes nothing.
        current.reset(next.release());
        shown = name == "." ? shown : here;
    }
    // Reached when the last name was itself entered as a directory; the status stays unfilled.
    end.directory.reset(current.release());
    end.name = ".";
    end.exists = true;
}

// Refuses what is not a file of the running user that he alone can write.
void checkOwnFile(const struct stat& status)
{
    if (!S_ISREG(status.st_mode))
        refuse(std::string("it is ") + typeName(status.st_mode)
            + ", not a regular file; remove it or name another file");
    if (!isTrustedOwner(status.st_uid))
        refuse("it belongs to another user (uid " + std::to_string(status.st_uid)
            + "); remove it or name another file");
    // Looks at the write bits of group and others: 0644 passes, 0664 is refused.
    if ((status.st_mode & 022) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(status.st_mode & 07777));
        refuse(std::string("others can write to it (mode ") + mode
            + "); make it writable by its owner only (chmod go-w) or name another file");
    }
    if (status.st_nlink > 1)
        refuse("it has " + std::to_string(status.st_nlink)
            + " names (hard links); remove the others or name another file");
}

int openChecked(const std::string& path, int flags, mode_t mode)
{
    for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
        WalkEnd end;
        walk(path, false, end);
        // Looked at before it is opened: a FIFO is never opened, so nobody can hold the run on it.
        if (end.exists)
            checkOwnFile(end.status);
        else if ((flags & O_CREAT) == 0) {
            // walk reports absence without an error, so errno is set here for openOwnFile, which
            // throws it.
            errno = ENOENT;
            return -1;
        }
        // O_NOFOLLOW fails on a link put there since the walk, O_NONBLOCK keeps a FIFO from
        // holding up the open, and O_NOCTTY keeps a terminal from becoming the controlling one.
        const int fd
            = openAt(end.directory.get(), end.name.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, mode);
        if (fd < 0) {
            // A link or another file put there in between is looked at again.
            if (errno == ELOOP || errno == EEXIST || (errno == ENOENT && end.exists))
                continue;
            if (errno == ENXIO)
                refuse("it is a FIFO, not a regular file; remove it or name another file");
            failWith(errno);
        }
        Fd opened(fd);
        struct stat status { };
        if (::fstat(fd, &status) != 0)
            failWith(errno);
        // Another device or inode means the name was swapped after the walk; opened closes the
        // wrong file before the next attempt.
        if (end.exists && (status.st_dev != end.status.st_dev || status.st_ino != end.status.st_ino))
            continue;
        // Checked again on the open file, which may have been absent during the walk or have
        // changed its mode or links since.
        checkOwnFile(status);
        // O_NONBLOCK served the opening only and is cleared for the caller.
        const int blocking = ::fcntl(fd, F_GETFL);
        if (blocking >= 0)
            ::fcntl(fd, F_SETFL, blocking & ~O_NONBLOCK);
        return opened.release();
    }
    refuse("it changed while it was opened");
}

} // namespace

bool isTrustedOwner(uid_t owner)
{
    // Root counts beside the effective user, for links in walk and for files in checkOwnFile
    // alike.
    return owner == 0 || owner == ::geteuid();
}

int openOwnFile(const std::string& path, int flags, mode_t mode)
{
    const int fd = openChecked(path, flags, mode);
    if (fd < 0)
        failWith(errno);
    return fd;
}

int openOwnFileToRead(const std::string& path)
{
    return openChecked(path, O_RDONLY, 0);
}

int openTrustedDirectory(const std::string& path, bool make)
{
    WalkEnd end;
    walk(path, make, end);
    // The name "." is exempt because walk may leave the status unfilled with it; O_DIRECTORY below
    // still demands a directory.
    if (end.exists && end.name != "." && !S_ISDIR(end.status.st_mode))
        failWith(ENOTDIR);
    const int fd = openAt(end.directory.get(), end.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (fd < 0)
        failWith(errno);
    return fd;
}
