#include "text/AppendOnlyFile.h"

#include "text/Cp1255.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A link that is swapped while it is opened is looked at again, a few times at most.
constexpr int kOpenAttempts = 3;

bool trustedOwner(uid_t owner)
{
    return owner == 0 || owner == ::geteuid();
}

// Holds the file's lock while a text is appended and perhaps cut back.
class AppendLock final {
public:
    explicit AppendLock(int fd)
        : m_fd(fd)
    {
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
    const QByteArray local = QFile::encodeName(path);
    for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
        struct stat link { };
        const bool isLink = ::lstat(local.constData(), &link) == 0 && S_ISLNK(link.st_mode);
        if (isLink && !trustedOwner(link.st_uid))
            fail("open", 0,
                "it is a symbolic link that belongs to another user (uid " + std::to_string(link.st_uid)
                    + "); remove it or name another file");
        // Where no link stood, none is followed: one that appears in between is looked at again.
        const int flags = O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | (isLink ? 0 : O_NOFOLLOW);
        int fd = -1;
        do
            fd = ::open(local.constData(), flags, 0600);
        while (fd < 0 && errno == EINTR);
        if (fd < 0) {
            if (errno == ELOOP && !isLink)
                continue;
            fail("open", errno);
        }
        if (isLink) {
            // The link followed must be the one whose owner was looked at.
            struct stat again { };
            if (::lstat(local.constData(), &again) != 0 || again.st_dev != link.st_dev
                || again.st_ino != link.st_ino) {
                ::close(fd);
                continue;
            }
        }
        m_fd = fd;
        return;
    }
    fail("open", 0, "it changed while it was opened");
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
    if (::fstat(m_fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_uid == ::geteuid()
        && (status.st_mode & 077) != 0)
        ::fchmod(m_fd, status.st_mode & 0700);
}

long long AppendOnlyFile::size() const
{
    struct stat status { };
    return ::fstat(m_fd, &status) == 0 ? static_cast<long long>(status.st_size) : 0;
}

void AppendOnlyFile::append(std::string_view text)
{
    const AppendLock lock(m_fd);
    struct stat status { };
    const bool regular = ::fstat(m_fd, &status) == 0 && S_ISREG(status.st_mode);
    const off_t start = status.st_size;
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t put = ::write(m_fd, text.data() + done, text.size() - done);
        if (put >= 0) {
            done += static_cast<size_t>(put);
            continue;
        }
        if (errno == EINTR)
            continue;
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
