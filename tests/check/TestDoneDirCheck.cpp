#include "check/DoneDirCheck.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

class DoneDirCheck : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        write(QStringLiteral("stock.txt"), "A1001 one\n");
        write(QStringLiteral("taken"), "a file, not a directory\n");
        QDir(dir.path()).mkdir(QStringLiteral("archive"));
    }

    QString write(const QString& name, const QByteArray& bytes)
    {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    }

    // A configuration whose [SETUP] holds these lines (DONEDIR on line 3 when given).
    CheckedFile configuration(const std::string& txtFile, const std::optional<std::string>& doneDir)
    {
        std::string text = "[SETUP]\nTXTFILE=" + txtFile + "\n";
        if (doneDir)
            text += "DONEDIR=" + *doneDir + "\n";
        text += "[PRIMARY]\nSTARTCHAR=1\nENDCHAR=5\nFIELDNAME=item_no\nTABLE=stock\n";
        return readForCheck(write(QStringLiteral("stock.ini"), QByteArray::fromStdString(text)));
    }

    std::string path(const char* name) const { return dir.filePath(QString::fromLatin1(name)).toStdString(); }

    QTemporaryDir dir;
};

// What a run could not do afterwards is an error at DONEDIR's line, naming the directory and
// the system's reason; what it could do, or a configuration that moves nothing, is no finding.
// A missing DONEDIR is not made by the check.
TEST_F(DoneDirCheck, NamesADoneDirectoryThatCouldNotTakeTheReport)
{
    struct Case {
        std::string txtFile;
        std::optional<std::string> doneDir;
        std::string message; // empty: no finding
    };
    const std::string tail
        = "), so a loaded report would stay where it is and the next run would load it again";
    const std::vector<Case> cases {
        { path("stock.txt"), std::nullopt, "" },
        { path("stock.txt"), "done", "" },
        { path("stock.txt"), "archive", "" },
        { path("stock.txt"), "archive/2026/12", "" },
        { path("stock.txt"), path("archive"), "" },
        // The report is not there: step 2 says so, and nothing would be moved.
        { path("missing.txt"), "taken", "" },
        { path("stock.txt"), "taken",
            "DONEDIR=taken: " + path("taken") + " cannot be written (Not a directory" + tail },
        { path("stock.txt"), "taken/done",
            "DONEDIR=taken/done: " + path("taken/done") + " cannot be made in " + path("taken")
                + " (Not a directory" + tail },
        { path("stock.txt"), path("taken") + "/a/b",
            "DONEDIR=" + path("taken") + "/a/b: " + path("taken/a/b") + " cannot be made in " + path("taken")
                + " (Not a directory" + tail },
    };
    for (const Case& c : cases) {
        const CheckedFile file = configuration(c.txtFile, c.doneDir);
        const std::optional<Finding> found = checkDoneDirectory(file, std::nullopt);
        if (c.message.empty()) {
            EXPECT_FALSE(found) << c.doneDir.value_or("(none)") << ": " << found->message;
            continue;
        }
        ASSERT_TRUE(found) << c.doneDir.value_or("(none)");
        EXPECT_EQ(found->line, 3);
        EXPECT_EQ(found->severity, Severity::Error);
        EXPECT_EQ(found->section, "SETUP");
        EXPECT_EQ(found->key, "DONEDIR");
        EXPECT_EQ(found->message, c.message);
    }
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("done"))));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("archive/2026"))));
}

// The report a run names with /T= is the one moved, so its directory is the one that counts.
TEST_F(DoneDirCheck, TakesTheReportOfTheCommandLine)
{
    QDir(dir.path()).mkdir(QStringLiteral("other"));
    write(QStringLiteral("other/night.txt"), "A1001 one\n");
    write(QStringLiteral("other/done"), "a file\n");
    const CheckedFile file = configuration(path("stock.txt"), "done");
    EXPECT_FALSE(checkDoneDirectory(file, std::nullopt));
    const std::optional<Finding> found
        = checkDoneDirectory(file, dir.filePath(QStringLiteral("other/night.txt")));
    ASSERT_TRUE(found);
    EXPECT_NE(
        found->message.find(path("other/done") + " cannot be written (Not a directory)"), std::string::npos)
        << found->message;
}

