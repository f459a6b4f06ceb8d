#include "app/ReportArchive.h"

#include "text/Cp1255.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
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

// Makes the entries of a file's directory durable: a new name in it survives a crash.
int syncDirectoryOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    const std::string directory = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    Descriptor fd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0 || ::fsync(fd.get()) != 0)
        return errno;
    return 0;
}

int copyThenRemove(const std::string& from, const std::string& to)
{
    Descriptor in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat before { };
    if (in.get() < 0 || ::fstat(in.get(), &before) != 0)
        return errno;
    // Owner-only until the copy is whole and carries the source's mode.
    Descriptor out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (out.get() < 0)
        return errno;
    const timespec times[2] = { before.st_atim, before.st_mtim };
    int error = copyBytes(in.get(), out.get());
    if (error == 0 && (::fchmod(out.get(), before.st_mode & 07777) != 0 || ::futimens(out.get(), times) != 0))
        error = errno;
    if (error == 0 && ::fsync(out.get()) != 0)
        error = errno;
    if (out.close() != 0 && error == 0)
        error = errno;
    if (error == 0)
        error = syncDirectoryOf(to);
    // A writer that still held the report open may have added to it while it was copied.
    struct stat after { };
    if (error == 0
        && (::fstat(in.get(), &after) != 0 || after.st_size != before.st_size
            || after.st_mtim.tv_sec != before.st_mtim.tv_sec
            || after.st_mtim.tv_nsec != before.st_mtim.tv_nsec))
        error = ESTALE;
    // A half copy must not pass for the report; the source stays where it was.
    if (error == 0 && ::unlink(from.c_str()) != 0)
        error = errno;
    if (error != 0) {
        ::unlink(to.c_str());
        return error;
    }
    syncDirectoryOf(from);
    return 0;
}

// Moves without replacing what is there: 0, or the reason (EEXIST when the name is taken).
int moveWithoutReplacing(const std::string& from, const std::string& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    const int error = errno;
    if (error == EXDEV)
        return copyThenRemove(from, to);
    if (error == EINVAL || error == ENOSYS) {
        // A file system without RENAME_NOREPLACE: a hard link fails on an existing name just
        // the same.
        if (::link(from.c_str(), to.c_str()) != 0)
            return errno == EXDEV ? copyThenRemove(from, to) : errno;
        ::unlink(from.c_str());
        return 0;
    }
    return error;
}

} // namespace

int moveByCopy(const QString& from, const QString& to)
{
    return copyThenRemove(local(from), local(to));
}

QString moveDoneReport(const QString& report, const QString& directory, const QDateTime& when,
    const FileIdentity& read, const std::function<void(const QString& moved)>& afterMove)
{
    const QFileInfo source(report);
    const QString target
        = QDir::isRelativePath(directory) ? source.absoluteDir().filePath(directory) : directory;
    const auto fail = [&](int error) {
        throw std::runtime_error("Cannot move the report " + cp1255::encode(report) + " into "
            + cp1255::encode(target) + ": " + std::strerror(error));
    };
    const auto changed = [&](const std::string& what) {
        throw std::runtime_error("The report " + cp1255::encode(report)
            + " changed after it was read (its size, its time or the file itself is not what step 2 read): "
            + what + "; deliver reports by renaming them into place once they are whole");
    };
    const std::optional<FileIdentity> before = identityOf(report);
    if (!before)
        fail(errno);
    if (*before != read)
        changed("it stays where it is, and the next run loads it again");
    if (!QDir().mkpath(target))
        fail(errno != 0 ? errno : EACCES);
    const QString stem
        = source.completeBaseName() + QLatin1Char('-') + when.toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const QString suffix = source.suffix().isEmpty() ? QString() : QLatin1Char('.') + source.suffix();
    for (int n = 1; n <= kMostNamesTried; ++n) {
        const QString name = stem + (n == 1 ? QString() : QStringLiteral("-%1").arg(n)) + suffix;
        const QString path = QDir(target).filePath(name);
        const int error = moveWithoutReplacing(local(report), local(path));
        if (error == ESTALE)
            changed("it stays where it is, and the next run loads it again");
        if (error == EEXIST)
            continue;
        if (error != 0)
            fail(error);
        if (afterMove)
            afterMove(path);
        // A writer that held the report open can still have written to it in between.
        // The same file when it was renamed; a copy on another device when it was copied.
        const std::optional<FileIdentity> moved = identityOf(path);
        if (moved && (*moved == read || (moved->device != read.device && moved->sameContentsAs(read))))
            return path;
        if (moveWithoutReplacing(local(path), local(report)) == 0)
            changed("it was put back where it was, and the next run loads it again");
        changed("it is now " + cp1255::encode(path) + "; load it again, since what was added is in no table");
    }
    fail(EEXIST);
    return {};
}
