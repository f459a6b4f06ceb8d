#pragma once

#include <QDialog>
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
    void appendLine(std::string_view line);
    // Paints the memo now, its newest lines included, without running the event loop.
    void repaintNow();

    QPlainTextEdit* memo() const { return m_memo; }
    QPushButton* closeButton() const { return m_closeButton; }

private:
    QPlainTextEdit* m_memo;
    QPushButton* m_closeButton;
};
