#include "app/HeadlessModes.h"
#include "app/HeadlessSupport.h"
#include "app/HeadlessUi.h"
#include "app/Workflow.h"
#include "check/ReportLayout.h"
#include "import/RecordReader.h"
#include "text/Cp1255.h"

#include <QDateTime>
#include <optional>
#include <stdexcept>

namespace headless {

int runLayout(const QStringList& arguments, const CommandLineOptions& options, const HeadlessStreams& streams)
{
    constexpr int kLayoutLines = 40;
    HeadlessUi ui(streams.err, streams.err);
    Workflow workflow(ui);
    ui.setFieldText(Field::IniFileName, iniFileOf(options));
    if (!workflow.ReadINIFile())
        return kStatusFailed;
    const QString report = reportOf(arguments, options).value_or(ui.fieldText(Field::TxtFile));
    std::optional<ReportPreview> preview;
    if (!report.isEmpty()) {
        try {
            const ReadContext context { workflow.dateTime(), QDateTime::currentDateTime(), steadyNow, {},
                {} };
            preview = previewReport(workflow.model(), report, context, kLayoutLines);
        } catch (const std::runtime_error& error) {
            writeLine(streams.err, "Plinth: ", cp1255::encode(report) + ": " + error.what());
        }
    }
    writeText(streams.out, layoutText(layoutOf(workflow.model(), preview ? &*preview : nullptr)));
    return preview ? kStatusClean : kStatusNoticed;
}

} // namespace headless
