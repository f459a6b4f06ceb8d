#include "app/LogFile.h"

#include "app/StateDirectory.h"

#include "text/LogLines.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <stdexcept>
#include <unistd.h>

namespace {

// Lines wait in memory up to this much before they are handed to the system.
constexpr size_t kBufferBytes = 64 * 1024;

} // namespace

LogFile::LogFile(const QString& path)
    : m_file(path, "the log file")
{
    m_file.restrictToOwner();
}

LogFile::~LogFile()
{
    flush();
}

void LogFile::write(const std::string& entry)
{
    using namespace std::chrono;
    const auto now = system_clock::now();
    const long long second = duration_cast<seconds>(now.time_since_epoch()).count();
    if (second != m_prefixSecond) {
        m_prefixSecond = second;
        const std::time_t t = static_cast<std::time_t>(second);
        std::tm local {};
        ::localtime_r(&t, &local);
        char text[32];
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
        m_prefix = text;
    }
    const long long millis = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    char stamp[8];
    std::snprintf(stamp, sizeof stamp, ".%03lld ", millis);
    m_buffer += logStreamText(m_prefix + stamp, entry);
    if (m_buffer.size() >= kBufferBytes)
        flush();
}

void LogFile::flush()
{
    if (m_buffer.empty())
        return;
    try {
        m_file.append(m_buffer);
    } catch (const std::runtime_error& error) {
        if (!m_failure)
            m_failure = error.what();
    }
    m_buffer.clear();
}

std::optional<std::string> LogFile::takeFailure()
{
    if (!m_failure || m_failureTaken)
        return std::nullopt;
    m_failureTaken = true;
    return m_failure;
}

QString LogFile::newRunPath(int keep)
{
    // A service's state directory is its own already.
    QString path = serviceStateDirectory();
    if (path.isEmpty()) {
        QString base = qEnvironmentVariable("XDG_STATE_HOME");
        if (base.isEmpty() || !QDir::isAbsolutePath(base))
            base = QDir::homePath() + QStringLiteral("/.local/state");
        path = base + QStringLiteral("/plinth");
    }
    QDir dir(path);
    if (!dir.mkpath(QStringLiteral(".")))
        throw std::runtime_error(
            "Cannot make the log directory " + QFile::encodeName(dir.path()).toStdString());
    // The names sort by time; the newest come last.
    const QStringList runs = dir.entryList({ QStringLiteral("plinth-*.log") }, QDir::Files, QDir::Name);
    for (qsizetype i = 0; i < runs.size() - (keep - 1); ++i)
        dir.remove(runs[i]);
    const QString name = QStringLiteral("plinth-%1-%2.log")
                             .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")))
                             .arg(::getpid());
    return dir.filePath(name);
}
