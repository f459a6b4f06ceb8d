#pragma once

#include "import/DateTimeSettings.h"
#include "text/Pacer.h"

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
    // A long read calls keepPainted now and then, paced by this clock.
    SteadyClock steadyClock;
    std::function<void()> keepPainted;
};

// Step 2's work on a report file: empties the grid to its title and spare rows once the file is
// open, then reads every line into records. Throws with the file error's text ("File not found",
// ...) or the value error that stopped the read; the grid is untouched when the open failed.
void readReportFile(RecordModel& model, const QString& fileName, const ReadContext& context);

// Step 2's work on one line received from the serial port, line end included: the record is
// added to the rows already in the grid.
void readSerialLine(RecordModel& model, std::string_view line, const ReadContext& context);
