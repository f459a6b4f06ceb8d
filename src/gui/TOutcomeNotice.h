#pragma once

#include <QDialog>
#include <QStringList>

class QLabel;
class QPlainTextEdit;
class QPushButton;

// The notice a table update leaves when records did not reach the table: the summary, where the
// whole list is, and on "Show failures" the failed records with the server's errors, each whole
// (long ones wrap; the notice can be made larger). Not modal: the program goes on.
class TOutcomeNotice final : public QDialog {
    Q_OBJECT

public:
    explicit TOutcomeNotice(QWidget* parent = nullptr);

    // `notWritten` may be more than the failures listed; `whereListed` says where all of them are.
    void setOutcome(
        const QString& summary, int notWritten, const QStringList& failures, const QString& whereListed);

    QLabel* summaryLabel() const { return m_summary; }
    QPushButton* showFailuresButton() const { return m_showFailures; }
    QPlainTextEdit* failuresList() const { return m_failures; }

private:
    QLabel* m_summary;
    QPushButton* m_showFailures;
    QPlainTextEdit* m_failures;
};
