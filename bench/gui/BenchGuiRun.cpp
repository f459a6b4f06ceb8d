// The main window's step 4 over a large report, the log window open, run several times in one
// start of the program: the peak memory after each run, and how long LOG takes to open after.
// With --stop-after, each run is ended by Stop, pressed as an operator presses it once the status
// bar says that many records are written, and the time from the press until the step has ended
// and the window is idle again is printed.
//   plinth_bench_gui_run INI [runs] [--stop-after=RECORDS [--press-delay=MS]]
//   (offscreen platform or a display; see run.sh)
#include "app/LogFile.h"
#include "controls/MessageBox.h"
#include "controls/TDBLabelNEdit.h"
#include "gui/TLogWin.h"
#include "gui/TMainForm.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QPushButton>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <thread>

namespace {

double peakMegabytes()
{
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

double currentMegabytes()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * 4096.0 / (1024 * 1024);
}

// Presses Stop as an operator does, with a mouse press and release on the button that wait in the
// window system's queue until the step next lets the window take input. The step paints its
// progress every 200 ms; the press comes `delay` after the status bar first says `after` records
// are written, from a thread of its own, so that the moments of several runs fall across that
// period as a person's would. The times are from the press: until the window took it (Stop
// disabled), until the step ended (Stop hidden), and, set by the caller, until the window is idle.
class StopPresser final : public QObject {
public:
    StopPresser(TMainForm& form, int after, int delayMs, const QElapsedTimer& clock)
        : m_form(form)
        , m_after(after)
        , m_delayMs(delayMs)
        , m_clock(clock)
    {
        qApp->installEventFilter(this);
    }
    ~StopPresser() override
    {
        if (m_presser.joinable())
            m_presser.join();
    }

