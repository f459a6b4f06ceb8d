#include "check/TableCheck.h"

#include "db/DbConnection.h"
#include "db/SqlStatement.h"
#include "model/RecordModel.h"
#include "text/Blank.h"
#include "text/WholeNumber.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <stdexcept>

namespace {

bool isOneOf(const std::string& type, std::initializer_list<const char*> names)
{
    return std::any_of(names.begin(), names.end(), [&](const char* name) { return type == name; });
}

bool isText(const std::string& type)
{
    return isOneOf(type,
        { "char", "varchar", "tinytext", "text", "mediumtext", "longtext", "binary", "varbinary", "tinyblob",
            "blob", "mediumblob", "longblob", "enum", "set" });
}

bool isInteger(const std::string& type)
{
    return isOneOf(type, { "tinyint", "smallint", "mediumint", "int", "bigint", "year", "bit" });
}

bool isNumber(const std::string& type)
{
    return isInteger(type) || isOneOf(type, { "decimal", "float", "double" });
}

// The digits every value of an integer column can hold, sign aside.
int safeDigits(const std::string& type)
{
    if (type == "tinyint")
        return 2;
    if (type == "smallint")
        return 4;
    if (type == "mediumint")
        return 6;
    if (type == "int")
        return 9;
    return 18;
}

// What a field gives at most, in characters: its positions and concatenations; none when a tag
// or a DEFAULT gives it.
std::optional<long long> fieldLength(const ColumnDefinition& definition, bool primary)
{
    if (definition.contains("IDENTIFY") || (!primary && definition.contains("DEFAULT")))
        return std::nullopt;
    const std::optional<int> first = parseWholeNumber(definition.value("STARTCHAR"));
    const std::optional<int> last = parseWholeNumber(definition.value("ENDCHAR"));
    if (!first || !last || *first < 1 || *last < *first)
        return std::nullopt;
    return static_cast<long long>(*last - *first + 1)
        + static_cast<long long>(definition.value("LEFTCONCAT").size())
        + static_cast<long long>(definition.value("RIGHTCONCAT").size());
}

// The written length of a converted value, for the types that have a fixed form.
std::optional<long long> convertedLength(const std::string& upperType)
{
    if (upperType == "DATE")
        return 10;
    if (upperType == "TIME")
        return 8;
    if (upperType == "BOOLEAN")
        return 1;
    return std::nullopt;
}

std::string upperTypeName(const std::string& upperType)
{
    static const std::array<std::pair<const char*, const char*>, 7> kNames { { { "STRING", "String" },
        { "HEBSTRING", "HebString" }, { "INTEGER", "Integer" }, { "REAL", "Real" }, { "BOOLEAN", "Boolean" },
        { "DATE", "Date" }, { "TIME", "Time" } } };
    for (const auto& [upper, name] : kNames)
        if (upperType == upper)
            return name;
    return upperType;
}

std::string upper(const std::string& text)
{
    return text::toUpperAscii(text);
}

} // namespace

std::optional<std::vector<TableColumn>> tableColumns(DbConnection& connection, const std::string& table)
{
    const std::size_t dot = table.find('.');
    const std::string schema
        = dot == std::string::npos ? "DATABASE()" : "'" + EscapeSQLValue(table.substr(0, dot)) + "'";
    const std::string name = dot == std::string::npos ? table : table.substr(dot + 1);
    const auto rows = connection.selectRows(
        "SELECT COLUMN_NAME, DATA_TYPE, CHARACTER_MAXIMUM_LENGTH, COLUMN_TYPE FROM information_schema.COLUMNS"
        " WHERE TABLE_SCHEMA = "
        + schema + " AND TABLE_NAME = '" + EscapeSQLValue(name) + "' ORDER BY ORDINAL_POSITION");
    if (!rows)
        throw std::runtime_error("The table's columns cannot be read: " + connection.errorText());
    if (rows->empty())
        return std::nullopt;
    std::vector<TableColumn> columns;
    for (const DbConnection::Row& row : *rows) {
        TableColumn column;
        column.name = row[0].value_or("");
        column.dataType = row[1].value_or("");
        for (char& c : column.dataType)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (row[2])
            column.length = std::stoll(*row[2]);
        column.columnType = row[3].value_or("");
        columns.push_back(std::move(column));
    }
    return columns;
}

