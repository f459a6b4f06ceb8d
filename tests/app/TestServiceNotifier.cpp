#include "app/JournalStream.h"
#include "app/ServiceNotifier.h"
#include "support/NotifySocket.h"
#include "support/SteadyClocks.h"

#include <QTemporaryDir>
#include <QTemporaryFile>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

class Notifier : public testing::Test {
protected:
    void TearDown() override
    {
        qunsetenv("WATCHDOG_USEC");
        qunsetenv("WATCHDOG_PID");
    }
    QTemporaryDir dir;
};

} // namespace

// Readiness, status and stopping, to a socket named by a path and to an abstract name.
TEST_F(Notifier, SendsEachMessageAsOneDatagram)
{
    const std::string abstractName = "@plinth-test-" + std::to_string(::getpid());
    for (const std::string& name : { dir.filePath(QStringLiteral("notify")).toStdString(), abstractName }) {
        NotifySocket manager(name);
        ASSERT_TRUE(manager.bound()) << name;
        ServiceNotifier notifier;
        EXPECT_TRUE(notifier.active());
        notifier.ready("serving COM1");
        // A line end in a status would start another field.
        notifier.status("waiting\nWATCHDOG=1");
        notifier.stopping();
        EXPECT_EQ(manager.received(),
            (std::vector<std::string> {
                "READY=1\nSTATUS=serving COM1", "STATUS=waiting WATCHDOG=1", "STOPPING=1" }))
            << name;
    }
}

TEST_F(Notifier, WithoutANotifySocketNothingIsSent)
{
    qunsetenv("NOTIFY_SOCKET");
    ServiceNotifier notifier;
    EXPECT_FALSE(notifier.active());
    EXPECT_FALSE(notifier.send("READY=1"));
    // A relative name is no address of a service manager.
    qputenv("NOTIFY_SOCKET", "notify");
    EXPECT_FALSE(ServiceNotifier().active());
    qunsetenv("NOTIFY_SOCKET");
}

// The watchdog hears from the service at half its interval, by the service's steady clock.
TEST_F(Notifier, FeedsTheWatchdogAtHalfItsInterval)
{
    NotifySocket manager(dir.filePath(QStringLiteral("notify")).toStdString());
    ASSERT_TRUE(manager.bound());
    qputenv("WATCHDOG_USEC", "10000000");
    qputenv("WATCHDOG_PID", QByteArray::number(::getpid()));
    const HandClock hand;
    ServiceNotifier notifier(hand.clock());
    EXPECT_EQ(notifier.watchdogInterval(), std::chrono::seconds(10));

    const std::vector<std::string> fed { "WATCHDOG=1" };
    notifier.keepAlive();
    hand.advance(std::chrono::milliseconds(4999));
    notifier.keepAlive();
    EXPECT_EQ(manager.received(), std::vector<std::string> {});
    hand.advance(std::chrono::milliseconds(1));
    notifier.keepAlive();
    notifier.keepAlive();
    EXPECT_EQ(manager.received(), fed);
    hand.advance(std::chrono::milliseconds(4999));
    notifier.keepAlive();
    EXPECT_EQ(manager.received(), std::vector<std::string> {});
    // A poll that came late feeds at once, and the next half interval counts from then.
    hand.advance(std::chrono::seconds(30));
    notifier.keepAlive();
    EXPECT_EQ(manager.received(), fed);
    hand.advance(std::chrono::milliseconds(4999));
    notifier.keepAlive();
    EXPECT_EQ(manager.received(), std::vector<std::string> {});
}

// A watchdog set up for another process (a parent that passed its environment on) is not fed.
TEST_F(Notifier, AWatchdogOfAnotherProcessIsNotFed)
{
    NotifySocket manager(dir.filePath(QStringLiteral("notify")).toStdString());
    qputenv("WATCHDOG_USEC", "2000");
    qputenv("WATCHDOG_PID", QByteArray::number(::getpid() + 1));
    const HandClock hand;
    ServiceNotifier notifier(hand.clock());
    EXPECT_EQ(notifier.watchdogInterval(), std::chrono::microseconds::zero());
    hand.advance(std::chrono::hours(1));
    notifier.keepAlive();
    EXPECT_EQ(manager.received(), std::vector<std::string> {});
}

// Standard error is the journal only when JOURNAL_STREAM names that very stream.
TEST(JournalStream, MatchesTheDeviceAndInodeOfTheDescriptor)
{
    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    struct stat status { };
    ASSERT_EQ(::fstat(file.handle(), &status), 0);
    const std::string device = std::to_string(status.st_dev);
    const std::string inode = std::to_string(status.st_ino);
    struct Case {
        std::string journalStream;
        bool journal;
    };
    const std::vector<Case> cases {
        { device + ":" + inode, true },
        { device + ":" + std::to_string(status.st_ino + 1), false },
        { std::to_string(status.st_dev + 1) + ":" + inode, false },
        { "", false },
        { device, false },
        { device + ":" + inode + "x", false },
        { ":" + inode, false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(isJournalStream(file.handle(), c.journalStream), c.journal) << c.journalStream;
}

TEST(JournalStream, EveryLineCarriesThePriority)
{
    EXPECT_EQ(withPriority("Plinth: Error attaching to: x\n", Priority::Error),
        "<3>Plinth: Error attaching to: x\n");
    // A value's own "<0>" at the start of a line stays text after the real prefix.
    EXPECT_EQ(withPriority("INSERT INTO t\nVALUES ('a\n<0>b');\n", Priority::Warning),
        "<4>INSERT INTO t\n<4>VALUES ('a\n<4><0>b');\n");
    EXPECT_EQ(withPriority("", Priority::Info), "");
}
