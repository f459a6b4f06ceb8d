#include "app/HeadlessModes.h"
#include "app/HeadlessSupport.h"
#include "suggest/ReportSuggestion.h"
#include "suggest/SuggestionCheck.h"

#include <QDateTime>
#include <stdexcept>

namespace headless {

int runSuggest(
    const QStringList& arguments, const CommandLineOptions& options, const HeadlessStreams& streams)
{
    const QString report = reportOf(arguments, options).value_or(QString());
    try {
        const ReportSuggestion suggestion = suggestForReport(report, QDateTime::currentDateTime());
        // The file as Plinth reads configurations: code page 1255 with CR LF, byte for byte.
        writeText(streams.out, suggestionText(suggestion));
    } catch (const std::runtime_error& error) {
        writeProblem(streams, Priority::Error, error.what());
        return kStatusFailed;
    }
    return kStatusClean;
}

} // namespace headless
