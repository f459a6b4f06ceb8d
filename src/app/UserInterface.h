#pragma once

#include "text/LogLines.h"
#include "text/RunProgress.h"

#include <QString>
#include <string>
#include <vector>

// The edit fields the workflow reads and writes: INI File, TXT File and DB Name of the
// main window, and the three fields of the login window.
enum class Field { IniFileName, TxtFile, DbName, Hostname, Username, Password };

// How a table update ended, for the person who ran it.
struct RunOutcome {
    std::string summary; // the SUMMARY log line
    int notWritten = 0;
    // The records the run walked, and those of them for which no statement was sent.
    int records = 0;
    int sentNothing = 0;
    bool stopped = false;
    // A run of its own that found no record to write: as suspect as a stopped one.
    bool noRecords = false;
    // One of the serial service's uploads rather than a run of its own.
    bool serviceUpload = false;
    // The connection was lost during this upload.
    bool connectionLost = false;
    // The first failures, one line each: record, key, the server's error.
    std::vector<std::string> failures;
    // Where every record not written went, with its statements: the reject file; empty when
    // SETUP names none (the log has them then).
    QString rejectFile;
    static constexpr size_t kListedFailures = 1000;
};

// Everything through which the workflow reaches the person. The main window implements it
// with widgets, the headless front end with standard output and error, tests with a recorder.
// Texts in std::string are code page 1255 bytes.
class UserInterface {
public:
    virtual ~UserInterface() = default;

    // A modal message box captioned "Plinth" with an OK button.
    virtual void showMessage(const std::string& text) = 0;
    // The application's error box; the text already ends with its full stop.
    virtual void showError(const std::string& text) = 0;
    // The error box of a report that could not be opened or read: `text` as showError takes it
    // ("File not found."), `path` the file as it was named. Without windows the text alone, as
    // scripts read it; a window names the file too.
    virtual void showReportFileError(const std::string& text, const std::string& /*path*/)
    {
        showError(text);
    }
    // The login window, modally; returns when it is closed, whichever button closed it.
    virtual void showLoginModal() = 0;

    void appendLog(const std::string& line) { appendLogEntry(line, LogKind::Plain); }
    virtual void appendLogEntry(const std::string& line, LogKind kind) = 0;
    virtual bool isLogVisible() const = 0;
    // Makes the log window visible and brings it to the front without blocking.
    virtual void showLog() = 0;
    virtual void setLogVisible(bool visible) = 0;

    virtual QString fieldText(Field field) const = 0;
    virtual void setFieldText(Field field, const QString& text) = 0;

    // EXIT: closes the main window, which ends the program.
    virtual void closeMainWindow() = 0;

    // How the last table update ended: a status line or a stream shows it.
    virtual void showOutcome(const RunOutcome& /*outcome*/) { }
    // A short note of what just happened ("Read 1,000 records"), for a status line.
    virtual void showStatus(const std::string& /*text*/) { }
    // Step 1 loaded a configuration (after its status): a window may check it and warn.
    virtual void configurationLoaded() { }
    // A record that did not reach the table, as its replayable statements, when no reject file
    // is named; a front end without windows writes it to standard error.
    virtual void showRejected(const std::string& /*text*/) { }
    // The same text when the reject file cannot take it: it must still go somewhere (standard
    // error), since the record is in no table and in no file.
    virtual void showUnkeptRecord(const std::string& text) { showRejected(text); }

    // False when no screen shows the records (a service without windows): those whose outcome
    // is final may then be released, so that a service that runs for months stays small.
    virtual bool showsRecords() const { return true; }

    // The grid's shape, cells or selected row changed; a view refreshes.
    virtual void gridChanged() { }
    // Called often during a long run: paint what is pending, hand the program no input but a
    // request to stop.
    virtual void keepPainted() { }

    // A long step (reading a report, writing the table) starts and ends: a window disables what
    // must wait and offers a way to stop. Between them, its progress now and then.
    virtual void runStarted(RunProgress::Kind /*kind*/) { }
    virtual void showProgress(const RunProgress& /*progress*/) { }
    virtual void runEnded(RunProgress::Kind /*kind*/) { }
    // Asked between two records of a long step: true ends the step there.
    virtual bool stopRequested() { return false; }
    // A descriptor that becomes readable when the program is asked to stop, for a wait that must
    // end at once (connecting to a server); -1 for none.
    virtual int stopDescriptor() const { return -1; }
};
