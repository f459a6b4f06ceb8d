#include "app/GridPrinter.h"
#include "app/HeadlessModes.h"
#include "app/HeadlessSupport.h"
#include "app/HeadlessUi.h"
#include "app/Workflow.h"

#include <utility>

namespace headless {

int runPreview(const CommandLineOptions& options, const HeadlessStreams& streams)
{
    // Standard output carries the grid; anything logged goes to standard error.
    HeadlessUi ui(streams.err, streams.err);
    ui.setJournal(streams.journal);
    Workflow workflow(ui);
    if (options.iniFileName)
        ui.setFieldText(Field::IniFileName, *options.iniFileName);
    workflow.setReportOverride(options.txtFileName);
    if (!workflow.ReadINIFile())
        return kStatusFailed;
    // The records are printed as they are read, a chunk at a time: a report of any size in
    // bounded memory. A report that cannot be opened prints nothing; a read that fails on its way
    // has printed the records before it.
    bool titled = false;
    const auto printTitles = [&](const RecordGrid& grid) {
        if (!std::exchange(titled, true))
            printGridRows(grid, 0, 0, streams.out);
    };
    workflow.setStreamedRun(kStreamChunkRecords);
    workflow.setReadChunkSink([&](const RecordModel& model, int records, const ReportPlace&, bool) {
        printTitles(model.grid);
        printGridRows(model.grid, 1, records, streams.out);
    });
    if (!workflow.Button1Click())
        return kStatusFailed;
    printTitles(workflow.model().grid);
    return statusAfter(ui, workflow);
}

} // namespace headless
