// A run that streams its report: a report that cannot be read whole writes nothing, one that
// changes while it is written ends the run before the chunk in hand, and ALLORNOTHING holds over
// every chunk.

#include "DbTestSupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <regex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using dbtest::DbTest;
using dbtest::Harness;

class StreamedRun : public DbTest {
protected:
    void SetUp() override
    {
        DbTest::SetUp();
        if (IsSkipped())
            return;
        admin->exec("CREATE TABLE t (k INT PRIMARY KEY, n INT) ENGINE=InnoDB");
        ASSERT_TRUE(dir.isValid());
    }

    // A configuration of two fields; the grid's read and the streamed one, as asked.
    void configure(Harness& h, const std::vector<std::string>& setup)
    {
        std::vector<std::string> settings { "DO=INSERTONLY" };
        settings.insert(settings.end(), setup.begin(), setup.end());
        h.configure({ { "STARTCHAR=1", "ENDCHAR=4", "FIELDTYPE=Integer", "FIELDNAME=k", "TABLE=t" },
                        { "STARTCHAR=6", "ENDCHAR=20", "FIELDTYPE=Integer", "FIELDNAME=n", "INSERT=Y" } },
            settings);
        h.workflow.setStreamedRun(2);
        h.ui.fields[Field::TxtFile] = report;
    }

    void write(const std::string& bytes, QIODevice::OpenMode mode = QIODevice::WriteOnly)
    {
        QFile file(report);
        ASSERT_TRUE(file.open(mode));
        file.write(bytes.data(), static_cast<qint64>(bytes.size()));
    }

    static std::string records(int from, int to)
    {
        std::string text;
        for (int k = from; k <= to; ++k)
            text += std::to_string(k) + std::string(5 - std::to_string(k).size(), ' ') + "7\r\n";
        return text;
    }

    int rows() { return std::stoi(admin->scalar("SELECT COUNT(*) FROM t")); }

    QTemporaryDir dir;
    QString report = dir.filePath(QStringLiteral("report.txt"));
};

TEST_F(StreamedRun, AValueThatDoesNotConvertAnywhereInTheReportWritesNothing)
{
    for (const bool late : { false, true }) {
        SCOPED_TRACE(late ? "in the last record" : "in the first record");
        admin->exec("DELETE FROM t");
        Harness h(database());
        configure(h, {});
        write(late ? records(1, 40) + "41   1e30\r\n" : "1    1e30\r\n" + records(2, 40));
        EXPECT_FALSE(h.workflow.Button1Click());
        ASSERT_EQ(h.ui.errors.size(), 1u);
        EXPECT_TRUE(h.ui.errors[0].find(late ? "(line 41" : "(line 1") != std::string::npos)
            << h.ui.errors[0];
        EXPECT_EQ(h.workflow.state(), WorkflowState::ConfigurationLoaded);
        EXPECT_EQ(h.model().grid.rowCount(), 2);
        // Even when the steps after it are pressed, nothing of the report is written.
        h.connect();
        h.workflow.UpdateSQLTable();
        EXPECT_EQ(rows(), 0);
    }
}

