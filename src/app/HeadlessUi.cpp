#include "app/HeadlessUi.h"

#include "app/LogFile.h"
#include "text/Cp1255.h"
#include "text/LogLines.h"

#include <sys/stat.h>

void writeLine(std::FILE* stream, const std::string& prefix, const std::string& bytes)
{
    const std::string line = logStreamText(prefix, bytes);
    std::fwrite(line.data(), 1, line.size(), stream);
    std::fflush(stream);
}

void writeJournalLine(
    std::FILE* stream, Priority priority, const std::string& prefix, const std::string& bytes)
{
    const std::string line = withPriority(logStreamText(prefix, bytes), priority);
    std::fwrite(line.data(), 1, line.size(), stream);
    std::fflush(stream);
}

bool streamsShareAFile(std::FILE* one, std::FILE* other)
{
    struct stat first { };
    struct stat second { };
    return ::fstat(::fileno(one), &first) == 0 && ::fstat(::fileno(other), &second) == 0
        && first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

HeadlessUi::HeadlessUi(std::FILE* log, std::FILE* messages)
    : m_log(log)
    , m_messages(messages)
    , m_oneFile(streamsShareAFile(log, messages))
{
}

void HeadlessUi::showMessage(const std::string& text)
{
    ++boxesShown;
    clearProgress();
    writeMessage(Priority::Error, "Plinth: ", text);
    if (m_logFile) {
        m_logFile->write("Plinth: " + text);
        if (!m_inRun)
            flushLogFile();
    }
}

void HeadlessUi::flushLogFile()
{
    if (!m_logFile)
        return;
    m_logFile->flush();
    // Told once: a full disk would otherwise fill standard error with one line per log line.
    if (const std::optional<std::string> failure = m_logFile->takeFailure()) {
        ++logFileFailures;
        clearProgress();
        writeMessage(Priority::Error, "Plinth: ", *failure);
    }
}

void HeadlessUi::showError(const std::string& text)
{
    ++errorsShown;
    showMessage(text);
}

void HeadlessUi::appendLogEntry(const std::string& line, LogKind kind)
{
    if (m_logFile) {
        m_logFile->write(line);
        if (!m_inRun)
            flushLogFile();
    }
    if (kind == LogKind::Notice)
        m_summaryNow = true;
    const bool trouble
        = kind == LogKind::FailedStatement || kind == LogKind::Failure || kind == LogKind::Warning;
    bool shown = false;
    switch (m_output) {
    case LogOutput::Everything:
        shown = true;
        break;
    case LogOutput::Failures:
        shown = trouble || kind == LogKind::Summary || kind == LogKind::Notice;
        break;
    case LogOutput::Summary:
        shown = kind == LogKind::Summary;
        break;
    case LogOutput::Journal:
        // The summary comes on the message stream (showOutcome), at its rhythm.
        shown = trouble || kind == LogKind::Notice;
        if (trouble && m_journalLines >= kJournalLinesPerRun) {
            ++m_heldLines;
            shown = false;
        } else if (trouble) {
            ++m_journalLines;
        }
        break;
    }
    // The summary follows on the message stream (showOutcome); in one file once is enough.
    if (!shown || (kind == LogKind::Summary && m_oneFile))
        return;
    clearProgress();
    if (m_logJournal) {
        const Priority priority = kind == LogKind::Warning ? Priority::Warning
            : kind == LogKind::Notice                      ? Priority::Notice
                                                           : Priority::Info;
        const std::string record = withPriority(logRecordText({}, line), priority);
        std::fwrite(record.data(), 1, record.size(), m_log);
        std::fflush(m_log);
    } else {
        writeLine(m_log, {}, line);
    }
}

void HeadlessUi::setServiceSummaryRhythm(std::chrono::steady_clock::duration interval, SteadyClock clock)
{
    m_summaryInterval = interval;
    m_clock = std::move(clock);
}

void HeadlessUi::showOutcome(const RunOutcome& outcome)
{
    flushLogFile();
    clearProgress();
    if (outcome.serviceUpload && m_summaryInterval && !outcome.stopped && m_lastSummaryAt) {
        const bool now = m_summaryNow || outcome.connectionLost || outcome.notWritten > m_shownNotWritten
            || m_clock() - *m_lastSummaryAt >= *m_summaryInterval;
        if (!now) {
            m_heldSummary = outcome;
            return;
        }
    }
    writeOutcome(outcome);
}

void HeadlessUi::flushServiceSummary(bool force)
{
    if (!m_heldSummary || !m_summaryInterval)
        return;
    if (force || m_summaryNow || m_clock() - *m_lastSummaryAt >= *m_summaryInterval)
        writeOutcome(*m_heldSummary);
}

void HeadlessUi::writeOutcome(const RunOutcome& outcome)
{
    tellHeldLines();
    const Priority priority = outcome.notWritten > 0 ? Priority::Error
        : outcome.stopped || outcome.noRecords       ? Priority::Warning
                                                     : Priority::Info;
    writeMessage(priority, {}, outcome.summary);
    m_heldSummary.reset();
    if (m_summaryInterval)
        m_lastSummaryAt = m_clock();
    m_shownNotWritten = outcome.notWritten;
    m_summaryNow = false;
    m_journalLines = 0;
}

void HeadlessUi::tellHeldLines()
{
    if (m_heldLines == 0)
        return;
    std::string text = std::to_string(m_heldLines) + " more warning and failure lines are in the log file";
    if (m_logFile)
        text += " " + cp1255::encode(m_logFile->path());
    m_heldLines = 0;
    writeMessage(Priority::Warning, "Plinth: ", text);
}

void HeadlessUi::showRejected(const std::string& text)
{
    clearProgress();
    const std::string written = m_journal ? withPriority(text, Priority::Warning) : text;
    std::fwrite(written.data(), 1, written.size(), m_messages);
    std::fflush(m_messages);
}

void HeadlessUi::writeMessage(Priority priority, const std::string& prefix, const std::string& bytes)
{
    if (m_journal)
        writeJournalLine(m_messages, priority, prefix, bytes);
    else
        writeLine(m_messages, prefix, bytes);
}

void HeadlessUi::showProgress(const RunProgress& progress)
{
    if (!m_progressShown)
        return;
    // Carriage return, the line, and an erase to its end: the next one takes its place.
    const std::string line = "\r" + progressText(progress) + "\033[K";
    std::fwrite(line.data(), 1, line.size(), m_messages);
    std::fflush(m_messages);
    m_progressStanding = true;
}

void HeadlessUi::runEnded(RunProgress::Kind)
{
    m_inRun = false;
    clearProgress();
    flushLogFile();
}

void HeadlessUi::clearProgress()
{
    if (!m_progressStanding)
        return;
    m_progressStanding = false;
    std::fputs("\r\033[K", m_messages);
    std::fflush(m_messages);
}
