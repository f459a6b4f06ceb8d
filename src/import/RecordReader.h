#pragma once

#include "import/DateTimeSettings.h"
#include "model/RecordModel.h"
#include "text/FileIdentity.h"
#include "text/Pacer.h"
#include "text/RunProgress.h"

#include <QDateTime>
#include <QString>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A report file that could not be opened or read: what() is the error box's text ("File not
// found"), path the file as it was named, for the lines that name it.
class ReportFileError final : public std::runtime_error {
public:
    ReportFileError(const std::string& text, std::string path)
        : std::runtime_error(text)
        , path(std::move(path))
    {
    }
    std::string path; // code page 1255
};

// What a read needs besides the model. `now` is read once by the caller: %TODAY%, %NOW% and the
// current year are the same for every record of one read.
struct ReadContext {
    const DateTimeSettings& dateTime;
    QDateTime now;
    // A long read reports its progress now and then, paced by this clock.
    SteadyClock steadyClock;
    std::function<void(const RunProgress&)> progress;
    // Asked after each record; when it says so the read ends with RunStopped.
    std::function<bool()> stopRequested;
};

// Step 2's work on a report file: empties the grid to its title and spare rows once the file is
// open, then reads every line into records. Throws with the file error's text ("File not found",
// ...) or the value error that stopped the read; the grid is untouched when the open failed. A
// read that the context's stopRequested ends throws RunStopped and leaves what it read so far.
// Returns the file as it stood when the read ended, so that whoever moves it afterwards can tell
// whether it changed since (a line appended to it would be in no table).
FileIdentity readReportFile(RecordModel& model, const QString& fileName, const ReadContext& context);

// Step 2's work on one line received from the serial port, line end included: the record is
// added to the rows already in the grid.
void readSerialLine(RecordModel& model, std::string_view line, const ReadContext& context);

// How the reader takes one line of a report.
enum class LineRole {
    Record, // its primary field starts a new record
    Continuation, // it fills the current record (before the first record: the spare row)
    Header, // its header field sets the value carried into the following records
    Excluded, // it starts a record that EXCLUDE drops
    Empty, // nothing to read
};

struct PreviewLine {
    std::string text; // the raw line, without its end
    LineRole role = LineRole::Empty;
    int row = 0; // the grid row the line wrote to; 0 when it wrote none
};

// The first lines of a report as step 2 reads them, and the records they make, in a copy of a
// configured model: for a person who checks a configuration. Throws as readReportFile does.
struct ReportPreview {
    std::vector<PreviewLine> lines;
    RecordModel model;
};
ReportPreview previewReport(
    const RecordModel& configured, const QString& fileName, const ReadContext& context, int maxLines);
