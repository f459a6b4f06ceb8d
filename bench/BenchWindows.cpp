// Window figures: appending log lines, and scrolling the grid over a million records.
// Run on the offscreen platform (or under Xvfb): build/bench/plinth_bench_windows
#include "gui/RecordGridModel.h"
#include "gui/RecordGridView.h"
#include "gui/TLogWin.h"
#include "model/RecordGrid.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QListView>
#include <QScrollBar>
#include <cstdio>
#include <string>

namespace {

void benchLog(int lines)
{
    TLogWin log;
    log.show();
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < lines; ++i) {
        log.appendLine("INSERTING: INSERT INTO stock\r\n(item_no,qty)\r\nVALUES ('A" + std::to_string(i)
            + "',12)\r\n Result: 0");
        if (i % 500 == 0)
            log.repaintNow(); // what a table update does every 0.2 s
    }
    log.flush();
    QApplication::processEvents();
    std::printf("log: %d appends (4 lines each) in %.3f s; memo holds %d blocks\n", lines,
        timer.nsecsElapsed() / 1e9, log.view()->model()->rowCount());
}

void benchGrid(int records)
{
    RecordGrid grid(10, records + 2);
    const std::string cells[] = { "A1001", "01", "description of the item", "120", "2026-12-12", "", "50",
        "N", "A-01", "2026-12-15" };
    std::string_view views[10];
    for (int c = 0; c < 10; ++c)
        views[c] = cells[c];
    for (int r = 1; r <= records; ++r)
        grid.setRow(r, views);

    RecordGridModel model(grid);
    RecordGridView view;
    view.resize(800, 600);
    view.setModel(&model);
    view.show();
    QApplication::processEvents();

    QScrollBar* bar = view.verticalScrollBar();
    const int steps = 2000;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < steps; ++i) {
        bar->setValue(static_cast<int>(static_cast<long long>(bar->maximum()) * i / steps));
        view.viewport()->repaint();
    }
    const double seconds = timer.nsecsElapsed() / 1e9;
    std::printf("grid: %d records, %d scroll positions painted in %.3f s (%.2f ms per frame)\n", records,
        steps, seconds, seconds * 1000 / steps);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchLog(argc > 1 ? std::atoi(argv[1]) : 50000);
    benchGrid(argc > 2 ? std::atoi(argv[2]) : 1000000);
    return 0;
}
