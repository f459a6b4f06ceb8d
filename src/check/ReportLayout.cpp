#include "check/ReportLayout.h"

#include "import/FieldRules.h"
#include "import/HebrewVisual.h"
#include "text/Cp1255.h"

#include <algorithm>

namespace {

// Column numbers as one character each: 0-9, then A-Z; '*' where fields overlap.
char columnMark(int column)
{
    if (column < 10)
        return static_cast<char>('0' + column);
    if (column < 36)
        return static_cast<char>('A' + column - 10);
    return '#';
}

const char* roleName(LayoutField::Role role)
{
    switch (role) {
    case LayoutField::Role::Primary:
        return "primary";
    case LayoutField::Role::Header:
        return "header";
    case LayoutField::Role::Command:
        return "command";
    case LayoutField::Role::Field:
        break;
    }
    return "field";
}

// Left-to-right override around a line: a terminal that reorders Hebrew would move characters
// away from their positions.
const char kLeftToRightOverride[] = "\u202D";
const char kPopDirectionalFormatting[] = "\u202C";

} // namespace

char lineMark(LineRole role, bool beforeFirstRecord)
{
    switch (role) {
    case LineRole::Record:
        return 'R';
    case LineRole::Continuation:
        return beforeFirstRecord ? '-' : '+';
    case LineRole::Header:
        return 'H';
    case LineRole::Excluded:
        return 'X';
    case LineRole::Empty:
        break;
    }
    return ' ';
}

bool LayoutField::readOn(LineRole lineRole) const
{
    switch (role) {
    case Role::Primary:
        return lineRole == LineRole::Record || lineRole == LineRole::Excluded;
    case Role::Header:
        return lineRole == LineRole::Header;
    case Role::Field:
    case Role::Command:
        break;
    }
    return lineRole == LineRole::Record || lineRole == LineRole::Continuation;
}

ReportLayout layoutOf(const RecordModel& configured, const ReportPreview* preview)
{
    ReportLayout layout;
    const RecordGrid& grid = configured.grid;
    for (int column = 0; column < grid.columnCount(); ++column) {
        const ColumnDefinition* definition = grid.definition(column);
        if (!definition)
            continue;
        const bool primary = column == configured.primaryColumn;
        if (definition->contains("IDENTIFY") || (!primary && definition->contains("DEFAULT")))
            continue;
        const FieldRange range = FieldRange::of(*definition);
        if (range.start < 1 || range.end < range.start)
            continue;
        LayoutField field;
        field.column = column;
        field.title = std::string(grid.cell(column, 0));
        field.role = primary                              ? LayoutField::Role::Primary
            : column == configured.headerColumn           ? LayoutField::Role::Header
            : definition->value("FIELDTYPE") == "Command" ? LayoutField::Role::Command
                                                          : LayoutField::Role::Field;
        field.first = range.start;
        field.last = range.end;
        layout.width = std::max(layout.width, range.end);
        layout.fields.push_back(std::move(field));
    }
    if (preview) {
        layout.lines = preview->lines;
        for (const PreviewLine& line : layout.lines)
            layout.width = std::max(layout.width, static_cast<int>(line.text.size()));
    }
    return layout;
}

QString dosScreenText(std::string_view line)
{
    QString text;
    text.reserve(static_cast<qsizetype>(line.size()));
    for (const char c : line) {
        const auto code = static_cast<unsigned char>(c);
        const unsigned char mapped = MapDosHebrewLetter(code);
        if (mapped != code)
            text += QChar(char16_t(0x05D0 + (mapped - 224)));
        else if (code < 32 || code == 127)
            text += QChar(0x00B7); // a control character keeps its place
        else if (code < 128)
            text += QChar(char16_t(code));
        else
            text += cp1255::decode(std::string_view(&c, 1));
    }
    return text;
}

std::string fieldDescription(
    const LayoutField& field, const ColumnDefinition* definition, const ReportPreview* preview, int lineIndex)
{
    std::string text = field.title + " (column " + std::to_string(field.column) + ", " + roleName(field.role)
        + "): characters " + std::to_string(field.first) + " to " + std::to_string(field.last) + "\n";
    if (definition)
        for (const KeyValueList::Entry& entry : definition->entries())
            text += entry.name + "=" + entry.value + "\n";
    if (preview && lineIndex >= 0 && lineIndex < static_cast<int>(preview->lines.size())) {
        const PreviewLine& line = preview->lines[static_cast<size_t>(lineIndex)];
        const FieldRange range { field.first, field.last };
        text
            += "On line " + std::to_string(lineIndex + 1) + ": \"" + std::string(range.cut(line.text)) + "\"";
        const RecordGrid& grid = preview->model.grid;
        if (line.row > 0 && line.row < grid.rowCount() && field.role != LayoutField::Role::Header
            && field.role != LayoutField::Role::Command)
            text += "\nIn the grid (row " + std::to_string(line.row) + "): \""
                + std::string(grid.cell(field.column, line.row)) + "\"";
    }
    return text;
}

std::string layoutText(const ReportLayout& layout)
{
    const int width = std::max(layout.width, 10);
    const std::string margin = "     ";
    std::string tens = margin, units = margin;
    for (int position = 1; position <= width; ++position) {
        tens += position % 10 == 0 ? static_cast<char>('0' + (position / 10) % 10) : ' ';
        units += static_cast<char>('0' + position % 10);
    }
    std::string text;
    for (const LayoutField& field : layout.fields)
        text += std::string(1, columnMark(field.column)) + "  " + cp1255::toUtf8(field.title) + " ("
            + roleName(field.role) + ") " + std::to_string(field.first) + "-" + std::to_string(field.last)
            + "\n";
    text += "\n" + tens + "\n" + units + "\n";
    int number = 0;
    bool recordSeen = false;
    for (const PreviewLine& line : layout.lines) {
        ++number;
        recordSeen = recordSeen || line.role == LineRole::Record;
        std::string head = std::to_string(number);
        head = std::string(head.size() < 3 ? 3 - head.size() : 0, ' ') + head
            + lineMark(line.role, !recordSeen) + " ";
        if (line.text.empty())
            text += head + "\n";
        else
            text += head + kLeftToRightOverride + dosScreenText(line.text).toStdString()
                + kPopDirectionalFormatting + "\n";
        std::string marks(static_cast<size_t>(width), ' ');
        bool any = false;
        for (const LayoutField& field : layout.fields) {
            if (!field.readOn(line.role))
                continue;
            for (int position = field.first; position <= field.last && position <= width; ++position) {
                char& mark = marks[static_cast<size_t>(position - 1)];
                mark = mark == ' ' ? columnMark(field.column) : '*';
            }
            any = true;
        }
        if (any) {
            marks.erase(marks.find_last_not_of(' ') + 1);
            text += margin + marks + "\n";
        }
    }
    return text;
}