std::vector<Finding> checkTable(const RecordModel& configured, const std::vector<ColumnSource>& columns,
    const std::optional<std::vector<TableColumn>>& table)
{
    std::vector<Finding> findings;
    const RecordGrid& grid = configured.grid;
    if (configured.primaryColumn < 0 || configured.primaryColumn >= static_cast<int>(columns.size()))
        return findings;
    const ColumnDefinition* primary = grid.definition(configured.primaryColumn);
    if (!primary || primary->value("TABLE").empty())
        return findings;
    const ColumnSource& primarySource = columns[static_cast<size_t>(configured.primaryColumn)];
    const std::string& tableName = primary->value("TABLE");
    if (!table) {
        findings.push_back({ primarySource.lineOf("TABLE"), Severity::Error, primarySource.section, "TABLE",
            "TABLE=" + tableName + ": the database has no such table" });
        return findings;
    }
    const int count = std::min(grid.columnCount(), static_cast<int>(columns.size()));
    for (int column = 0; column < count; ++column) {
        const ColumnDefinition* definition = grid.definition(column);
        if (!definition)
            continue;
        const bool isPrimary = column == configured.primaryColumn;
        const std::string& fieldName = definition->value("FIELDNAME");
        const std::string type = upper(definition->value("FIELDTYPE"));
        const bool written
            = isOneOf(type, { "STRING", "HEBSTRING", "INTEGER", "REAL", "BOOLEAN", "DATE", "TIME" });
        const bool takesPart
            = isPrimary || definition->value("UPDATE") == "Y" || definition->value("INSERT") == "Y";
        if (fieldName.empty() || !takesPart || (!written && !isPrimary))
            continue;
        const ColumnSource& source = columns[static_cast<size_t>(column)];
        const int line = source.lineOf("FIELDNAME");
        const auto found = std::find_if(table->begin(), table->end(),
            [&](const TableColumn& c) { return upper(c.name) == upper(fieldName); });
        if (found == table->end()) {
            findings.push_back({ line, Severity::Error, source.section, "FIELDNAME",
                "FIELDNAME=" + fieldName + ": table " + tableName + " has no such column" });
            continue;
        }
        const std::string& columnType = found->dataType;
        const std::string field = (type == "INTEGER" ? "an " : "a ") + upperTypeName(type) + " field";
        const std::string into = " into " + found->name + " " + upper(found->columnType);
        // Values that the server refuses (or turns into something else) in every record.
        bool fits = true;
        if (type == "DATE")
            fits = isText(columnType) || isOneOf(columnType, { "date", "datetime", "timestamp" });
        else if (type == "TIME")
            fits = isText(columnType) || isOneOf(columnType, { "time", "datetime" });
        else if (type == "INTEGER" || type == "REAL")
            fits = isText(columnType) || isNumber(columnType);
        else if (type == "STRING" || type == "HEBSTRING" || type == "BOOLEAN")
            fits = isText(columnType);
        if (!fits) {
            findings.push_back({ source.lineOf("FIELDTYPE"), Severity::Error, source.section, "FIELDTYPE",
                field + into + ": the column's type cannot hold the field's values" });
            continue;
        }
        // Values that are too long for the column in the records that fill the field.
        const std::optional<long long> length
            = convertedLength(type) ? convertedLength(type) : fieldLength(*definition, isPrimary);
        if (!length)
            continue;
        if (isText(columnType) && found->length && *found->length < *length && columnType != "enum"
            && columnType != "set")
            findings.push_back({ line, Severity::Warning, source.section, "FIELDNAME",
                field + " of " + std::to_string(*length) + " characters" + into
                    + ": longer values fail or are cut" });
        else if (type == "INTEGER" && isInteger(columnType) && *length > safeDigits(columnType))
            findings.push_back({ line, Severity::Warning, source.section, "FIELDNAME",
                "an Integer field of " + std::to_string(*length) + " characters" + into
                    + ": larger values fail or are cut" });
    }
    return findings;
}
