#pragma once

#include <QString>
#include <string>

// The edit fields the workflow reads and writes: INI File, TXT File and DB Name of the
// main window, and the three fields of the login window.
enum class Field { IniFileName, TxtFile, DbName, Hostname, Username, Password };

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
    // The login window, modally; returns when it is closed, whichever button closed it.
    virtual void showLoginModal() = 0;

    virtual void appendLog(const std::string& line) = 0;
    virtual bool isLogVisible() const = 0;
    // Makes the log window visible and brings it to the front without blocking.
    virtual void showLog() = 0;
    virtual void setLogVisible(bool visible) = 0;

    virtual QString fieldText(Field field) const = 0;
    virtual void setFieldText(Field field, const QString& text) = 0;

    // EXIT: closes the main window, which ends the program.
    virtual void closeMainWindow() = 0;

    // How the last table update ended, in one line: a status line or a stream shows it.
    virtual void showSummary(const std::string& /*line*/) { }
    // A record that did not reach the table, as its replayable statements, when no reject file
    // is named; a front end without windows writes it to standard error.
    virtual void showRejected(const std::string& /*text*/) { }

    // False when no screen shows the records (a service without windows): those whose outcome
    // is final may then be released, so that a service that runs for months stays small.
    virtual bool showsRecords() const { return true; }

    // The grid's shape, cells or selected row changed; a view refreshes.
    virtual void gridChanged() { }
    // Called often during a long run: paint what is pending, hand no input to the program.
    virtual void keepPainted() { }
};
