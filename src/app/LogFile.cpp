#include "app/LogFile.h"

#include "app/StateDirectory.h"

#include "text/LogLines.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <stdexcept>
#include <unistd.h>
#include <vector>

namespace {

// Lines wait in memory up to this much before they are handed to the system.
constexpr size_t kBufferBytes = 64 * 1024;

// A log file's name as (the name of the run's first file, the file's number): run.3.log as
// (run.log, 3), run.log as (run.log, 1).
std::pair<QString, int> writtenOrder(const QString& name)
{
    static const QRegularExpression numbered(QStringLiteral("^(.*)\\.([0-9]+)(\\.log)?$"));
    const QRegularExpressionMatch match = numbered.match(name);
    if (!match.hasMatch())
        return { name, 1 };
    return { match.captured(1) + match.captured(3), match.captured(2).toInt() };
}

} // namespace

long long parseLogLimit(const QString& text)
{
    static const QRegularExpression form(
        QStringLiteral("^([0-9]{1,12})([KMG]?)$"), QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch())
        return 0;
    const long long number = match.captured(1).toLongLong();
    const QChar unit = match.captured(2).isEmpty() ? QChar() : match.captured(2).at(0).toUpper();
    const int shift = unit == u'K' ? 10 : unit == u'M' ? 20 : unit == u'G' ? 30 : 0;
    if (number > (1LL << (62 - shift)))
        return 0;
    return number << shift;
}

LogFile::LogFile(const QString& path, LogSpace space, Family family)
    : m_first(path)
    , m_space(space)
    , m_family(family)
{
    open(path);
    // A file that has had its share already (a named file from earlier runs) goes on in a new
    // one at once.
    if (m_size >= m_space.fileBytes())
        continueInNewFile();
    else
        makeRoom();
}

LogFile::~LogFile()
{
    flush();
}

void LogFile::open(const QString& path)
{
    auto file = std::make_unique<AppendOnlyFile>(path, "the log file");
    file->restrictToOwner();
    m_size = file->size();
    m_file = std::move(file);
    m_path = path;
}

QString LogFile::pieceName(int piece) const
{
    // run.log, run.2.log, run.3.log; a name without ".log" gets the number at its end.
    const bool log = m_first.endsWith(QStringLiteral(".log"));
    const QString stem = log ? m_first.chopped(4) : m_first;
    return stem + u'.' + QString::number(piece) + (log ? QStringLiteral(".log") : QString());
}

QString LogFile::location() const
{
    if (m_piece == 1)
        return m_path;
    const bool log = m_first.endsWith(QStringLiteral(".log"));
    return (log ? m_first.chopped(4) : m_first) + u'*' + (log ? QStringLiteral(".log") : QString());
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
    m_buffer += text;
    m_size += static_cast<long long>(text.size());
    if (m_size >= m_space.fileBytes())
        continueInNewFile();
    else if (m_buffer.size() >= kBufferBytes)
        flush();
}

void LogFile::flush()
{
    if (m_buffer.empty())
        return;
    try {
        m_file->append(m_buffer);
    } catch (const std::runtime_error& error) {
        // The lines are lost; the file ends on the last line it took.
        m_size -= static_cast<long long>(m_buffer.size());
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

void LogFile::continueInNewFile()
{
    flush();
    // A number a file of an earlier run already has is passed over: that file is not appended to.
    QString next;
    do
        next = pieceName(++m_piece);
    while (QFileInfo::exists(next));
    try {
        open(next);
    } catch (const std::runtime_error& error) {
        // The log goes on in the file it has.
        --m_piece;
        if (!m_failure)
            m_failure = error.what();
        return;
    }
    makeRoom();
}

void LogFile::makeRoom()
{
    const QFileInfo current(m_path);
    QDir dir = current.absoluteDir();
    QStringList names;
    if (m_family == Family::Runs) {
        names = dir.entryList({ QStringLiteral("plinth-*.log") }, QDir::Files);
    } else {
        const QString first = QFileInfo(m_first).fileName();
        const bool log = first.endsWith(QStringLiteral(".log"));
        const QRegularExpression piece(QLatin1Char('^')
            + QRegularExpression::escape(log ? first.chopped(4) : first) + QStringLiteral("\\.[0-9]+")
            + (log ? QStringLiteral("\\.log") : QString()) + QLatin1Char('$'));
        for (const QString& name : dir.entryList(QDir::Files))
            if (name == first || piece.match(name).hasMatch())
                names << name;
    }
    std::vector<QFileInfo> others;
    long long used = 0;
    for (const QString& name : names) {
        const QFileInfo file(dir.filePath(name));
        if (file.fileName() == current.fileName())
            continue;
        others.push_back(file);
        used += file.size();
    }
    // Oldest first: runs' names begin with their time, and a run's files follow its first by number.
    std::sort(others.begin(), others.end(), [](const QFileInfo& a, const QFileInfo& b) {
        return writtenOrder(a.fileName()) < writtenOrder(b.fileName());
    });
    const long long room = std::max(m_space.fileBytes(), m_size);
    size_t at = 0;
    while (at < others.size()
        && (static_cast<long long>(others.size() - at) + 1 > m_space.files || used + room > m_space.bytes)) {
        used -= others[at].size();
        dir.remove(others[at].fileName());
        ++at;
    }
}

QString LogFile::newRunPath()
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
    const QString name = QStringLiteral("plinth-%1-%2.log")
                             .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")))
                             .arg(::getpid());
    return dir.filePath(name);
}
