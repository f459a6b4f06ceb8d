// The files a run appends its own texts to: the reject file (records and SQL) and the log file;
// and those it writes otherwise: the metrics file and the done reports' directory.
#include "app/LogFile.h"
#include "app/ReportArchive.h"
#include "db/RejectFile.h"
#include "metrics/RunTextfile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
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

namespace {

constexpr uid_t kOtherUser = 65534;

// Runs `plant` in a child process as another user (nobody), as someone sharing the directory
// would; true when it succeeded.
bool asAnotherUser(const std::function<bool()>& plant)
{
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setresgid(kOtherUser, kOtherUser, kOtherUser) != 0
            || ::setresuid(kOtherUser, kOtherUser, kOtherUser) != 0)
            _exit(2);
        _exit(plant() ? 0 : 1);
    }
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status)
        && WEXITSTATUS(status) == 0;
}

std::string local(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

bool makeFile(const std::string& path, mode_t mode, const char* text = "")
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0)
        return false;
    const bool done = ::write(fd, text, std::strlen(text)) >= 0 && ::fchmod(fd, mode) == 0;
    ::close(fd);
    return done;
}

struct Writer {
    const char* name;
    const char* says; // how its message begins
    std::function<void(const QString&)> write;
};

const Writer kWriters[] = {
    { "the reject file", "Cannot open the reject file ",
        [](const QString& path) { RejectFile(path).append("-- a record\n"); } },
    { "the log file", "Cannot open the log file ",
        [](const QString& path) {
            LogFile log(path);
            log.write("a line");
        } },
    { "the metrics file", "Cannot write the metrics file ",
        [](const QString& path) { writeRunTextfile(path, RunMetrics { .config = "c.ini" }); } },
};

} // namespace

