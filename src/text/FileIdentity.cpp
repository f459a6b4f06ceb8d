/*
 * Flattens the device, inode, size and two times of a stat result into plain integers that can be
 * compared, for an open descriptor or a path.
 */
#include "text/FileIdentity.h"

#include <QFile>
#include <sys/stat.h>

FileIdentity identityFrom(const struct stat& status)
{
    // Seconds and nanoseconds become one count: 2 s and 5 ns give 2000000005.
    return { static_cast<unsigned long long>(status.st_dev), static_cast<unsigned long long>(status.st_ino),
        static_cast<long long>(status.st_size),
        static_cast<long long>(status.st_mtim.tv_sec) * 1000000000LL + status.st_mtim.tv_nsec,
        static_cast<long long>(status.st_ctim.tv_sec) * 1000000000LL + status.st_ctim.tv_nsec };
}

std::optional<FileIdentity> identityOf(int fd)
{
    struct stat status { };
    if (::fstat(fd, &status) != 0)
        return std::nullopt;
    return identityFrom(status);
}

std::optional<FileIdentity> identityOf(const QString& path)
{
    struct stat status { };
    // stat follows symbolic links, so a link yields its target's identity.
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return std::nullopt;
    return identityFrom(status);
}