TEST_F(StreamedRun, AReportChangedWhileItIsWrittenEndsTheRunBeforeTheChunkInHand)
{
    for (const bool allOrNothing : { false, true }) {
        SCOPED_TRACE(allOrNothing ? "ALLORNOTHING" : "record by record");
        admin->exec("DELETE FROM t");
        Harness h(database());
        configure(
            h, allOrNothing ? std::vector<std::string> { "ALLORNOTHING=Y" } : std::vector<std::string> {});
        write(records(1, 40));
        ASSERT_TRUE(h.workflow.Button1Click());
        EXPECT_EQ(h.ui.statuses.back(), "Read 40 records");
        h.connect();
        // A line appended once the first record is written: the chunks read ahead of it are
        // written, the first one read after it is not.
        bool appended = false;
        h.ui.onLog = [&](const std::string& line) {
            if (!appended && line.starts_with("INSERTING")) {
                appended = true;
                write("41   7\r\n", QIODevice::Append);
            }
        };
        h.workflow.UpdateSQLTable();
        ASSERT_TRUE(appended);
        ASSERT_FALSE(h.ui.summaries.empty());
        const std::string& summary = h.ui.summaries.back();
        static const std::regex ended("; ended after record ([0-9]+) of 40: the report changed after it was "
                                      "read [^:]*: records ([0-9]+) to 40 not sent$");
        std::smatch match;
        ASSERT_TRUE(std::regex_search(summary, match, ended)) << summary;
        const int after = std::stoi(match[1]);
        EXPECT_EQ(std::stoi(match[2]), after + 1);
        EXPECT_GE(after, 1);
        EXPECT_LT(after, 40);
        EXPECT_EQ(h.ui.outcomes.back().notWritten, allOrNothing ? 40 : 40 - after);
        // The run's metrics and the counters count the records never sent as not written too.
        EXPECT_EQ(h.workflow.lastUpdate().notWritten, h.ui.outcomes.back().notWritten);
        EXPECT_EQ(h.workflow.counters().recordsFailed.load(),
            static_cast<uint64_t>(h.ui.outcomes.back().notWritten));
        if (allOrNothing) {
            EXPECT_EQ(rows(), 0);
            EXPECT_NE(summary.find("rolled back"), std::string::npos) << summary;
        } else {
            // Exactly the records before the chunk in hand.
            EXPECT_EQ(admin->scalar("SELECT CONCAT(COUNT(*), ' ', MIN(k), ' ', MAX(k)) FROM t"),
                std::to_string(after) + " 1 " + std::to_string(after));
        }
        const auto told = std::find_if(h.ui.log.begin(), h.ui.log.end(),
            [](const std::string& line) { return line.starts_with("REPORT FILE: the report changed"); });
        ASSERT_NE(told, h.ui.log.end());
        EXPECT_TRUE(told->ends_with("; records " + std::to_string(after + 1) + " to 40 not sent")) << *told;
        ASSERT_EQ(h.ui.messages.size(), 1u);
    }
}

TEST_F(StreamedRun, AllOrNothingIsOneTransactionOverEveryChunk)
{
    Harness h(database());
    configure(
        h, { "ALLORNOTHING=Y", "REJECTFILE=" + dir.filePath(QStringLiteral("rejected.sql")).toStdString() });
    // Record 7 fails (its key is there already): records 1 to 6 of the chunks before are undone.
    admin->exec("INSERT INTO t VALUES (7, 0)");
    write(records(1, 12));
    ASSERT_TRUE(h.workflow.Button1Click());
    h.connect();
    h.workflow.UpdateSQLTable();
    EXPECT_EQ(rows(), 1);
    EXPECT_TRUE(h.ui.summaries.back().starts_with(
        "SUMMARY: 12 records: 0 written (0 updated, 0 inserted), 12 not written"))
        << h.ui.summaries.back();
    EXPECT_TRUE(h.ui.summaries.back().ends_with(
        "; rolled back after record 7 failed: the table is as it was before the run"))
        << h.ui.summaries.back();
    EXPECT_EQ(std::count(h.ui.log.begin(), h.ui.log.end(),
                  "ROLLBACK: the run is rolled back; the table is as it was before it"),
        1);
    QFile rejected(dir.filePath(QStringLiteral("rejected.sql")));
    ASSERT_TRUE(rejected.open(QIODevice::ReadOnly));
    const std::string text = rejected.readAll().toStdString();
    // The chunk in hand (records 7 and 8) one by one, the failed record first; the rest named.
    EXPECT_NE(text.find("record 7, key [7]: error 1062"), std::string::npos) << text;
    EXPECT_NE(text.find("record 8, key [8]: error 0: rolled back with the whole run after record 7 failed"),
        std::string::npos)
        << text;
    EXPECT_EQ(text.find("record 6, key"), std::string::npos) << text;
    EXPECT_NE(text.find("-- Plinth: records 1 to 6 rolled back with the whole run after record 7 failed"),
        std::string::npos)
        << text;
    EXPECT_NE(text.find("-- Plinth: records 9 to 12 rolled back with the whole run after record 7 failed"),
        std::string::npos)
        << text;

    // Without a failure every chunk's records are committed once, at the end.
    admin->exec("DELETE FROM t");
    Harness again(database());
    configure(again, { "ALLORNOTHING=Y" });
    ASSERT_TRUE(again.workflow.Button1Click());
    again.connect();
    again.workflow.UpdateSQLTable();
    EXPECT_EQ(rows(), 12);
    EXPECT_EQ(std::count(again.ui.log.begin(), again.ui.log.end(),
                  "COMMIT: every record was written; the run is committed"),
        1);
}

} // namespace