// A report whose directory the run may not write stays where it is: the move takes its name
// away. Root writes where a mode forbids it, so as root the check runs in a child process that
// has become the user nobody (a read-only file system, which stops root too, is tried by the
// systemd stage).
TEST_F(DoneDirCheck, NamesAReportDirectoryThatCannotBeWritten)
{
    const QFileDevice::Permissions open = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
        | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
    const QFileDevice::Permissions readOnly = QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup
        | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
    ASSERT_TRUE(QFile::setPermissions(dir.path(), open));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("drop")));
    write(QStringLiteral("drop/stock.txt"), "A1001 one\n");
    const CheckedFile file = configuration(path("drop/stock.txt"), "done");
    ASSERT_TRUE(QFile::setPermissions(dir.filePath(QStringLiteral("drop")), readOnly));
    const auto message = [&] {
        const std::optional<Finding> found = checkDoneDirectory(file, std::nullopt);
        return found ? found->message : std::string("(no finding)");
    };
    std::string found;
    if (::geteuid() != 0) {
        found = message();
    } else {
        int channel[2];
        ASSERT_EQ(::pipe(channel), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(channel[0]);
            if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                ::_exit(3);
            const std::string text = message();
            const bool whole = ::write(channel[1], text.data(), text.size()) == ssize_t(text.size());
            ::_exit(whole ? 0 : 4);
        }
        ::close(channel[1]);
        char buffer[1024];
        for (ssize_t got; (got = ::read(channel[0], buffer, sizeof buffer)) > 0;)
            found.append(buffer, size_t(got));
        ::close(channel[0]);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "the child as nobody ended with " << status;
    }
    QFile::setPermissions(dir.filePath(QStringLiteral("drop")), open);
    EXPECT_EQ(found,
        "DONEDIR=done: the report's directory " + path("drop")
            + " cannot be written (Permission denied), so a loaded report would stay where it is and the "
              "next run "
              "would load it again");
}

} // namespace

// A report named through a symbolic link (current.txt -> report-DATE.txt), or a name that is no
// regular file (/dev/stdin), would have its name moved rather than the report: DONEDIR is refused
// for it, from TXTFILE or from /T=, before a run writes anything.
TEST_F(DoneDirCheck, RefusesALinkOrADeviceAsTheReport)
{
    ASSERT_EQ(::symlink(path("stock.txt").c_str(), path("current.txt").c_str()), 0);
    const std::string tail = ", and DONEDIR moves only a report named as a file of its own: name the file "
                             "itself (TXTFILE or /T=), or leave DONEDIR out";
    const struct {
        std::string txtFile;
        std::optional<QString> commandLine;
        std::string message;
    } cases[] = {
        { path("current.txt"), std::nullopt,
            "DONEDIR=done: the report " + path("current.txt") + " is a symbolic link" + tail },
        { path("stock.txt"), dir.filePath(QStringLiteral("current.txt")),
            "DONEDIR=done: the report " + path("current.txt") + " is a symbolic link" + tail },
        { path("stock.txt"), QStringLiteral("/dev/null"),
            "DONEDIR=done: the report /dev/null is not a regular file" + tail },
        { "/dev/stdin", std::nullopt, "DONEDIR=done: the report /dev/stdin is a symbolic link" + tail },
        // The file a link leads to, named as itself, is moved as before.
        { path("stock.txt"), std::nullopt, "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.txtFile + " " + (c.commandLine ? c.commandLine->toStdString() : ""));
        const std::optional<Finding> found
            = checkDoneDirectory(configuration(c.txtFile, "done"), c.commandLine);
        if (c.message.empty()) {
            EXPECT_FALSE(found) << found->message;
            continue;
        }
        ASSERT_TRUE(found);
        EXPECT_EQ(found->line, 3);
        EXPECT_EQ(found->severity, Severity::Error);
        EXPECT_EQ(found->message, c.message);
    }
}
