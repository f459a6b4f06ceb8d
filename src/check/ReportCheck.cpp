#include "check/ReportCheck.h"

#include "import/FieldRules.h"
#include "model/RecordModel.h"
#include "text/Blank.h"

#include <stdexcept>
#include <string>

namespace {

// Boolean texts that read as yes or as no; any other reads as no without a word.
bool isYesOrNo(std::string_view text)
{
    return text == "Y" || text == "y" || text == "\xEB" || text == "N" || text == "n";
}

// The texts of one column that did not convert.
struct Misreads {
    int seen = 0;
    int failed = 0;
    long long firstLine = 0;
    std::string firstText;
};

const char* typeName(FieldType type)
{
    switch (type) {
    case FieldType::Date:
        return "Date";
    case FieldType::Time:
        return "Time";
    case FieldType::Integer:
        return "Integer";
    case FieldType::Boolean:
        return "Boolean";
    default:
        return "";
    }
}

} // namespace

std::vector<Finding> checkReport(
    const ReportPreview& preview, const std::vector<ColumnSource>& columns, const DateTimeSettings& dateTime)
{
    std::vector<Finding> findings;
    const RecordModel& model = preview.model;
    const RecordGrid& grid = model.grid;
    const int records = grid.rowCount() - 2;
    const ConversionContext context { dateTime, QDate::currentDate().year() };
    const int columnCount = std::min(grid.columnCount(), static_cast<int>(columns.size()));
    for (int column = 0; column < columnCount; ++column) {
        const ColumnDefinition* definition = grid.definition(column);
        if (!definition)
            continue;
        const ColumnSource& source = columns[static_cast<size_t>(column)];
        const FieldType type = fieldTypeOf(definition->value("FIELDTYPE"));
        const bool command = definition->value("FIELDTYPE") == "Command";

        if (records > 0 && !command) {
            bool allEmpty = true;
            for (int row = 1; row <= records && allEmpty; ++row)
                allEmpty = grid.cell(column, row).empty();
            if (allEmpty)
                findings.push_back({ source.line, Severity::Warning, source.section, {},
                    "empty in every one of the " + std::to_string(records) + " records read" });
        }

        // Only texts cut from the line convert or fail; a DEFAULT or a tag has its own rules.
        const bool fromLine = !definition->contains("IDENTIFY")
            && (column == model.primaryColumn || !definition->contains("DEFAULT"));
        if (!fromLine
            || (type != FieldType::Date && type != FieldType::Time && type != FieldType::Integer
                && type != FieldType::Boolean))
            continue;
        const FieldRange range = FieldRange::of(*definition);
        const std::string& left = definition->value("LEFTCONCAT");
        const std::string& right = definition->value("RIGHTCONCAT");
        Misreads misreads;
        std::string scratch;
        long long lineNumber = 0;
        bool recordStarted = model.primaryColumn < 0;
        for (const PreviewLine& line : preview.lines) {
            ++lineNumber;
            // Titles above the first record are not data; what they give is seldom kept.
            recordStarted = recordStarted || line.role == LineRole::Record;
            if (!recordStarted)
                continue;
            const bool read = column == model.primaryColumn ? line.role == LineRole::Record
                : column == model.headerColumn
                ? line.role == LineRole::Header
                : line.role == LineRole::Record || line.role == LineRole::Continuation;
            if (!read)
                continue;
            const std::string text = left + std::string(range.cut(line.text)) + right;
            if (text.empty() || std::string_view(ApplyExceptRules(*definition, text)).empty())
                continue;
            bool failed = false;
            if (type == FieldType::Boolean) {
                failed = !text::isBlank(text) && !isYesOrNo(text);
            } else {
                try {
                    failed = !text::isBlank(text) && convertInto(text, type, context, scratch).empty();
                } catch (const std::runtime_error&) {
                    failed = true;
                }
            }
            ++misreads.seen;
            if (failed && misreads.failed++ == 0) {
                misreads.firstLine = lineNumber;
                misreads.firstText = text;
            }
        }
        if (misreads.failed == 0)
            continue;
        const std::string counted = std::to_string(misreads.failed) + " of " + std::to_string(misreads.seen);
        const std::string first = ", the first \"" + misreads.firstText + "\" on report line "
            + std::to_string(misreads.firstLine);
        findings.push_back({ source.lineOf("FIELDTYPE"), Severity::Warning, source.section, "FIELDTYPE",
            type == FieldType::Boolean
                ? counted + " Boolean texts are neither Y nor N and read as N" + first
                : counted + " " + typeName(type) + " texts did not convert and stay empty" + first });
    }
    return findings;
}
