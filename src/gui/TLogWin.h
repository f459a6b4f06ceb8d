#pragma once

#include "gui/LogTailModel.h"
#include "text/LogLines.h"

#include <QDialog>
#include <QString>
#include <QStringList>
#include <string_view>
#include <vector>

class QLineEdit;
class QListView;
class QPushButton;

// The log: every line the steps write, the newest of them in a list (the log file keeps every
// line); once lines have gone from its top, its first row says where they are. Created hidden;
// LOG shows it modally, a table update shows it beside the main window while it runs. Failed
// statements and the server's errors stand out; Ctrl+F finds text; Ctrl+C copies the selected
// lines; a note typed below the list becomes a log line of its own.
class TLogWin final : public QDialog {
    Q_OBJECT

public:
    static constexpr int kDefaultLines = 100000;

    explicit TLogWin(QWidget* parent = nullptr);

    // How many log lines the window keeps (at least 100), and the file that has the others; an
    // empty name when there is none.
    void setTail(int lines, const QString& logFileName);
    // The log file's name changed (the log went on in a new file).
    void setLogFileName(const QString& logFileName) { m_model.setLogFileName(logFileName); }

    // Appends one entry of code page 1255 text; a statement's CR LF breaks make lines of it.
    // Lines are collected and go into the list together, which is far cheaper than one by one
    // when a table update writes thousands of them.
    void appendLine(std::string_view line, LogKind kind = LogKind::Plain);
    // Puts the collected lines into the list.
    void flush();
    // Paints the list now, its newest lines included, without running the event loop.
    void repaintNow();

    // The lines the window shows, top to bottom.
    QStringList lines();
    // Lines have gone from the top of the list (the log file, when there is one, has them).
    bool hasDroppedLines();
    QListView* view() const { return m_view; }
    QPushButton* closeButton() const { return m_closeButton; }
    QLineEdit* findField() const { return m_find; }
    QLineEdit* noteField() const { return m_note; }

    // Selects the next line holding `text` after the current one, from the top again after the
    // last; false when no line holds it.
    bool findNext(const QString& text);
    // The selected lines, one per line, for the clipboard.
    QString selectedText() const;

Q_SIGNALS:
    // The person typed a note and pressed Enter.
    void noteEntered(const QString& text);

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool isAtEnd() const;

    LogTailModel m_model;
    QListView* m_view;
    QLineEdit* m_find;
    QLineEdit* m_note;
    QPushButton* m_closeButton;
    std::vector<LogTailModel::Line> m_pending;
    bool m_flushPosted = false;
};
