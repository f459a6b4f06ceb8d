#include "app/ReportArchive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>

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
    const QString moved = moveDoneReport(report, QStringLiteral("done"), when);
    EXPECT_EQ(moved, dir.filePath(QStringLiteral("in/done/stock-20261215-104203.txt")));
    EXPECT_EQ(read(moved), "night 1");
    EXPECT_FALSE(QFile::exists(report));

    // An absolute directory is taken as it stands; a name without an extension keeps none.
    const QString bare = write(QStringLiteral("in/REPORT"), "bare");
    EXPECT_EQ(moveDoneReport(bare, dir.filePath(QStringLiteral("archive")), when),
        dir.filePath(QStringLiteral("archive/REPORT-20261215-104203")));
}

// Two reports of the same name in one second, and a file someone left there: nothing is
// overwritten.
TEST_F(ReportArchive, NeverOverwritesAFileAlreadyThere)
{
    write(QStringLiteral("done/stock-20261215-104203.txt"), "kept");
    write(QStringLiteral("done/stock-20261215-104203-2.txt"), "kept too");
    const QString first
        = moveDoneReport(write(QStringLiteral("stock.txt"), "one"), QStringLiteral("done"), when);
    const QString second
        = moveDoneReport(write(QStringLiteral("stock.txt"), "two"), QStringLiteral("done"), when);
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
        moveDoneReport(dir.filePath(QStringLiteral("gone.txt")), QStringLiteral("done"), when);
        ADD_FAILURE() << "a missing report was moved";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("gone.txt into "), std::string::npos) << error.what();
        EXPECT_NE(std::string(error.what()).find(": No such file or directory"), std::string::npos)
            << error.what();
    }

    // The directory's name is taken by a file.
    const QString report = write(QStringLiteral("stock.txt"), "stays");
    write(QStringLiteral("taken"), "a file");
    EXPECT_THROW(moveDoneReport(report, QStringLiteral("taken"), when), std::runtime_error);
    EXPECT_EQ(read(report), "stays");
}
