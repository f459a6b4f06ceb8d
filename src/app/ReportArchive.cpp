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
#include <unistd.h>

namespace {

constexpr int kMostNamesTried = 1000;

std::string local(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

// Copies into a file that must not exist yet, then removes the source: for a directory on
// another file system, where no rename reaches. EEXIST when the target is there.
int copyThenRemove(const std::string& from, const std::string& to)
{
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return errno;
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (out < 0) {
        const int error = errno;
        ::close(in);
        return error;
    }
    char buffer[65536];
    int error = 0;
    for (;;) {
        const ssize_t got = ::read(in, buffer, sizeof buffer);
        if (got < 0) {
            error = errno;
            break;
        }
        if (got == 0)
            break;
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(out, buffer + done, static_cast<size_t>(got - done));
            if (put < 0) {
                error = errno;
                break;
            }
            done += put;
        }
        if (error != 0)
            break;
    }
    if (error == 0 && ::fsync(out) != 0)
        error = errno;
    ::close(in);
    if (::close(out) != 0 && error == 0)
        error = errno;
    // A half copy must not pass for the report; the source stays where it was.
    if (error != 0 || ::unlink(from.c_str()) != 0) {
        error = error != 0 ? error : errno;
        ::unlink(to.c_str());
    }
    return error;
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

QString moveDoneReport(const QString& report, const QString& directory, const QDateTime& when)
{
    const QFileInfo source(report);
    const QString target
        = QDir::isRelativePath(directory) ? source.absoluteDir().filePath(directory) : directory;
    const auto fail = [&](int error) {
        throw std::runtime_error("Cannot move the report " + cp1255::encode(report) + " into "
            + cp1255::encode(target) + ": " + std::strerror(error));
    };
    if (!QDir().mkpath(target))
        fail(errno != 0 ? errno : EACCES);
    const QString stem
        = source.completeBaseName() + QLatin1Char('-') + when.toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const QString suffix = source.suffix().isEmpty() ? QString() : QLatin1Char('.') + source.suffix();
    for (int n = 1; n <= kMostNamesTried; ++n) {
        const QString name = stem + (n == 1 ? QString() : QStringLiteral("-%1").arg(n)) + suffix;
        const QString path = QDir(target).filePath(name);
        const int error = moveWithoutReplacing(local(report), local(path));
        if (error == 0)
            return path;
        if (error != EEXIST)
            fail(error);
    }
    fail(EEXIST);
    return {};
}
