#include "app/LogFile.h"

#include "app/StateDirectory.h"

#include "text/LogLines.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

LogFile::LogFile(const QString& path)
    : m_path(path)
{
    const int fd
        = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd >= 0)
        m_file = ::fdopen(fd, "a");
    if (!m_file) {
        const int error = errno;
        if (fd >= 0)
            ::close(fd);
        throw std::runtime_error("Cannot write the log file " + QFile::encodeName(path).toStdString() + ": "
            + std::strerror(error));
    }
}

LogFile::~LogFile()
{
    std::fclose(m_file);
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
    const std::string text = logStreamText(m_prefix + stamp, entry);
    std::fwrite(text.data(), 1, text.size(), m_file);
}

void LogFile::flush()
{
    std::fflush(m_file);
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
