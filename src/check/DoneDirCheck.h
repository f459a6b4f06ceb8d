#pragma once

#include "check/ConfigCheck.h"
#include "check/Finding.h"

#include <QString>
#include <optional>

// Whether a run could move its report into DONEDIR once it has written every record: the
// report's directory must let the report go, and DONEDIR must take it (or be made). A report
// loaded but left in place is loaded again by the next run, so such a run is better not started.
// The report is `report` when given (/T=), else what TXTFILE names, found as step 2 finds it.
// Nothing when the configuration names no DONEDIR or the report is not there (step 2 says so);
// otherwise an error at DONEDIR's line with the system's reason.
std::optional<Finding> checkDoneDirectory(const CheckedFile& file, const std::optional<QString>& report);
