#pragma once

#include "app/UserInterface.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <optional>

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

    // A note of what just happened, or a step's progress: no outcome word.
    void setStatus(const QString& text, Tone tone);
    // A window the notice should not cover (the log window, beside the main window too).
    void setNoticeAvoids(QWidget* window) { m_avoided = window; }
    // Where the whole list of a run's failures is: the reject file, else the log file, else the
    // log window (`logDropped`: it no longer holds the earliest lines).
    struct FailureLists {
        QString logFile;
        bool logDropped = false;
    };
    // The outcome of a table update: its word first (stopped, failed, written, nothing to write,
    // nothing sent), always in view, then the summary, which may be cut. A notice beside the main
    // window when records failed. `nothingSent`: the run had records but its configuration sends
    // no statement, and why.
    void showOutcome(
        const RunOutcome& outcome, const FailureLists& lists, const std::optional<QString>& nothingSent = {});
    // A refusal stands beside the progress until it is taken away.
    void showRefusal(const QString& text);
    void hideRefusal();

    // The outcome's word; hidden for a status without one.
    QLabel* outcomeWord() const { return m_outcomeWord; }
    // The status, or the outcome's summary (whole; the screen may cut it at its end).
    QLabel* statusText() const { return m_statusText; }
    QLabel* refusalText() const { return m_refusalText; }
    QPushButton* stopButton() const { return m_stopButton; }
    TOutcomeNotice* notice() const { return m_notice; }

private:
    void setTone(Tone tone);
    void placeNotice();
    static QString whereFailuresAre(const RunOutcome& outcome, const FailureLists& lists);

    QMainWindow& m_window;
    QPointer<QWidget> m_avoided;
    QLabel* m_outcomeWord;
    QLabel* m_statusText;
    QLabel* m_refusalText;
    QPushButton* m_stopButton;
    TOutcomeNotice* m_notice;
};
