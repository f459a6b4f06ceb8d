#pragma once

#include "check/CheckRun.h"

#include <QWidget>

class DbConnection;
class QLabel;
class QPushButton;
class QTreeWidget;

// The findings of a configuration check, one row each with its line number, for a person who
// writes the file. "Check again" runs the check once more on the same file; Close or Esc closes.
class TCheckWin final : public QWidget {
    Q_OBJECT

public:
    explicit TCheckWin(QWidget* parent = nullptr);

    // Checks the configuration file; the report is read from reportFile when it is not empty,
    // else from TXTFILE. With a connection the table is checked too.
    void check(const QString& iniFileName, const QString& reportFile, DbConnection* connection);

    const std::vector<Finding>& findings() const { return m_findings; }
    QTreeWidget* list() const { return m_list; }
    QLabel* summary() const { return m_summary; }
    QPushButton* closeButton() const { return m_close; }

protected:
    // Esc closes the window (while a step runs the main window's Esc stops the step first).
    void keyPressEvent(QKeyEvent* event) override;

Q_SIGNALS:
    // "Check again": the owner calls check() with what it holds now.
    void checkAgainRequested();

private:
    QTreeWidget* m_list = nullptr;
    QLabel* m_summary = nullptr;
    QPushButton* m_again = nullptr;
    QPushButton* m_close = nullptr;
    std::vector<Finding> m_findings;
};
