#pragma once

#include "import/DateTimeSettings.h"
#include "text/Pacer.h"
#include "text/RunProgress.h"

#include <QDateTime>
#include <QString>
#include <functional>
#include <string_view>

struct RecordModel;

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
void readReportFile(RecordModel& model, const QString& fileName, const ReadContext& context);

// Step 2's work on one line received from the serial port, line end included: the record is
// added to the rows already in the grid.
void readSerialLine(RecordModel& model, std::string_view line, const ReadContext& context);
