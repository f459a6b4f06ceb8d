#include "app/ReportArchive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class ReportArchive : public testing::Test {
protected:
    QString write(const QString& name, const QByteArray& bytes)
    {
        const QString path = dir.filePath(name);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
        return path;
    }
    // Moves the report as it stands now, as a run that has just read it.
    QString move(const QString& report, const QString& directory)
    {
        return moveDoneReport(report, directory, when, identityOf(report).value_or(FileIdentity {}));
    }
    static QByteArray read(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
    }

    QTemporaryDir dir;
    const QDateTime when { QDate(2026, 12, 15), QTime(10, 42, 3) };
};

} // namespace

// A relative directory is found beside the report and made when missing; the name carries the
// date and time.
TEST_F(ReportArchive, MovesTheReportBesideItWithTheTimeInItsName)
{
    const QString report = write(QStringLiteral("in/stock.txt"), "night 1");
    const QString moved = move(report, QStringLiteral("done"));
    EXPECT_EQ(moved, dir.filePath(QStringLiteral("in/done/stock-20261215-104203.txt")));
    EXPECT_EQ(read(moved), "night 1");
    EXPECT_FALSE(QFile::exists(report));

    // An absolute directory is taken as it stands; a name without an extension keeps none.
    const QString bare = write(QStringLiteral("in/REPORT"), "bare");
    EXPECT_EQ(move(bare, dir.filePath(QStringLiteral("archive"))),
        dir.filePath(QStringLiteral("archive/REPORT-20261215-104203")));
}

// Two reports of the same name in one second, and a file someone left there: nothing is
// overwritten.
TEST_F(ReportArchive, NeverOverwritesAFileAlreadyThere)
{
    write(QStringLiteral("done/stock-20261215-104203.txt"), "kept");
    write(QStringLiteral("done/stock-20261215-104203-2.txt"), "kept too");
    const QString first = move(write(QStringLiteral("stock.txt"), "one"), QStringLiteral("done"));
    const QString second = move(write(QStringLiteral("stock.txt"), "two"), QStringLiteral("done"));
    EXPECT_EQ(first, dir.filePath(QStringLiteral("done/stock-20261215-104203-3.txt")));
    EXPECT_EQ(second, dir.filePath(QStringLiteral("done/stock-20261215-104203-4.txt")));
    EXPECT_EQ(read(dir.filePath(QStringLiteral("done/stock-20261215-104203.txt"))), "kept");
    EXPECT_EQ(read(dir.filePath(QStringLiteral("done/stock-20261215-104203-2.txt"))), "kept too");
    EXPECT_EQ(read(first), "one");
    EXPECT_EQ(read(second), "two");
}

// A report that cannot be moved stays where it is, and the reason is told.
TEST_F(ReportArchive, AFailureNamesTheReasonAndLeavesTheReport)
{
    try {
        move(dir.filePath(QStringLiteral("gone.txt")), QStringLiteral("done"));
        ADD_FAILURE() << "a missing report was moved";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("gone.txt into "), std::string::npos) << error.what();
        EXPECT_NE(std::string(error.what()).find(": No such file or directory"), std::string::npos)
            << error.what();
    }

    // The directory's name is taken by a file.
    const QString report = write(QStringLiteral("stock.txt"), "stays");
    write(QStringLiteral("taken"), "a file");
    EXPECT_THROW(move(report, QStringLiteral("taken")), std::runtime_error);
    EXPECT_EQ(read(report), "stays");
}

