#include "metrics/RunTextfile.h"
#include "support/HttpGet.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

std::string readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
}

RunMetrics runEndingAt(double endedAt, RunResult result)
{
    RunMetrics run;
    run.config = "/etc/plinth/stock.ini";
    run.records = result == RunResult::Empty ? 0 : 6;
    run.result = result;
    run.endedAt = endedAt;
    return run;
}

const char kLastSuccess[] = "plinth_run_last_success_timestamp_seconds{config=\"/etc/plinth/stock.ini\"}";

// The umask of a service unit, for as long as it lives.
class Umask final {
public:
    explicit Umask(mode_t mask)
        : m_previous(::umask(mask))
    {
    }
    ~Umask() { ::umask(m_previous); }

private:
    mode_t m_previous;
};

} // namespace

// Only a run that wrote its report is a success; the others carry the last success forward
// from the file they replace, an empty report included.
TEST(RunTextfile, TheLastSuccessIsCarriedForwardByRunsThatDidNotSucceed)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("plinth-stock.prom"));
    // No file before: no success known.
    writeRunTextfile(path, runEndingAt(1000, RunResult::Failed));
    EXPECT_EQ(sampleValue(readFile(path), kLastSuccess), 0);

    struct Step {
        RunResult result;
        double endedAt;
        double lastSuccess;
    };
    const Step steps[] = {
        { RunResult::Written, 2000.5, 2000.5 },
        { RunResult::Failed, 3000, 2000.5 },
        { RunResult::Empty, 4000, 2000.5 },
        { RunResult::Stopped, 5000, 2000.5 },
        { RunResult::Written, 6000, 6000 },
        { RunResult::Empty, 7000, 6000 },
    };
    for (const Step& step : steps) {
        writeRunTextfile(path, runEndingAt(step.endedAt, step.result));
        const std::string text = readFile(path);
        EXPECT_EQ(sampleValue(text, kLastSuccess), step.lastSuccess) << text;
        EXPECT_EQ(sampleValue(text, "plinth_run_end_timestamp_seconds{config=\"/etc/plinth/stock.ini\"}"),
            step.endedAt);
    }
}

// The collector runs as a user of its own: the file is readable by all whatever the umask (a
// unit's is 077), also when it replaces one that was not; and it is replaced whole, with no
// temporary file left beside it.
TEST(RunTextfile, TheFileIsReadableByAllAndReplacedWhole)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("plinth-stock.prom"));
    {
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("# an older file, private\nplinth_run_last_success_timestamp_seconds 1500\n");
        old.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    const Umask serviceUmask(077);
    writeRunTextfile(path, runEndingAt(1600, RunResult::Failed));
    struct stat status { };
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0644u);
    const std::string text = readFile(path);
    EXPECT_EQ(text.find("older"), std::string::npos) << text;
    EXPECT_EQ(sampleValue(text, kLastSuccess), 1500);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
        QStringList { QStringLiteral("plinth-stock.prom") });
}

TEST(RunTextfile, AFileThatCannotBeWrittenSaysWhy)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("missing/plinth-stock.prom"));
    try {
        writeRunTextfile(path, runEndingAt(1000, RunResult::Written));
        FAIL() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(
            std::string(error.what()).rfind("Cannot write the metrics file " + path.toStdString() + ": ", 0),
            0u)
            << error.what();
    }
}

TEST(RunTextfile, TheLastSuccessIsReadFromItsOwnSampleOnly)
{
    struct Case {
        const char* text;
        double lastSuccess;
    };
    const Case cases[] = {
        { "", 0 },
        { "# HELP plinth_run_last_success_timestamp_seconds 99\n", 0 },
        { "plinth_run_last_success_timestamp_seconds 1765791723.5\n", 1765791723.5 },
        { "x 1\nplinth_run_last_success_timestamp_seconds{config=\"a b\"} 12\n", 12 },
        { "plinth_run_last_success_timestamp_seconds_other 5\n", 0 },
        { "plinth_run_last_success_timestamp_seconds{config=\"x\"} garbage\n", 0 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(lastSuccessIn(c.text), c.lastSuccess) << c.text;
}
