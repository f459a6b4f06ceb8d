#include "metrics/RunTextfile.h"

#include "metrics/ExpositionText.h"

#include "text/TrustedPath.h"

#include <QFile>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <stdexcept>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char kLastSuccess[] = "plinth_run_last_success_timestamp_seconds";

const char* resultName(RunResult result)
{
    switch (result) {
    case RunResult::Written:
        return "written";
    case RunResult::Failed:
        return "failed";
    case RunResult::Stopped:
        return "stopped";
    case RunResult::Empty:
        return "empty";
    }
    return "failed";
}

} // namespace

std::string runMetricsText(const RunMetrics& run, double lastSuccess)
{
    using Type = ExpositionText::Type;
    ExpositionText text;
    const ExpositionText::Labels config { { "config", run.config } };
    const auto gauge = [&](const char* name, const char* help, double value) {
        text.family(name, Type::Gauge, help);
        text.sample(value, config);
    };
    gauge("plinth_run_records", "Records the last run read from its report.", run.records);
    gauge("plinth_run_records_written", "Records the last run updated or inserted.", run.written);
    gauge("plinth_run_records_failed", "Records the last run could not write.", run.failed);
    gauge("plinth_run_reconnections", "Connections the last run made again after its server went away.",
        run.reconnections);
    gauge("plinth_run_duration_seconds", "How long the last run took.", run.seconds);
    text.family("plinth_run_outcome", Type::Gauge,
        "How the last run ended: 1 for its outcome (written, failed, stopped, empty), 0 for the others.");
    for (const RunResult result :
        { RunResult::Written, RunResult::Failed, RunResult::Stopped, RunResult::Empty })
        text.sample(
            result == run.result ? 1 : 0, { { "config", run.config }, { "outcome", resultName(result) } });
    gauge("plinth_run_end_timestamp_seconds", "When the last run ended, in seconds since the epoch.",
        run.endedAt);
    gauge(kLastSuccess,
        "When the last run that wrote its report ended, in seconds since the epoch; 0 when none is known. An "
        "empty report is no success.",
        run.result == RunResult::Written ? run.endedAt : lastSuccess);
    return text.text();
}

double lastSuccessIn(const std::string& text)
{
    const std::string_view name(kLastSuccess);
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string_view line(text.data() + start, end - start);
        start = end + 1;
        if (!line.starts_with(name) || line.size() == name.size()
            || (line[name.size()] != '{' && line[name.size()] != ' '))
            continue;
        const size_t blank = line.rfind(' ');
        double value = 0;
        const std::string_view number = line.substr(blank + 1);
        if (std::from_chars(number.data(), number.data() + number.size(), value).ec == std::errc())
            return value;
    }
    return 0;
}

void writeRunTextfile(const QString& path, const RunMetrics& run)
{
    const std::string local = QFile::encodeName(path).toStdString();
    const auto fail = [&](const std::string& reason) {
        throw std::runtime_error("Cannot write the metrics file " + local + ": " + reason);
    };
    // Read as it is written: a FIFO there must not hold the run, another user's file not feed it.
    double lastSuccess = 0;
    try {
        const int previous = openOwnFileToRead(local);
        if (previous >= 0) {
            std::string text;
            char buffer[4096];
            ssize_t got = 0;
            while ((got = ::read(previous, buffer, sizeof buffer)) > 0 || (got < 0 && errno == EINTR))
                if (got > 0)
                    text.append(buffer, static_cast<size_t>(got));
            ::close(previous);
            lastSuccess = lastSuccessIn(text);
        }
    } catch (const PathRefused& refused) {
        fail(refused.what());
    }
    const std::string text = runMetricsText(run, lastSuccess);

    const size_t slash = local.find_last_of('/');
    const std::string directoryPath = slash == std::string::npos ? "."
        : slash == 0                                             ? "/"
                                                                 : local.substr(0, slash);
    const std::string name = slash == std::string::npos ? local : local.substr(slash + 1);
    int directory = -1;
    try {
        directory = openTrustedDirectory(directoryPath, false);
    } catch (const PathRefused& refused) {
        fail(refused.what());
    }
    // A temporary file beside it, renamed over it once whole: the collector never reads half a
    // file, and passes over the temporary one (it reads *.prom only).
    std::string temporary;
    int fd = -1;
    std::random_device random;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        char suffix[8];
        std::snprintf(suffix, sizeof suffix, ".%06x", static_cast<unsigned>(random() & 0xFFFFFF));
        temporary = name + suffix;
        fd = ::openat(
            directory, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        const int error = errno;
        ::close(directory);
        fail(std::strerror(error));
    }
    int error = 0;
    // The collector runs as a user of its own; a unit's umask of 077 must not hide the file from it.
    if (::fchmod(fd, 0644) != 0)
        error = errno;
    for (size_t done = 0; error == 0 && done < text.size();) {
        const ssize_t put = ::write(fd, text.data() + done, text.size() - done);
        if (put < 0 && errno != EINTR)
            error = errno;
        else if (put > 0)
            done += static_cast<size_t>(put);
    }
    if (error == 0 && ::fsync(fd) != 0)
        error = errno;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error == 0 && ::renameat(directory, temporary.c_str(), directory, name.c_str()) != 0)
        error = errno;
    if (error != 0)
        ::unlinkat(directory, temporary.c_str(), 0);
    ::close(directory);
    if (error != 0)
        fail(std::strerror(error));
}
