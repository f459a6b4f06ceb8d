#pragma once

#include "check/Finding.h"
#include "model/RecordModel.h"
#include "suggest/ReportSuggestion.h"

#include <QDateTime>
#include <QString>
#include <string>
#include <string_view>
#include <vector>

// A proposal taken the way a person would take it: written to a file, checked by the checker and
// the report read with it by step 2's reader.
struct SuggestionCheck {
    std::vector<Finding> findings; // every finding of the checker
    // The findings beyond those a proposal has by design until TABLE and FIELDNAME are named.
    std::vector<Finding> unexpected;
    int records = 0; // the records step 2 read
    RecordModel model; // what step 2 read, records in rows 1 to records
    // Record lines whose record reads otherwise than the line itself shows (another line wrote
    // over it, or it started no record), in a sentence each.
    std::vector<std::string> differences;
};

// reportFile is the report as step 2 opens it; bytes are its contents, as the proposal was made
// from; now is the moment of the read (two-digit years).
SuggestionCheck checkSuggestion(const ReportSuggestion& suggestion, std::string_view bytes,
    const QString& reportFile, const QDateTime& now);

// The whole of --suggest from the report alone: reads the report, proposes, checks the proposal
// and adds what the check found to its notes. Throws std::runtime_error with a sentence when the
// report cannot be read or is empty.
ReportSuggestion suggestForReport(const QString& reportFile, const QDateTime& now);