    // Before each run.
    void arm()
    {
        if (m_presser.joinable())
            m_presser.join();
        m_armed = true;
        m_pressed = -1;
        m_noticed = m_ended = -1;
        m_seenRecords = 0;
    }
    bool pressed() const { return m_pressed >= 0; }
    int seenRecords() const { return m_seenRecords; }
    double secondsTo(qint64 at) const { return at < 0 || m_pressed < 0 ? -1 : (at - m_pressed) / 1e9; }
    double noticed() const { return secondsTo(m_noticed); }
    double ended() const { return secondsTo(m_ended); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        QPushButton* stop = m_form.stopButton();
        if (m_armed && watched == m_form.statusText() && event->type() == QEvent::Paint) {
            const int written = recordsWritten(m_form.statusText()->text());
            if (written >= m_after)
                press(stop, written);
        } else if (watched == stop && m_pressed >= 0) {
            if (event->type() == QEvent::EnabledChange && !stop->isEnabled() && m_noticed < 0)
                m_noticed = m_clock.nsecsElapsed();
            else if (event->type() == QEvent::Hide && m_ended < 0)
                m_ended = m_clock.nsecsElapsed();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    // "Writing: 12,345 of 1,000,000 records ..." gives 12345; any other text 0.
    static int recordsWritten(const QString& text)
    {
        static const QString prefix = QStringLiteral("Writing: ");
        if (!text.startsWith(prefix))
            return 0;
        int number = 0;
        for (qsizetype at = prefix.size(); at < text.size(); ++at) {
            const QChar c = text.at(at);
            if (c.isDigit())
                number = number * 10 + c.digitValue();
            else if (c != QLatin1Char(','))
                break;
        }
        return number;
    }

    void press(QPushButton* stop, int written)
    {
        m_armed = false;
        m_seenRecords = written;
        const QPointF at = QRectF(stop->rect()).center();
        const QPointF global = stop->mapToGlobal(at);
        // Made here: a mouse event names the GUI thread's pointing device.
        auto* down
            = new QMouseEvent(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, {});
        auto* up = new QMouseEvent(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, {});
        m_presser = std::thread([this, stop, down, up] {
            std::this_thread::sleep_for(std::chrono::milliseconds(m_delayMs));
            m_pressed = m_clock.nsecsElapsed();
            QCoreApplication::postEvent(stop, down);
            QCoreApplication::postEvent(stop, up);
        });
    }

    TMainForm& m_form;
    const int m_after;
    const int m_delayMs;
    const QElapsedTimer& m_clock;
    bool m_armed = false;
    int m_seenRecords = 0;
    std::atomic<qint64> m_pressed { -1 };
    qint64 m_noticed = -1;
    qint64 m_ended = -1;
    std::thread m_presser;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    int runs = 2;
    int stopAfter = 0;
    int pressDelay = 0;
    const char* ini = nullptr;
    for (int at = 1; at < argc; ++at) {
        if (std::strncmp(argv[at], "--stop-after=", 13) == 0)
            stopAfter = std::atoi(argv[at] + 13);
        else if (std::strncmp(argv[at], "--press-delay=", 14) == 0)
            pressDelay = std::atoi(argv[at] + 14);
        else if (!ini)
            ini = argv[at];
        else
            runs = std::atoi(argv[at]);
    }
    if (!ini) {
        std::fprintf(
            stderr, "usage: plinth_bench_gui_run INI [runs] [--stop-after=RECORDS [--press-delay=MS]]\n");
        return 2;
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // Nobody answers a box here: it is printed, and counts as closed.
    MessageBox::setAnswerer([](MessageBox::Kind, const QString&, const QString& text) {
        std::printf("box: %s\n", text.toLocal8Bit().constData());
    });
    TMainForm form;
    form.setArguments({});
    // The login window would wait for a person; the password comes from the option file.
    form.setModalRunner([](QDialog&) { return int(QDialog::Rejected); });
    form.setLogFile(std::make_unique<LogFile>(LogFile::newRunPath(), LogSpace {}, LogFile::Family::Runs),
        TLogWin::kDefaultLines);
    form.show();
    form.iniFileName()->setText(QString::fromLocal8Bit(ini));
    QApplication::processEvents();
    std::printf("start: %.0f MB\n", currentMegabytes());

    QElapsedTimer timer;
    timer.start();
    for (const char* step : { "Button4", "Button1", "Connect" })
        form.button(QLatin1String(step))->click();
    std::printf("steps 1-3: %.1f s, %d records, peak %.0f MB\n", timer.nsecsElapsed() / 1e9,
        form.workflow().model().grid.rowCount() - 2, peakMegabytes());
    if (form.workflow().state() != WorkflowState::DatabaseSelected) {
        std::fprintf(stderr, "not connected\n");
        return 1;
    }

    // The log window stays open beside the main window for every run.
    form.logWin()->show();
    std::unique_ptr<StopPresser> presser;
    if (stopAfter > 0)
        presser = std::make_unique<StopPresser>(form, stopAfter, pressDelay, timer);
    for (int run = 1; run <= runs; ++run) {
        if (presser)
            presser->arm();
        timer.restart();
        form.button(QStringLiteral("Button2"))->click();
        QApplication::processEvents();
        const qint64 idle = timer.nsecsElapsed();
        std::printf("run %d: %.1f s, now %.0f MB, peak %.0f MB, memo %d lines; %s\n", run, idle / 1e9,
            currentMegabytes(), peakMegabytes(), form.logWin()->view()->model()->rowCount(),
            form.workflow().model().settings ? "" : "(no settings)");
        if (presser && presser->pressed())
            std::printf("stop %d: pressed %d ms after %d records were shown; the window took it after "
                        "%.3f s, the step ended after %.3f s, idle after %.3f s; %s\n",
                run, pressDelay, presser->seenRecords(), presser->noticed(), presser->ended(),
                presser->secondsTo(idle), form.statusText()->text().toLocal8Bit().constData());
        else if (presser)
            std::printf("stop %d: not pressed (the step ended first)\n", run);
        std::fflush(stdout);
    }

    // LOG after the runs: the window was closed, and opens again.
    form.logWin()->hide();
    QApplication::processEvents();
    timer.restart();
    form.logWin()->show();
    form.logWin()->view()->viewport()->repaint();
    QApplication::processEvents();
    std::printf("LOG opened in %.3f s; peak %.0f MB\n", timer.nsecsElapsed() / 1e9, peakMegabytes());
    return 0;
}
