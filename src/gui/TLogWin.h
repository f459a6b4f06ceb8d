#pragma once

#include "text/LogLines.h"

#include <QDialog>
#include <QString>
#include <string_view>
#include <vector>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// The log: every line the steps write, the newest of them in a memo. The memo keeps a bounded
// tail (the log file keeps every line); once lines have gone from its top, its first line says
// where they are. Created hidden; LOG shows it modally, a table update shows it beside the main
// window while it runs. Failed statements and the server's errors stand out; Ctrl+F finds text;
// a note typed below the memo becomes a log line of its own.
class TLogWin final : public QDialog {
    Q_OBJECT

public:
    static constexpr int kDefaultLines = 100000;

    explicit TLogWin(QWidget* parent = nullptr);

    // How many log lines the memo keeps (at least 100), and the file that has the others; an
    // empty name when there is none.
    void setTail(int lines, const QString& logFileName);

    // Appends one line of code page 1255 text; a statement's CR LF breaks become lines.
    // Lines are collected and go into the memo together, which is far cheaper than one by one
    // when a table update writes thousands of them.
    void appendLine(std::string_view line, LogKind kind = LogKind::Plain);
    // Puts the collected lines into the memo.
    void flush();
    // Paints the memo now, its newest lines included, without running the event loop.
    void repaintNow();

    // The memo with the newest lines appended so far.
    QPlainTextEdit* memo();
    QPushButton* closeButton() const { return m_closeButton; }
    QLineEdit* findField() const { return m_find; }
    QLineEdit* noteField() const { return m_note; }

    // Selects the next line holding `text` after the cursor, from the top again after the last;
    // false when no line holds it.
    bool findNext(const QString& text);

Q_SIGNALS:
    // The person typed a note and pressed Enter.
    void noteEntered(const QString& text);

protected:
    void showEvent(QShowEvent* event) override;

private:
    // Keeps the newest line in view while the view is at the end.
    void followEnd(bool wasAtEnd);
    bool isAtEnd() const;
    // The first line, once older lines have gone, says where they are.
    void markTrimmedTop();

    QPlainTextEdit* m_memo;
    QLineEdit* m_find;
    QLineEdit* m_note;
    QPushButton* m_closeButton;
    struct PendingLine {
        QString text;
        LogKind kind;
    };
    std::vector<PendingLine> m_pending;
    bool m_flushPosted = false;
    int m_tailLines = kDefaultLines;
    QString m_logFileName;
    bool m_trimmed = false;
};
