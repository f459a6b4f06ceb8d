// The main window's step 4 over a large report, the log window open, run several times in one
// start of the program: the peak memory after each run, and how long LOG takes to open after.
//   plinth_bench_gui_run INI [runs]     (offscreen platform or a display; see run.sh)
#include "app/LogFile.h"
#include "controls/MessageBox.h"
#include "controls/TDBLabelNEdit.h"
#include "gui/TLogWin.h"
#include "gui/TMainForm.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QListView>
#include <QPushButton>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <sys/resource.h>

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

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: plinth_bench_gui_run INI [runs]\n");
        return 2;
    }
    const int runs = argc > 2 ? std::atoi(argv[2]) : 2;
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
    form.iniFileName()->setText(QString::fromLocal8Bit(argv[1]));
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
    for (int run = 1; run <= runs; ++run) {
        timer.restart();
        form.button(QStringLiteral("Button2"))->click();
        QApplication::processEvents();
        std::printf("run %d: %.1f s, now %.0f MB, peak %.0f MB, memo %d lines; %s\n", run,
            timer.nsecsElapsed() / 1e9, currentMegabytes(), peakMegabytes(),
            form.logWin()->view()->model()->rowCount(),
            form.workflow().model().settings ? "" : "(no settings)");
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
