#include "app/JournalStream.h"
#include "app/ServiceNotifier.h"
#include "support/NotifySocket.h"
#include "support/SteadyClocks.h"

#include <QTemporaryDir>
#include <QTemporaryFile>
#include <algorithm>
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

// journald cuts a line longer than its LineMax (48 KiB) and reads the rest as a line of its own,
// whose "<N>" would be a value's: every line stays below it, cut and marked, and its rest is not
// written at all.
TEST(JournalStream, ALongLineIsCutBelowTheJournalsLimitAndNeverContinued)
{
    const size_t journaldLineMax = 48 * 1024;
    const auto value = [](size_t length) {
        // "<0>" where journald would cut the line, and all the way along.
        std::string text;
        while (text.size() < length)
            text += "<0>EMERGENCY ";
        text.resize(length);
        return text;
    };
    const struct {
        const char* name;
        std::string text;
        size_t cutLines; // lines that must carry the mark
    } cases[] = {
        { "just fits", value(kJournalLineBytes - 4), 0 },
        { "one byte too long", value(kJournalLineBytes - 3), 1 },
        { "longer than LineMax", "VALUES ('" + value(journaldLineMax + 100) + "')\n", 1 },
        { "two long lines of one entry", value(70000) + "\n" + value(200000) + "\n", 2 },
        { "a long line between short ones", "a\n" + value(100000) + "\nb\n", 1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = withPriority(c.text, Priority::Warning);
        size_t lines = 0;
        size_t cut = 0;
        size_t start = 0;
        while (start < out.size()) {
            size_t end = out.find('\n', start);
            end = end == std::string::npos ? out.size() : end + 1;
            const std::string line = out.substr(start, end - start);
            start = end;
            ++lines;
            EXPECT_LE(line.size(), kJournalLineBytes);
            EXPECT_LT(line.size(), journaldLineMax);
            EXPECT_TRUE(line.starts_with("<4>")) << line.substr(0, 20);
            if (line.find(" bytes in all]") != std::string::npos) {
                ++cut;
                EXPECT_NE(line.find(" [cut: "), std::string::npos);
            }
        }
        // As many lines as the text had: no rest became a line of its own.
        EXPECT_EQ(lines,
            static_cast<size_t>(std::count(c.text.begin(), c.text.end(), '\n'))
                + (c.text.ends_with('\n') ? 0 : 1));
        EXPECT_EQ(cut, c.cutLines);
    }
    // The cut is told with the line's whole length, and no UTF-8 letter is split by it.
    std::string text = std::string(kJournalLineBytes - 41, 'x');
    for (int letter = 0; letter < 40; ++letter)
        text += "\xD7\x90"; // alef
    for (const size_t extra : { 0, 1 }) {
        const std::string out = withPriority(std::string(extra, 'y') + text, Priority::Info);
        const size_t mark = out.find(" [cut: ");
        ASSERT_NE(mark, std::string::npos);
        EXPECT_EQ(out[mark - 1], '\x90') << extra;
    }
    const std::string out = withPriority(text, Priority::Info);
    EXPECT_TRUE(out.ends_with(" [cut: " + std::to_string(text.size()) + " bytes in all]"))
        << out.substr(out.size() - 60);
}
