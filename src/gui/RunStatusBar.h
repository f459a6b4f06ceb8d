#pragma once

#include "app/UserInterface.h"

#include <QObject>
#include <QString>

class QLabel;
class QMainWindow;
class QPushButton;
class TOutcomeNotice;

// What the main window says in its status bar, and the notice it leaves beside itself: a long
// step's progress with Stop, what the last step did, how the last table update ended, and a
// refusal of the window's own. The window decides when; this decides how it looks.
class RunStatusBar final : public QObject {
    Q_OBJECT

public:
    enum class Tone { Plain, Busy, Good, Warning, Bad };

    explicit RunStatusBar(QMainWindow& window);

    void setStatus(const QString& text, Tone tone);
    // Where the whole list of a run's failures is: the reject file, else the log file, else the
    // log window (`logDropped`: it no longer holds the earliest lines).
    struct FailureLists {
        QString logFile;
        bool logDropped = false;
    };
    // The outcome of a table update; a notice when records failed.
    void showOutcome(const RunOutcome& outcome, const FailureLists& lists);
    // A refusal stands beside the progress until it is taken away.
    void showRefusal(const QString& text);
    void hideRefusal();

    QLabel* statusText() const { return m_statusText; }
    QLabel* refusalText() const { return m_refusalText; }
    QPushButton* stopButton() const { return m_stopButton; }
    TOutcomeNotice* notice() const { return m_notice; }

private:
    static QString whereFailuresAre(const RunOutcome& outcome, const FailureLists& lists);

    QLabel* m_statusText;
    QLabel* m_refusalText;
    QPushButton* m_stopButton;
    TOutcomeNotice* m_notice;
};