// A report that changed after step 2 read it (a line appended by a writer that was not done, a
// new file put in its place) is not moved: it stays where it is, whole, for the next run.
TEST_F(ReportArchive, AReportThatChangedAfterItWasReadStaysInPlace)
{
    const struct {
        const char* name;
        std::function<void(const QString&)> change;
    } cases[] = {
        { "a line appended",
            [](const QString& path) {
                QFile file(path);
                file.open(QIODevice::Append);
                file.write("A3001 late\r\n");
            } },
        { "its time changed",
            [](const QString& path) {
                QFile file(path);
                file.open(QIODevice::ReadWrite);
                file.setFileTime(
                    QDateTime(QDate(2020, 1, 1), QTime(0, 0)), QFileDevice::FileModificationTime);
            } },
        { "rewritten at the same size with its time put back",
            [](const QString& path) {
                const QByteArray local = QFile::encodeName(path);
                struct stat read { };
                ::stat(local.constData(), &read);
                // Until the system's clock has moved on: the change time is all that tells.
                struct stat now = read;
                while (now.st_ctim.tv_sec == read.st_ctim.tv_sec
                    && now.st_ctim.tv_nsec == read.st_ctim.tv_nsec) {
                    QFile file(path);
                    file.open(QIODevice::WriteOnly);
                    file.write("B2002 two\r\n");
                    file.close();
                    const timespec times[2] = { read.st_atim, read.st_mtim };
                    ::utimensat(AT_FDCWD, local.constData(), times, 0);
                    ::stat(local.constData(), &now);
                }
            } },
        { "another file in its place",
            [](const QString& path) {
                const QString other = path + QStringLiteral(".new");
                QFile::copy(path, other);
                QFile::remove(path);
                QFile::rename(other, path);
            } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString report = write(QStringLiteral("stock.txt"), "A1001 one\r\n");
        const FileIdentity read = *identityOf(report);
        c.change(report);
        const QByteArray now = ReportArchive::read(report);
        try {
            moveDoneReport(report, QStringLiteral("done"), when, read);
            ADD_FAILURE() << "a changed report was moved";
        } catch (const std::runtime_error& error) {
            EXPECT_NE(std::string(error.what()).find("changed after it was read"), std::string::npos)
                << error.what();
        }
        EXPECT_EQ(ReportArchive::read(report), now);
        EXPECT_TRUE(QDir(dir.filePath(QStringLiteral("done"))).isEmpty());
        QFile::remove(report);
    }
}

// A writer that still holds the report open can add to it after the look before the move; the
// moved report is looked at again, and put back where it was when it changed.
TEST_F(ReportArchive, AReportThatChangesWhileItIsMovedIsPutBack)
{
    const QString report = write(QStringLiteral("stock.txt"), "A1001 one\r\n");
    const FileIdentity read = *identityOf(report);
    QFile writer(report);
    ASSERT_TRUE(writer.open(QIODevice::Append));
    try {
        moveDoneReport(report, QStringLiteral("done"), when, read, [&](const QString&) {
            writer.write("A3001 late\r\n");
            writer.flush();
        });
        ADD_FAILURE() << "a report that changed while it was moved stayed moved";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("it was put back where it was"), std::string::npos)
            << error.what();
    }
    EXPECT_EQ(ReportArchive::read(report), "A1001 one\r\nA3001 late\r\n");
    EXPECT_TRUE(QDir(dir.filePath(QStringLiteral("done"))).isEmpty());
}

