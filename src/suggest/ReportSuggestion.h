#pragma once

#include <string>
#include <string_view>
#include <vector>

// A configuration proposed from a report alone: which lines are records, where each field sits,
// its type and its name. Detection fills it (suggestFromReport), suggestionText writes it as a
// configuration file, and checkSuggestion reads the report with it the way steps 1 and 2 do. A
// window that proposes a configuration takes the same structure and may change it before it is
// written.
struct SuggestedField {
    enum class Role { Primary, Header, Field };
    Role role = Role::Field;
    // Read from the lines that continue a record (a record of two or more lines), not from the
    // line that starts it.
    bool onContinuation = false;
    std::string name; // code page 1255 logical order; a heading's words or FIELDn
    bool namedByHeading = false;
    int start = 0; // positions, counted from 1, both included
    int end = 0;
    std::string type; // a FIELDTYPE value: String, HebString, Integer, Real, Date, Time, Boolean
    // Texts that lines other than records cut at these positions: such a line leaves the field
    // alone (on the primary field: it starts no record).
    std::vector<std::string> excepts;
    // Where the detection is unsure, for the file's comments (code page 1255).
    std::vector<std::string> notes;
    std::string fieldName; // a column of the table; empty: FIELDNAME is written commented out
    std::string fieldNameNote; // why a field has no FIELDNAME, or how it was chosen
};

struct ReportSuggestion {
    std::string reportFile; // as TXTFILE writes it, code page 1255
    // The primary field first, then the header field when there is one, then the others by
    // position: the grid's column order.
    std::vector<SuggestedField> fields;
    std::string dateFormat; // DATEFORMAT; empty when no field is a Date
    char dateSeparator = 0; // DATESEPARATOR; 0 when no field is a Date
    char timeSeparator = 0; // TIMESEPARATOR; 0 when no field is a Time
    std::string doValue = "INSERTONLY";
    std::string table; // TABLE; empty: written commented out
    std::vector<std::string> notes; // about the file as a whole

    // What the detection saw, for the notes and for a window that shows it.
    int lines = 0; // lines of the report, as step 2 splits them
    std::vector<int> recordLines; // indexes (from 0) of the lines taken as records
    std::vector<int> continuationLines; // lines that continue the record before them
    std::vector<int> headerLines; // lines whose value goes into the records after them
};

// The lines of a report as step 2 splits them: a line ends at CR (an LF right after it belongs
// to the line end), a bare LF is part of the line, Ctrl-Z ends the text.
std::vector<std::string_view> reportLines(std::string_view bytes);

// Proposes a configuration for the report's bytes. reportFile is what TXTFILE will say;
// currentYear reads two-digit years as step 2 would. Throws std::runtime_error when the report
// has no line to propose from.
ReportSuggestion suggestFromReport(std::string_view bytes, const std::string& reportFile, int currentYear);

// The proposal as a configuration file: code page 1255, CR LF line ends, with comments that say
// what each key does, what is left to the person and where the proposal is unsure.
std::string suggestionText(const ReportSuggestion& suggestion);
