#pragma once

#include "check/ConfigCheck.h"
#include "check/Finding.h"
#include "import/DateTimeSettings.h"
#include "import/RecordReader.h"

#include <vector>

// What the first lines of a report show about the configuration: fields that came out empty in
// every record read, and Date, Time, Integer or Boolean texts that did not convert. The columns
// are the grid's, in order.
std::vector<Finding> checkReport(
    const ReportPreview& preview, const std::vector<ColumnSource>& columns, const DateTimeSettings& dateTime);
