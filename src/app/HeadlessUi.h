#pragma once

#include "app/JournalStream.h"
#include "app/UserInterface.h"
#include "text/Pacer.h"

#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>

class LogFile;

// One entry of model text (code page 1255) as UTF-8 lines: broken where the log window breaks
// them (at CR LF), every line after the first indented; a lone CR or LF, which would start a
// line on a stream or overwrite one on a terminal, is a blank.
void writeLine(std::FILE* stream, const std::string& prefix, const std::string& bytes);

// The same on a stream the journal reads: every line with the priority's "<N>" before it.
void writeJournalLine(
    std::FILE* stream, Priority priority, const std::string& prefix, const std::string& bytes);

// True when the two streams write into one file (the same device and inode): a terminal, a
// file or pipe given to both, the journal's stream.
bool streamsShareAFile(std::FILE* one, std::FILE* other);

// Which log lines go to standard output.
enum class LogOutput {
    Everything,
    Failures, // failed statements, the server's errors and the summary
    Summary, // the summary only
    // For the journal when a log file keeps every line: the warnings and failures (the first
    // kJournalLinesPerRun of a run, then how many more the log file has), notices and the summary.
    Journal,
};

// The workflow's person without windows: log lines on one stream, every box as "Plinth: text"
// on another.
class HeadlessUi final : public UserInterface {
public:
    HeadlessUi(std::FILE* log, std::FILE* messages);

    int boxesShown = 0;
    int errorsShown = 0;
    // The log file could not be written (said once on the message stream).
    int logFileFailures = 0;
    bool exitRequested = false;

    void setLogOutput(LogOutput output) { m_output = output; }
    // Every log line also goes to this file, whatever reaches the stream.
    void setLogFile(LogFile* file) { m_logFile = file; }
    // Asked between records of a long step; a stop signal answers it.
    void setStopCheck(std::function<bool()> check) { m_stopCheck = std::move(check); }
    // Watched while connecting, so that a stop signal cuts an attempt short.
    void setStopDescriptor(int fd) { m_stopDescriptor = fd; }
    // Progress as one line rewritten in place on the message stream; only for a terminal.
    void setProgressShown(bool shown) { m_progressShown = shown; }
    // The message stream is the journal: messages, summaries and rejected records carry their
    // priority.
    void setJournal(bool journal) { m_journal = journal; }
    // The log stream is the journal: each log entry is one line (its lines joined by blanks), so
    // that it is one record of the journal, with the info priority.
    void setLogJournal(bool journal) { m_logJournal = journal; }
    // Hands the log file's lines to the system and tells of its first failure.
    void flushLogFile();

    // The serial service's summary on the message stream at a rhythm rather than after every
    // upload: the first, then at most one an interval (the clock's), at once after a failure,
    // a lost connection or a reconnection, and at the stop (flushServiceSummary).
    void setServiceSummaryRhythm(std::chrono::steady_clock::duration interval, SteadyClock clock);
    // Writes a summary held back by the rhythm: when its interval has passed, or with force.
    void flushServiceSummary(bool force);
    static constexpr int kJournalLinesPerRun = 20;

    // Nobody is there to press OK: the text goes to standard error and the box counts as
    // closed with OK.
    void showMessage(const std::string& text) override;
    void showError(const std::string& text) override;
    // Counts as closed with Cancel: the fields keep what they held.
    void showLoginModal() override { }

    void appendLogEntry(const std::string& line, LogKind kind) override;
    bool isLogVisible() const override { return false; }
    void showLog() override { }
    void setLogVisible(bool) override { }

    QString fieldText(Field field) const override
    {
        const auto found = m_fields.find(field);
        return found == m_fields.end() ? QString() : found->second;
    }
    void setFieldText(Field field, const QString& text) override { m_fields[field] = text; }

    void closeMainWindow() override { exitRequested = true; }
    // Also on standard error, where a script that leaves standard output alone sees it. When
    // both streams are one file (a terminal, the journal) the summary is written there once.
    void showOutcome(const RunOutcome& outcome) override;
    // Without a reject file, rejected records still reach standard error, ready to replay.
    void showRejected(const std::string& text) override;
    // The grid is printed by --preview only, which serves no serial port.
    bool showsRecords() const override { return false; }

    void runStarted(RunProgress::Kind) override { m_inRun = true; }
    void showProgress(const RunProgress& progress) override;
    void runEnded(RunProgress::Kind kind) override;
    bool stopRequested() override { return m_stopCheck && m_stopCheck(); }
    int stopDescriptor() const override { return m_stopDescriptor; }

private:
    // Clears a progress line standing on the terminal before other text is written.
    void clearProgress();

    void writeMessage(Priority priority, const std::string& prefix, const std::string& bytes);
    void writeOutcome(const RunOutcome& outcome);
    // Under LogOutput::Journal: how many lines of the run the journal did not get, said once.
    void tellHeldLines();

    std::FILE* m_log;
    std::FILE* m_messages;
    LogOutput m_output = LogOutput::Everything;
    LogFile* m_logFile = nullptr;
    std::function<bool()> m_stopCheck;
    int m_stopDescriptor = -1;
    bool m_progressShown = false;
    bool m_journal = false;
    bool m_logJournal = false;
    // The two streams are one file: the summary goes on the message stream only.
    bool m_oneFile = false;
    bool m_progressStanding = false;
    // Inside a long step the log file is flushed at its end, not at every line.
    bool m_inRun = false;
    int m_journalLines = 0; // warnings and failures of this run on the journal
    int m_heldLines = 0; // and those past kJournalLinesPerRun, in the log file only
    // The serial service's summary rhythm; no interval: after every upload.
    std::optional<std::chrono::steady_clock::duration> m_summaryInterval;
    SteadyClock m_clock;
    std::optional<std::chrono::steady_clock::time_point> m_lastSummaryAt;
    std::optional<RunOutcome> m_heldSummary;
    int m_shownNotWritten = 0;
    bool m_summaryNow = false; // a reconnection: the next summary is written at once
    std::map<Field, QString> m_fields { { Field::IniFileName, QStringLiteral("QUORVANE.INI") } };
};