// A directory that every user may write to (sticky, as /tmp), where another user has put things
// at the name Plinth is told to write: each is refused with a message that says what it is, the
// run does not wait on a FIFO, and nothing is written where the other user wanted it.
TEST(PrivateFiles, WhatAnotherUserPlantedInASharedDirectoryIsRefused)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "another user's files are planted through root";
    QTemporaryDir top;
    ASSERT_EQ(::chmod(QFile::encodeName(top.path()).constData(), 0755), 0);
    const std::string shared = local(top.path()) + "/shared";
    ASSERT_EQ(::mkdir(shared.c_str(), 0777), 0);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    // What the other user would have the texts go to: a file of the victim's.
    const std::string victim = local(top.path()) + "/victim";
    const std::string victimDir = local(top.path()) + "/victim-dir";
    ASSERT_TRUE(makeFile(victim, 0600, "untouched\n"));
    ASSERT_EQ(::mkdir(victimDir.c_str(), 0777), 0);
    ASSERT_EQ(::chmod(victimDir.c_str(), 0777), 0);

    const struct {
        const char* name;
        std::string path; // the name Plinth is given, under the shared directory
        std::function<bool(const std::string& path)> plant;
        std::string reason; // the message's reason, after the path
    } cases[] = {
        { "another user's FIFO", "/x",
            [](const std::string& path) {
                return asAnotherUser([&] { return ::mkfifo(path.c_str(), 0666) == 0; });
            },
            "it is a FIFO, not a regular file; remove it or name another file" },
        { "the user's own FIFO", "/x",
            [](const std::string& path) { return ::mkfifo(path.c_str(), 0600) == 0; },
            "it is a FIFO, not a regular file; remove it or name another file" },
        { "another user's file", "/x",
            [](const std::string& path) { return asAnotherUser([&] { return makeFile(path, 0666); }); },
            "it belongs to another user (uid 65534); remove it or name another file" },
        { "the user's file that others can write", "/x",
            [](const std::string& path) { return makeFile(path, 0666); },
            "others can write to it (mode 0666); make it writable by its owner only (chmod go-w) or name "
            "another "
            "file" },
        { "a device through the user's own link", "/x",
            [](const std::string& path) { return ::symlink("/dev/null", path.c_str()) == 0; },
            "it is a character device, not a regular file; remove it or name another file" },
        { "a second name of the user's file", "/x",
            [&](const std::string& path) { return ::link(victim.c_str(), path.c_str()) == 0; },
            "it has 2 names (hard links); remove the others or name another file" },
        { "another user's link", "/x",
            [&](const std::string& path) {
                return asAnotherUser([&] { return ::symlink(victim.c_str(), path.c_str()) == 0; });
            },
            "it is a symbolic link that belongs to another user (uid 65534); remove it or name another "
            "file" },
        { "the user's link to another user's link", "/x",
            [&](const std::string& path) {
                return asAnotherUser([&] {
                    return ::symlink(victim.c_str(), (shared + "/theirs").c_str()) == 0;
                }) && ::symlink((shared + "/theirs").c_str(), path.c_str()) == 0;
            },
            "it is reached through " + shared
                + "/theirs, a symbolic link that belongs to another user (uid "
                  "65534); remove it or name another path" },
        { "another user's link as a directory", "/dir/x",
            [&](const std::string& path) {
                return asAnotherUser([&] {
                    return ::symlink(victimDir.c_str(), path.substr(0, path.size() - 2).c_str()) == 0;
                });
            },
            "it is reached through " + shared
                + "/dir, a symbolic link that belongs to another user (uid "
                  "65534); remove it or name another path" },
    };
    for (const Writer& writer : kWriters) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(writer.name) + ": " + c.name);
            const std::string path = shared + c.path;
            ASSERT_TRUE(c.plant(path));
            // What was planted: the name itself, or the directory on the way.
            const std::string planted = shared + c.path.substr(0, c.path.find('/', 1));
            struct stat before { };
            ASSERT_EQ(::lstat(planted.c_str(), &before), 0);
            try {
                writer.write(QFile::decodeName(path.c_str()));
                ADD_FAILURE() << "written";
            } catch (const std::runtime_error& error) {
                EXPECT_EQ(std::string(error.what()), writer.says + path + ": " + c.reason);
            }
            // Nothing was written where the other user wanted it, and what he planted stands.
            EXPECT_EQ(readAll(QFile::decodeName(victim.c_str())), "untouched\n");
            EXPECT_TRUE(QDir(QFile::decodeName(victimDir.c_str())).isEmpty());
            struct stat after { };
            ASSERT_EQ(::lstat(planted.c_str(), &after), 0);
            EXPECT_EQ(after.st_ino, before.st_ino);
            // The shared directory holds nothing else that Plinth left (no temporary file).
            for (const char* name : { "/x", "/dir", "/theirs" })
                ::unlink((shared + name).c_str());
            EXPECT_TRUE(QDir(QFile::decodeName(shared.c_str())).isEmpty())
                << QDir(QFile::decodeName(shared.c_str()))
                       .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                       .join(u' ')
                       .toStdString();
        }
    }

    // The done reports' directory is not reached through another user's link either, alone or
    // after the user's own.
    for (const bool chained : { false, true }) {
        SCOPED_TRACE(chained ? "the user's link to another user's link" : "another user's link");
        const std::string theirs = shared + "/done";
        ASSERT_TRUE(asAnotherUser([&] { return ::symlink(victimDir.c_str(), theirs.c_str()) == 0; }));
        std::string done = theirs;
        if (chained) {
            done = shared + "/mine";
            ASSERT_EQ(::symlink(theirs.c_str(), done.c_str()), 0);
        }
        const QString report = top.filePath(QStringLiteral("stock.txt"));
        ASSERT_TRUE(makeFile(local(report), 0600, "A1001 one\r\n"));
        try {
            moveDoneReport(report, QFile::decodeName(done.c_str()),
                QDateTime(QDate(2026, 12, 15), QTime(10, 42, 3)), *identityOf(report));
            ADD_FAILURE() << "moved through another user's link";
        } catch (const std::runtime_error& error) {
            EXPECT_NE(
                std::string(error.what())
                    .find(chained
                            ? "it is reached through " + theirs
                                + ", a symbolic link that belongs to another user (uid 65534)"
                            : std::string("it is a symbolic link that belongs to another user (uid 65534)")),
                std::string::npos)
                << error.what();
        }
        EXPECT_EQ(readAll(report), "A1001 one\r\n");
        EXPECT_TRUE(QDir(QFile::decodeName(victimDir.c_str())).isEmpty());
        ::unlink(theirs.c_str());
        ::unlink((shared + "/mine").c_str());
        ::unlink(local(report).c_str());
    }
}
