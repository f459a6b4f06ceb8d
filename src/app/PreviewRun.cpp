#include "app/GridPrinter.h"
#include "app/HeadlessModes.h"
#include "app/HeadlessSupport.h"
#include "app/HeadlessUi.h"
#include "app/Workflow.h"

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
    if (!workflow.ReadINIFile() || !workflow.Button1Click())
        return kStatusFailed;
    printGrid(workflow.model().grid, streams.out);
    return statusAfter(ui, workflow);
}

} // namespace headless
