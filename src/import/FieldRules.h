#pragma once

#include "import/Clock.h"
#include "import/DateTimeSettings.h"
#include "model/KeyValueList.h"

#include <QDateTime>
#include <string>
#include <string_view>
#include <vector>

// The value rules of the text import: cutting a column's text from a report line, the
// macros of key values, the EXCEPT rules and the conversion by FIELDTYPE.

// Positions STARTCHAR..ENDCHAR of a column, counted from 1, both included; -1 when a key is
// missing or not a whole number.
struct FieldRange {
    int start = -1;
    int end = -1;

    static FieldRange of(const ColumnDefinition& definition);
    // The part of the line that the range covers, as far as the line reaches; empty when the
    // range is empty.
    std::string_view cut(std::string_view line) const;
};

// The text at positions STARTCHAR..ENDCHAR of the line (a view into it), or empty.
std::string_view ExtractField(std::string_view line, const ColumnDefinition& definition);

// "%TODAY%" and "%NOW%" (the whole value, exact case) become the date or time of `now`,
// written with the short date format or the long time format of the settings; any other
// value comes back unchanged.
std::string expandMacroAt(std::string_view value, const DateTimeSettings& settings, const QDateTime& now);
std::string ExpandMacro(std::string_view value, const DateTimeSettings& settings, const Clock& clock);

// The values of the keys whose names begin with "EXCEPT" in capitals, in the list's order.
std::vector<std::string> exceptValuesOf(const ColumnDefinition& definition);
// The text (the same view), or empty when it equals one of the column's EXCEPT values exactly.
std::string_view ApplyExceptRules(const ColumnDefinition& definition, std::string_view text);

// The conversions that FIELDTYPE selects (exact case); every other value keeps the text.
enum class FieldType { Unchanged, HebString, String, Time, Date, Integer, Boolean };
FieldType fieldTypeOf(std::string_view fieldType);

// What a conversion needs besides the text; the current year is read once for many values.
struct ConversionContext {
    const DateTimeSettings& settings;
    int currentYear;
};

// The text to store for a field text: a view into the text itself, into scratch (which is
// overwritten) or into a constant. An Integer outside the 64-bit range throws
// std::runtime_error("Invalid floating point operation").
std::string_view convertInto(
    std::string_view text, FieldType type, const ConversionContext& context, std::string& scratch);

std::string ConvertValue(
    std::string_view text, std::string_view fieldType, const DateTimeSettings& settings, const Clock& clock);
