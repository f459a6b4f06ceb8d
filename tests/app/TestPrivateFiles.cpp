// The files a run appends its own texts to: the reject file (records and SQL) and the log file.
#include "app/LogFile.h"
#include "db/RejectFile.h"

#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct FileKind {
    const char* name;
    // Opens the file at the path and appends a line to it.
    std::function<void(const QString&)> append;
};

const FileKind kKinds[] = {
    { "the reject file", [](const QString& path) { RejectFile(path).append("-- a record\n"); } },
    { "the log file",
        [](const QString& path) {
            LogFile log(path);
            log.write("a line");
        } },
};

std::string readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
}

mode_t modeOf(const QString& path)
{
    struct stat status { };
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & 07777 : 0;
}

// A symbolic link in a shared directory that another user planted, pointing at a file of the
// victim's choosing.
bool plantLink(const QString& target, const QString& link, uid_t owner)
{
    return ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()) == 0
        && ::lchown(QFile::encodeName(link).constData(), owner, static_cast<gid_t>(-1)) == 0;
}

} // namespace

// A symbolic link at the path is followed only when it belongs to root or to the running user (as
// the kernel's protected_symlinks would have it): another user's link is refused with a message
// that says so, and the file it points at is left alone.
TEST(PrivateFiles, ALinkOfAnotherUserIsRefused)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "a link that belongs to another user can be made by root only";
    for (const FileKind& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("target"));
        {
            QFile file(target);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("untouched\n");
        }
        const QString link = dir.filePath(QStringLiteral("link"));
        ASSERT_TRUE(plantLink(target, link, 65534));
        try {
            kind.append(link);
            ADD_FAILURE() << "another user's link was followed";
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(std::string(error.what()),
                "Cannot open " + std::string(kind.name) + " " + link.toStdString()
                    + ": it is a symbolic link that belongs to another user (uid 65534); remove it or name "
                      "another file");
        }
        EXPECT_EQ(readAll(target), "untouched\n");

        // The running user's own link is followed.
        const QString own = dir.filePath(QStringLiteral("own"));
        ASSERT_TRUE(plantLink(target, own, ::geteuid()));
        kind.append(own);
        EXPECT_NE(readAll(target), "untouched\n");
    }
}

// A new file is readable by its owner only whatever the umask; an existing log file of the running
// user is made so as well (the reject file keeps the mode its owner gave it).
TEST(PrivateFiles, FilesAreReadableByTheirOwnerOnly)
{
    for (const FileKind& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        QTemporaryDir dir;
        const QString made = dir.filePath(QStringLiteral("made"));
        const mode_t previous = ::umask(022);
        kind.append(made);
        ::umask(previous);
        EXPECT_EQ(modeOf(made), 0600u);

        const QString existing = dir.filePath(QStringLiteral("existing"));
        {
            QFile file(existing);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        ASSERT_EQ(::chmod(QFile::encodeName(existing).constData(), 0644), 0);
        kind.append(existing);
        EXPECT_EQ(modeOf(existing), std::string(kind.name) == "the log file" ? 0600u : 0644u);
    }
}