// Where no rename reaches (another file system), the report is copied: the copy keeps the
// report's mode and times, and the report goes only once the copy is whole.
TEST_F(ReportArchive, ACopyKeepsTheModeAndTimesOfTheReport)
{
    const QString report = write(QStringLiteral("stock.txt"), "A1001 one\r\n");
    ASSERT_TRUE(QFile::setPermissions(report, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    const QDateTime written(QDate(2026, 12, 14), QTime(23, 59, 58, 125));
    {
        QFile file(report);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(written, QFileDevice::FileModificationTime));
    }
    const QString copy = dir.filePath(QStringLiteral("stock-copy.txt"));
    ASSERT_EQ(moveByCopy(report, copy), 0);
    EXPECT_FALSE(QFile::exists(report));
    EXPECT_EQ(ReportArchive::read(copy), "A1001 one\r\n");
    struct stat status { };
    ASSERT_EQ(::stat(QFile::encodeName(copy).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    EXPECT_EQ(QFileInfo(copy).lastModified(), written);

    // A name that is taken is not overwritten, and the report stays.
    const QString second = write(QStringLiteral("second.txt"), "two");
    EXPECT_EQ(moveByCopy(second, copy), EEXIST);
    EXPECT_EQ(ReportArchive::read(second), "two");
    EXPECT_EQ(ReportArchive::read(copy), "A1001 one\r\n");
}

// The copy to another file system takes the report aside first: a new report renamed to its name
// while it is copied (as reports are to be delivered) is never what is removed, whether the copy
// ends well or not.
TEST_F(ReportArchive, ANewReportDeliveredDuringTheCopyStays)
{
    const struct {
        const char* name;
        bool delivered; // a new report is renamed into place during the copy
        bool grows; // and a writer adds to the old one meanwhile, so that the copy fails
        int result;
    } cases[] = {
        { "delivered during the copy", true, false, 0 },
        { "delivered while the copy fails", true, true, ESTALE },
        { "the copy fails, nothing delivered", false, true, ESTALE },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir place;
        const QString report = place.filePath(QStringLiteral("stock.txt"));
        const QString copy = place.filePath(QStringLiteral("stock-copy.txt"));
        {
            QFile file(report);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("A1001 night one\r\n");
        }
        QString aside;
        const int result = moveByCopy(report, copy, [&](const QString& name) {
            aside = name;
            if (c.grows) {
                QFile file(name);
                file.open(QIODevice::Append);
                file.write("A1002 late\r\n");
            }
            if (c.delivered) {
                const QString next = place.filePath(QStringLiteral("stock.txt.part"));
                QFile file(next);
                file.open(QIODevice::WriteOnly);
                file.write("A2001 night two\r\n");
                file.close();
                ASSERT_EQ(
                    ::rename(QFile::encodeName(next).constData(), QFile::encodeName(report).constData()), 0);
            }
        });
        EXPECT_EQ(result, c.result);
        ASSERT_FALSE(aside.isEmpty());
        EXPECT_EQ(QFileInfo(aside).path(), place.path()) << "taken aside within its own directory";
        if (c.delivered) {
            EXPECT_EQ(read(report), "A2001 night two\r\n");
        }
        if (c.result == 0) {
            EXPECT_EQ(read(copy), "A1001 night one\r\n");
            EXPECT_FALSE(QFile::exists(aside));
        } else {
            EXPECT_FALSE(QFile::exists(copy));
            // The old report is kept whole: at its name, or aside when the new one has it.
            EXPECT_EQ(read(c.delivered ? aside : report), "A1001 night one\r\nA1002 late\r\n");
            EXPECT_EQ(QFile::exists(aside), c.delivered);
        }
    }
}

// A link is never moved in place of the report it leads to, nor a device's name: the move is
// refused with the reason, and the link, its report and the device stay where they are.
TEST_F(ReportArchive, ALinkOrADeviceIsNotMoved)
{
    const QString report = write(QStringLiteral("in/report-2026-12-15.txt"), "night 1");
    const QString link = dir.filePath(QStringLiteral("in/current.txt"));
    ASSERT_EQ(::symlink(QFile::encodeName(report).constData(), QFile::encodeName(link).constData()), 0);
    const struct {
        QString name;
        std::string reason;
    } cases[] = {
        { link, "it is a symbolic link; DONEDIR moves only a report named as a file of its own" },
        { QStringLiteral("/dev/null"), "it is not a regular file" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        struct stat before { };
        ASSERT_EQ(::lstat(QFile::encodeName(c.name).constData(), &before), 0);
        try {
            move(c.name, dir.filePath(QStringLiteral("done")));
            ADD_FAILURE() << "moved";
        } catch (const std::runtime_error& error) {
            EXPECT_TRUE(std::string(error.what()).ends_with(": " + c.reason)) << error.what();
        }
        struct stat after { };
        ASSERT_EQ(::lstat(QFile::encodeName(c.name).constData(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("done/current-20261215-104203.txt"))));
    }
    EXPECT_EQ(read(report), "night 1");
}
