/*
 * Keeps one descriptor, opened in the constructor and closed in the destructor, through which
 * texts go to the end of a file. append takes an exclusive lock, measures the file, lets an
 * optional callback supply what must come before the text, then writes until all is out or cuts
 * the file back to the measured size. Failures to open or write are thrown through fail, while
 * size and read show trouble only by a smaller result.
 */
#include "text/AppendOnlyFile.h"

#include "text/Cp1255.h"
#include "text/TrustedPath.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Holds the file's lock while a text is appended and perhaps cut back.
class AppendLock final {
public:
    explicit AppendLock(int fd)
        : m_fd(fd)
    {
        // A signal can interrupt the wait with EINTR, in which case the wait starts over.
        while (::flock(m_fd, LOCK_EX) != 0 && errno == EINTR) { }
    }
    ~AppendLock() { ::flock(m_fd, LOCK_UN); }
    AppendLock(const AppendLock&) = delete;
    AppendLock& operator=(const AppendLock&) = delete;

private:
    int m_fd;
};

} // namespace

AppendOnlyFile::AppendOnlyFile(const QString& path, std::string name)
    : m_path(path)
    , m_name(std::move(name))
{
    try {
        // Opened for reading too, because read and a mend callback use pread on this same
        // descriptor.
        m_fd = openOwnFile(QFile::encodeName(path).toStdString(), O_RDWR | O_APPEND | O_CREAT, 0600);
    } catch (const PathRefused& refused) {
        // The error is 0 because what() already holds the reason.
        fail("open", 0, refused.what());
    }
}

AppendOnlyFile::~AppendOnlyFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void AppendOnlyFile::fail(const char* doing, int error, const std::string& more) const
{
    throw std::runtime_error(std::string("Cannot ") + doing + " " + m_name + " " + cp1255::encode(m_path)
        + ": " + (error != 0 ? std::strerror(error) : "") + (error != 0 && !more.empty() ? "; " : "") + more);
}

void AppendOnlyFile::restrictToOwner()
{
    struct stat status { };
    // Only the group and other bits are dropped: 0640 becomes 0600, and 0600 is left alone.
    if (::fstat(m_fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_uid == ::geteuid()
        && (status.st_mode & 077) != 0)
        ::fchmod(m_fd, status.st_mode & 0700);
}

long long AppendOnlyFile::size() const
{
    struct stat status { };
    return ::fstat(m_fd, &status) == 0 ? static_cast<long long>(status.st_size) : 0;
}

std::string AppendOnlyFile::read(long long from, size_t length) const
{
    std::string bytes(length, '\0');
    size_t done = 0;
    while (done < length) {
        const ssize_t got
            = ::pread(m_fd, bytes.data() + done, length - done, static_cast<off_t>(from + done));
        if (got < 0 && errno == EINTR)
            continue;
        // End of file and a read error both end the loop, and the bytes got so far are returned.
        if (got <= 0)
            break;
        done += static_cast<size_t>(got);
    }
    bytes.resize(done);
    return bytes;
}

void AppendOnlyFile::append(std::string_view text, const TailMend& mend)
{
    const AppendLock lock(m_fd);
    struct stat status { };
    const bool regular = ::fstat(m_fd, &status) == 0 && S_ISREG(status.st_mode);
    // Measured under the lock, since this is where a failed write cuts back to.
    const off_t start = status.st_size;
    // Whatever mends the end another writer left goes in with the text, whole or not at all.
    std::string mended;
    if (mend && start > 0) {
        mended = mend(*this, static_cast<long long>(start));
        if (!mended.empty()) {
            mended += text;
            // text is only a view, so mended is declared outside this block to outlive the write
            // loop.
            text = mended;
        }
    }
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t put = ::write(m_fd, text.data() + done, text.size() - done);
        if (put >= 0) {
            done += static_cast<size_t>(put);
            continue;
        }
        if (errno == EINTR)
            continue;
        // Saved at once, because ftruncate below may overwrite errno.
        const int error = errno;
        if (done == 0 || !regular)
            fail("write", error);
        if (::ftruncate(m_fd, start) != 0)
            fail("write", error,
                std::string("its last ") + std::to_string(done)
                    + " bytes are half a text and could not be cut off: " + std::strerror(errno));
        fail("write", error);
    }
}
