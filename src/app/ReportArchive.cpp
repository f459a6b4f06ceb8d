#include "app/ReportArchive.h"

#include "text/Cp1255.h"
#include "text/TrustedPath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kMostNamesTried = 1000;

std::string local(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

// Closes a descriptor however a copy ends.
class Descriptor final {
public:
    explicit Descriptor(int fd)
        : m_fd(fd)
    {
    }
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }
    // Closes now; the close's own failure (a delayed write error) is a failure of the copy.
    int close()
    {
        const int result = ::close(m_fd);
        m_fd = -1;
        return result;
    }

private:
    int m_fd;
};

int copyBytes(int in, int out)
{
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(in, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (got == 0)
            return 0;
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(out, buffer + done, static_cast<size_t>(got - done));
            if (put < 0) {
                if (errno == EINTR)
                    continue;
                return errno;
            }
            done += put;
        }
    }
}

std::string directoryOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// Makes the entries of a directory durable: a new name in it survives a crash.
int syncDirectory(int directory, const std::string& path)
{
    Descriptor fd(directory == AT_FDCWD ? ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                                        : ::openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0 || ::fsync(fd.get()) != 0)
        return errno;
    return 0;
}

int renameWithoutReplacing(int fromDir, const std::string& from, int toDir, const std::string& to)
{
    if (::renameat2(fromDir, from.c_str(), toDir, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // A file system without RENAME_NOREPLACE: a hard link fails on an existing name just the same.
    if (::linkat(fromDir, from.c_str(), toDir, to.c_str(), 0) != 0)
        return errno;
    ::unlinkat(fromDir, from.c_str(), 0);
    return 0;
}

// Takes the file at the path away from its name, to a name of this process's own beside it, so
// that what is done to it next cannot touch a file that arrives at the name meanwhile (a new
// report renamed into place). Returns the new name, or empty with errno set.
std::string renameAside(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    const std::string directory = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    for (int n = 1; n <= kMostNamesTried; ++n) {
        const std::string aside = directory + "." + name + ".plinth-moving-" + std::to_string(::getpid())
            + (n == 1 ? "" : "-" + std::to_string(n));
        int error
            = ::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0 ? 0 : errno;
        if (error == EINVAL || error == ENOSYS) {
            // Without RENAME_NOREPLACE a link and an unlink would remove by name: a plain rename
            // to a name nobody has does not.
            struct stat there { };
            error = ::lstat(aside.c_str(), &there) == 0      ? EEXIST
                : errno != ENOENT                            ? errno
                : ::rename(path.c_str(), aside.c_str()) == 0 ? 0
                                                             : errno;
        }
        if (error == 0)
            return aside;
        if (error != EEXIST) {
            errno = error;
            return {};
        }
    }
    errno = EEXIST;
    return {};
}

// Gives a file taken aside its name back, unless a new one has taken it: it then stays under
// the aside name (kept), so that neither is lost.
void putBack(const std::string& aside, const std::string& path, std::string* kept)
{
    if (renameWithoutReplacing(AT_FDCWD, aside, AT_FDCWD, path) != 0 && kept)
        *kept = aside;
}

struct CopyHooks {
    // The file as step 2 read it: anything else at the name is not moved.
    const FileIdentity* expected = nullptr;
    std::function<void(const std::string& aside)> copied;
    // Set when the source could not have its name back: where it is.
    std::string* kept = nullptr;
};

int copyThenRemove(const std::string& from, int toDir, const std::string& to, const CopyHooks& hooks = {})
{
    const std::string aside = renameAside(from);
    if (aside.empty())
        return errno;
    Descriptor in(::open(aside.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat before { };
    if (in.get() < 0 || ::fstat(in.get(), &before) != 0) {
        const int error = errno;
        putBack(aside, from, hooks.kept);
        return error;
    }
    // What stood at the name when it was taken aside must be what was read: a new report that
    // had just arrived goes back.
    if (!S_ISREG(before.st_mode) || (hooks.expected && !identityFrom(before).sameFileAs(*hooks.expected))) {
        putBack(aside, from, hooks.kept);
        return ESTALE;
    }
    // Owner-only until the copy is whole and carries the source's mode.
    Descriptor out(::openat(toDir, to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (out.get() < 0) {
        const int error = errno;
        putBack(aside, from, hooks.kept);
        return error;
    }
    const timespec times[2] = { before.st_atim, before.st_mtim };
    int error = copyBytes(in.get(), out.get());
    if (error == 0 && (::fchmod(out.get(), before.st_mode & 07777) != 0 || ::futimens(out.get(), times) != 0))
        error = errno;
    if (error == 0 && ::fsync(out.get()) != 0)
        error = errno;
    if (out.close() != 0 && error == 0)
        error = errno;
    if (error == 0)
        error = syncDirectory(toDir, directoryOf(to));
    if (error == 0 && hooks.copied)
        hooks.copied(aside);
    // A writer that still held the report open may have added to it while it was copied; and
    // the aside name must still be the file copied (only that name is removed).
    struct stat after { };
    struct stat named { };
    if (error == 0
        && (::fstat(in.get(), &after) != 0 || after.st_size != before.st_size
            || after.st_mtim.tv_sec != before.st_mtim.tv_sec
            || after.st_mtim.tv_nsec != before.st_mtim.tv_nsec
            || after.st_ctim.tv_sec != before.st_ctim.tv_sec
            || after.st_ctim.tv_nsec != before.st_ctim.tv_nsec || ::lstat(aside.c_str(), &named) != 0
            || named.st_dev != before.st_dev || named.st_ino != before.st_ino))
        error = ESTALE;
    // A half copy must not pass for the report; the source goes back to its name.
    if (error == 0 && ::unlink(aside.c_str()) != 0)
        error = errno;
    if (error != 0) {
        ::unlinkat(toDir, to.c_str(), 0);
        putBack(aside, from, hooks.kept);
        return error;
    }
    syncDirectory(AT_FDCWD, directoryOf(from));
    return 0;
}

// Moves without replacing what is there: 0, or the reason (EEXIST when the name is taken).
int moveWithoutReplacing(
    const std::string& from, int toDir, const std::string& to, const CopyHooks& hooks = {})
{
    if (::renameat2(AT_FDCWD, from.c_str(), toDir, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    const int error = errno;
    if (error == EXDEV)
        return copyThenRemove(from, toDir, to, hooks);
    if (error == EINVAL || error == ENOSYS) {
        // A file system without RENAME_NOREPLACE: a hard link fails on an existing name just
        // the same. The old name goes only while it still names the file linked.
        if (::linkat(AT_FDCWD, from.c_str(), toDir, to.c_str(), 0) != 0)
            return errno == EXDEV ? copyThenRemove(from, toDir, to, hooks) : errno;
        const std::string aside = renameAside(from);
        struct stat linked { };
        struct stat taken { };
        if (aside.empty())
            return 0;
        if (::fstatat(toDir, to.c_str(), &linked, AT_SYMLINK_NOFOLLOW) == 0
            && ::lstat(aside.c_str(), &taken) == 0 && linked.st_ino == taken.st_ino
            && linked.st_dev == taken.st_dev)
            ::unlink(aside.c_str());
        else
            putBack(aside, from, hooks.kept);
        return 0;
    }
    return error;
}

} // namespace

int moveByCopy(
    const QString& from, const QString& to, const std::function<void(const QString& aside)>& copied)
{
    CopyHooks hooks;
    if (copied)
        hooks.copied = [&](const std::string& aside) { copied(QFile::decodeName(aside.c_str())); };
    return copyThenRemove(local(from), AT_FDCWD, local(to), hooks);
}

QString moveDoneReport(const QString& report, const QString& directory, const QDateTime& when,
    const FileIdentity& read, const std::function<void(const QString& moved)>& afterMove)
{
    const QFileInfo source(report);
    const QString target
        = QDir::isRelativePath(directory) ? source.absoluteDir().filePath(directory) : directory;
    const auto fail = [&](const std::string& reason) {
        throw std::runtime_error("Cannot move the report " + cp1255::encode(report) + " into "
            + cp1255::encode(target) + ": " + reason);
    };
    const auto changed = [&](const std::string& what) {
        throw std::runtime_error("The report " + cp1255::encode(report)
            + " changed after it was read (its size, its time or the file itself is not what step 2 read): "
            + what + "; deliver reports by renaming them into place once they are whole");
    };
    // Only a regular file named as itself: the rename would move a link, not the report it leads
    // to, or a device's name (/dev/stdin).
    struct stat named { };
    if (::lstat(local(report).c_str(), &named) != 0)
        fail(std::strerror(errno));
    if (S_ISLNK(named.st_mode))
        fail("it is a symbolic link; DONEDIR moves only a report named as a file of its own");
    if (!S_ISREG(named.st_mode))
        fail("it is not a regular file");
    const std::optional<FileIdentity> before = identityOf(report);
    if (!before)
        fail(std::strerror(errno));
    if (*before != read)
        changed("it stays where it is, and the next run loads it again");
    // Made when missing, and never reached through another user's link.
    int targetFd = -1;
    try {
        targetFd = openTrustedDirectory(local(target), true);
    } catch (const PathRefused& refused) {
        fail(refused.what());
    }
    const Descriptor targetDir(targetFd);
    const QString stem
        = source.completeBaseName() + QLatin1Char('-') + when.toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const QString suffix = source.suffix().isEmpty() ? QString() : QLatin1Char('.') + source.suffix();
    for (int n = 1; n <= kMostNamesTried; ++n) {
        const QString name = stem + (n == 1 ? QString() : QStringLiteral("-%1").arg(n)) + suffix;
        const QString path = QDir(target).filePath(name);
        std::string kept;
        CopyHooks hooks { .expected = &read, .copied = {}, .kept = &kept };
        const int error = moveWithoutReplacing(local(report), targetDir.get(), local(name), hooks);
        if (!kept.empty())
            changed("a new report has arrived at its name, and the one read is kept as " + kept
                + "; load it from there");
        if (error == ESTALE)
            changed("it stays where it is, and the next run loads it again");
        if (error == EEXIST)
            continue;
        if (error != 0)
            fail(std::strerror(error));
        if (afterMove)
            afterMove(path);
        // A writer that held the report open can still have written to it in between.
        // The same file when it was renamed; a copy on another device when it was copied.
        struct stat status { };
        if (::fstatat(targetDir.get(), local(name).c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
            const FileIdentity moved = identityFrom(status);
            if (moved.sameFileAs(read) || (moved.device != read.device && moved.sameContentsAs(read)))
                return path;
        }
        if (moveWithoutReplacing(local(path), AT_FDCWD, local(report)) == 0)
            changed("it was put back where it was, and the next run loads it again");
        changed("it is now " + cp1255::encode(path) + "; load it again, since what was added is in no table");
    }
    fail(std::strerror(EEXIST));
    return {};
}
