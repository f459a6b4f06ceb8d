/*
 * Checks on real files in temporary directories that a name in the wrong case resolves to the
 * entry on disk, and that a name without a single match comes back as given.
 */
#include "text/FileLookup.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

void touch(const QString& path)
{
    // Opening for writing creates the file, empty. A failed assertion here returns from this
    // helper only, and the calling test runs on.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
}

} // namespace

TEST(FileLookup, FindsEachComponentWithoutRegardToCase)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("Reports/Daily")));
    touch(dir.path() + QStringLiteral("/Reports/Daily/stock.txt"));
    touch(dir.path() + QStringLiteral("/Quorvane.ini"));

    EXPECT_EQ(resolveFileName(dir.path() + QStringLiteral("/REPORTS/DAILY/STOCK.TXT")),
        dir.path() + QStringLiteral("/Reports/Daily/stock.txt"));
    EXPECT_EQ(resolveFileName(dir.path() + QStringLiteral("/Reports/Daily/stock.txt")),
        dir.path() + QStringLiteral("/Reports/Daily/stock.txt"));

    // The working directory belongs to the whole process, so it is put back before the temporary
    // one is removed. A relative name resolves to a relative one.
    const QString here = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    EXPECT_EQ(resolveFileName(QStringLiteral("QUORVANE.INI")), QStringLiteral("Quorvane.ini"));
    QDir::setCurrent(here);
}

TEST(FileLookup, LeavesTheNameAloneWhenNothingOrMoreThanOneEntryMatches)
{
    QTemporaryDir dir;
    // Needs a file system that tells case apart: A.txt then matches both entries without regard to
    // case and neither exactly.
    touch(dir.path() + QStringLiteral("/a.txt"));
    touch(dir.path() + QStringLiteral("/A.TXT"));
    EXPECT_EQ(resolveFileName(dir.path() + QStringLiteral("/A.txt")), dir.path() + QStringLiteral("/A.txt"));
    EXPECT_EQ(resolveFileName(dir.path() + QStringLiteral("/none/b.txt")),
        dir.path() + QStringLiteral("/none/b.txt"));
}
