/*
 * Turns raw pieces of a report line into the text to store, following the keys of a column
 * definition. One function cuts the column out of the line, another blanks excluded values, and a
 * conversion chosen by type rewrites what is left; macros in key values are expanded separately.
 * No state is kept, and cutting, excluding and converting pass string views along, so the line and
 * the scratch buffer must outlive the results.
 */
#include "import/FieldRules.h"

#include "import/DateTimeText.h"
#include "import/HebrewVisual.h"
#include "text/Blank.h"
#include "text/WholeNumber.h"

#include <charconv>

FieldRange FieldRange::of(const ColumnDefinition& definition)
{
    const std::optional<int> start = parseWholeNumber(definition.value("STARTCHAR"));
    const std::optional<int> end = parseWholeNumber(definition.value("ENDCHAR"));
    // One bad key discards both, and the -1 defaults then make cut return empty.
    if (!start || !end)
        return {};
    return { *start, *end };
}

std::string_view FieldRange::cut(std::string_view line) const
{
    if (start <= 0 || end < start)
        return {};
    // Positions 3..5 give first = 2 and a length of 5 - 2 = 3. An end beyond the line is harmless,
    // since substr stops at the last character.
    const size_t first = static_cast<size_t>(start) - 1;
    // Needed because substr throws when its start lies past the end, as happens with short lines.
    if (first >= line.size())
        return {};
    return line.substr(first, static_cast<size_t>(end) - first);
}

std::string_view ExtractField(std::string_view line, const ColumnDefinition& definition)
{
    return FieldRange::of(definition).cut(line);
}

std::string expandMacroAt(std::string_view value, const DateTimeSettings& settings, const QDateTime& now)
{
    if (value == "%TODAY%")
        return formatDateTimePattern(settings.shortDateFormat, now, settings);
    if (value == "%NOW%")
        return formatDateTimePattern(settings.longTimeFormat, now, settings);
    return std::string(value);
}

std::string ExpandMacro(std::string_view value, const DateTimeSettings& settings, const Clock& clock)
{
    // Tests for the macros first so that the clock is read only when its value is used.
    if (value != "%TODAY%" && value != "%NOW%")
        return std::string(value);
    return expandMacroAt(value, settings, clock());
}

std::vector<std::string> exceptValuesOf(const ColumnDefinition& definition)
{
    std::vector<std::string> values;
    for (const KeyValueList::Entry& entry : definition.entries())
        if (entry.name.starts_with("EXCEPT"))
            values.push_back(definition.value(entry.name));
    return values;
}

std::string_view ApplyExceptRules(const ColumnDefinition& definition, std::string_view text)
{
    // Compares in place and copies no list; the match covers the whole text, including its blanks.
    for (const KeyValueList::Entry& entry : definition.entries())
        if (entry.name.starts_with("EXCEPT") && text == definition.value(entry.name))
            return {};
    return text;
}

FieldType fieldTypeOf(std::string_view fieldType)
{
    if (fieldType == "HebString")
        return FieldType::HebString;
    if (fieldType == "String")
        return FieldType::String;
    if (fieldType == "Time")
        return FieldType::Time;
    if (fieldType == "Date")
        return FieldType::Date;
    if (fieldType == "Integer")
        return FieldType::Integer;
    if (fieldType == "Boolean")
        return FieldType::Boolean;
    return FieldType::Unchanged;
}

// A text that does not read as a Time, Date or Integer gives an empty result. The text must not be
// a view into scratch, which several branches clear or overwrite while they work. The result stays
// valid only until scratch changes.
std::string_view convertInto(
    std::string_view text, FieldType type, const ConversionContext& context, std::string& scratch)
{
    // Leaves before the switch so that an empty Boolean stays empty and does not become "N".
    if (text.empty())
        return {};
    switch (type) {
    case FieldType::Unchanged:
        return text;
    case FieldType::String:
        return text::trimmed(text);
    case FieldType::HebString:
        scratch.clear();
        appendVisualToLogical(text::trimmed(text), scratch);
        return text::trimmed(scratch);
    case FieldType::Time: {
        const std::optional<TimeOfDay> time = readTimeText(text::trimmed(text), context.settings);
        if (!time)
            return {};
        scratch.clear();
        appendClockTime(*time, context.settings.timeSeparator, scratch);
        return scratch;
    }
    case FieldType::Date: {
        const std::optional<CalendarDate> date
            = readDateText(text::trimmed(text), context.settings, context.currentYear);
        if (!date)
            return {};
        scratch.clear();
        appendIsoDate(*date, scratch);
        return scratch;
    }
    case FieldType::Integer: {
        // Passed untrimmed because the reader skips surrounding spaces itself; "2.5" is stored as
        // "2".
        const std::optional<std::int64_t> value = readRoundedInteger(text, context.settings.decimalSeparator);
        if (!value)
            return {};
        char buffer[24];
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, *value);
        scratch.assign(buffer, result.ptr);
        return scratch;
    }
    case FieldType::Boolean:
        // Compares the whole text without trimming, so " y" gives "N".
        return text == "y" || text == "Y" || text == "\xEB" ? std::string_view("Y") : std::string_view("N");
    }
    return text;
}

std::string ConvertValue(
    std::string_view text, std::string_view fieldType, const DateTimeSettings& settings, const Clock& clock)
{
    const FieldType type = fieldTypeOf(fieldType);
    // The clock is read only for a Date with text in it; no other conversion uses the year, so 0
    // will do.
    const int year = type == FieldType::Date && !text.empty() ? clock().date().year() : 0;
    std::string scratch;
    // The copy is made before scratch goes out of scope, as the view may point into it.
    return std::string(convertInto(text, type, { settings, year }, scratch));
}
