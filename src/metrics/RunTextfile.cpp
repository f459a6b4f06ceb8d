#include "metrics/RunTextfile.h"

#include "metrics/ExpositionText.h"

#include <QFile>
#include <QSaveFile>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <sys/stat.h>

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
    double lastSuccess = 0;
    if (QFile previous(path); previous.open(QIODevice::ReadOnly))
        lastSuccess = lastSuccessIn(previous.readAll().toStdString());
    const std::string text = runMetricsText(run, lastSuccess);

    QSaveFile file(path);
    const auto fail = [&](const QString& reason) {
        throw std::runtime_error("Cannot write the metrics file " + QFile::encodeName(path).toStdString()
            + ": " + reason.toLocal8Bit().toStdString());
    };
    if (!file.open(QIODevice::WriteOnly))
        fail(file.errorString());
    // The collector runs as a user of its own; a unit's umask of 077 must not hide the file from it.
    if (::fchmod(file.handle(), 0644) != 0)
        fail(QString::fromLocal8Bit(std::strerror(errno)));
    if (file.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size()))
        fail(file.errorString());
    if (!file.commit())
        fail(file.errorString());
}
