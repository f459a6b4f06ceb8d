#pragma once

#include <QDialog>
#include <QStringList>
#include <string_view>

class QPlainTextEdit;
class QPushButton;

// The log: one memo to which every step appends its lines. Created hidden; LOG shows it
// modally, a table update shows it beside the main window while it runs.
class TLogWin final : public QDialog {
    Q_OBJECT

public:
    explicit TLogWin(QWidget* parent = nullptr);

    // Appends one line of code page 1255 text; a statement's CR LF breaks become lines.
    // Lines are collected and go into the memo together, which is far cheaper than one by one
    // when a table update writes thousands of them.
    void appendLine(std::string_view line);
    // Puts the collected lines into the memo.
    void flush();
    // Paints the memo now, its newest lines included, without running the event loop.
    void repaintNow();

    // The memo with every line appended so far.
    QPlainTextEdit* memo();
    QPushButton* closeButton() const { return m_closeButton; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QPlainTextEdit* m_memo;
    QStringList m_pending;
    bool m_flushPosted = false;
    QPushButton* m_closeButton;
};
