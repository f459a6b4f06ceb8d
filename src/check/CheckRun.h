#pragma once

#include "check/ConfigCheck.h"
#include "check/Finding.h"
#include "config/ConfigLoader.h"
#include "import/DateTimeSettings.h"
#include "import/RecordReader.h"
#include "model/RecordModel.h"

#include <QString>
#include <optional>
#include <string>
#include <vector>

class DbConnection;

struct CheckRequest {
    QString iniFileName;
    // The report to read instead of the one TXTFILE names; none: TXTFILE, when there is one.
    std::optional<QString> reportFile;
    int previewLines = 500;
};

// A configuration checked the way step 1 and step 2 would take it, without touching anything
// of a running workflow: its own model, date and time settings and serial port.
struct CheckResult {
    CheckedFile file;
    RecordModel model; // as step 1 leaves it
    DateTimeSettings dateTime = DateTimeSettings::fromLocale();
    SetupFields fields;
    QString reportFile; // the report that was read; empty when none
    std::optional<ReportPreview> preview;
    std::vector<Finding> findings;
};

CheckResult runCheck(const CheckRequest& request);

// With a connection on which the database is selected: adds what the table says.
void checkTableOn(DbConnection& connection, CheckResult& result);