namespace {

// Waits until the file system's clock has passed the file's change time, so that what is done to
// the file next shows in its change time (the kernel stamps files with a coarse clock).
void afterChangeTime(const QString& path)
{
    struct stat status { };
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &status), 0);
    for (;;) {
        timespec now {};
        ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
        if (now.tv_sec > status.st_ctim.tv_sec
            || (now.tv_sec == status.st_ctim.tv_sec && now.tv_nsec > status.st_ctim.tv_nsec))
            return;
        ::usleep(1000);
    }
}

} // namespace

// Between the two passes any change the system records stops the run before the chunk in hand,
// also one that leaves the size and the modification time as they were: a value rewritten in
// place with the time put back, a chmod, a new link. The message box says what the table holds
// and what the next run does.
TEST_F(StreamedRun, AnyChangeBetweenThePassesStopsTheRun)
{
    const struct {
        const char* name;
        std::function<void(const QString&)> change;
    } cases[] = {
        { "a value rewritten in place, its time put back",
            [](const QString& path) {
                const QByteArray local = QFile::encodeName(path);
                struct stat before { };
                ASSERT_EQ(::stat(local.constData(), &before), 0);
                const int fd = ::open(local.constData(), O_WRONLY | O_CLOEXEC);
                ASSERT_GE(fd, 0);
                // Record 40's value, 7 in every record, becomes 9.
                ASSERT_EQ(::pwrite(fd, "9", 1, before.st_size - 3), 1);
                const timespec times[2] = { before.st_atim, before.st_mtim };
                ASSERT_EQ(::futimens(fd, times), 0);
                ::close(fd);
            } },
        { "a chmod",
            [](const QString& path) { ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0); } },
        { "a new link",
            [](const QString& path) {
                ASSERT_EQ(::link(QFile::encodeName(path).constData(),
                              QFile::encodeName(path + QStringLiteral(".2")).constData()),
                    0);
            } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        admin->exec("DELETE FROM t");
        QFile::remove(report + QStringLiteral(".2"));
        Harness h(database());
        configure(h, {});
        write(records(1, 40));
        ASSERT_TRUE(QFile::setPermissions(report, QFile::ReadOwner | QFile::WriteOwner));
        ASSERT_TRUE(h.workflow.Button1Click());
        h.connect();
        bool changed = false;
        h.ui.onLog = [&](const std::string& line) {
            if (!changed && line.starts_with("INSERTING")) {
                changed = true;
                afterChangeTime(report);
                c.change(report);
            }
        };
        h.workflow.UpdateSQLTable();
        ASSERT_TRUE(changed);
        ASSERT_FALSE(h.ui.summaries.empty());
        const std::string& summary = h.ui.summaries.back();
        static const std::regex ended("; ended after record ([0-9]+) of 40: the report changed after it was "
                                      "read [^:]*: records ([0-9]+) to 40 not sent$");
        std::smatch match;
        ASSERT_TRUE(std::regex_search(summary, match, ended)) << summary;
        const int after = std::stoi(match[1]);
        EXPECT_LT(after, 40);
        EXPECT_EQ(rows(), after);
        EXPECT_EQ(admin->scalar("SELECT COUNT(*) FROM t WHERE n <> 7"), "0");
        ASSERT_EQ(h.ui.messages.size(), 1u);
        EXPECT_NE(h.ui.messages[0].find("; records 1 to " + std::to_string(after) + " were sent before ("
                      + std::to_string(after)
                      + " written, 0 not written), and what they wrote stays in the "
                        "table; the report stays where it is, and the next run loads it again from its first "
                        "record: under DO=INSERTONLY each of those records already in the table then fails "
                        "as a duplicate key and goes to the reject file"),
            std::string::npos)
            << h.ui.messages[0];
    }
}
