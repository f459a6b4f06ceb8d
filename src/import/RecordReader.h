#pragma once

#include "import/DateTimeSettings.h"
#include "model/RecordModel.h"
#include "text/FileIdentity.h"
#include "text/Pacer.h"
#include "text/RunProgress.h"

#include <QDateTime>
#include <QString>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A report file that could not be opened or read: what() is the error box's text ("File not
// found"), path the file as it was named, for the lines that name it.
class ReportFileError final : public std::runtime_error {
public:
    ReportFileError(const std::string& text, std::string path, std::string reason = {})
        : std::runtime_error(text)
        , path(std::move(path))
        , reason(std::move(reason))
    {
    }
    std::string path; // code page 1255
    // Why, where the text does not say it (a named pipe refused as "File access denied").
    std::string reason;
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

// Where a record begins in a report: its number, and the line and byte where its primary line
// starts. A run that goes on from a record reads the report again from its start (EXCLUDE and
// HEADER carry over from earlier lines) and can check that it meets the record there.
struct ReportPlace {
    int record = 0; // counted from 1
    long long line = 0; // counted from 1
    long long offset = 0; // bytes before the line
};

// The report changed under a read that checks it against an earlier read of it: what() tells how.
class ReportChangedError final : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Receives the records of a report a chunk at a time: rows 1 to `records` of the grid are whole
// records, numbered from model.releasedRecords + 1; `first` is where the first of them begins, `last`
// tells that no record follows. Whatever it keeps of the rows it copies: they are released from
// the grid once it returns.
using ReportChunkSink
    = std::function<void(const RecordModel& model, int records, const ReportPlace& first, bool last)>;

// Reads a report as readReportFile does, into a model that holds the configuration (see
// configuredCopy), but hands the records on in chunks of `chunkRecords` (the last chunk may hold
// fewer), so that the memory of the read is bounded by a chunk, not by the report: a record is
// handed on once the next record's primary line has begun, so that continuation lines, headers
// and EXCLUDE read exactly as in a read of the whole file. A report without records hands on no
// chunk. With `expected` (the identity an earlier read returned), the file must stay that file,
// unchanged, until the last chunk is handed on, else ReportChangedError ends the read before the
// chunk in hand. Throws as readReportFile does; returns as it does.
FileIdentity streamReportFile(RecordModel& model, const QString& fileName, const ReadContext& context,
    int chunkRecords, const ReportChunkSink& onChunk,
    const std::optional<FileIdentity>& expected = std::nullopt);

// A model with the configuration of another, without its records: titles, definitions and the
// scalars, its grid empty.
RecordModel configuredCopy(const RecordModel& configured);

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
