#include "db/TableTraits.h"

#include "db/DbConnection.h"
#include "db/SqlStatement.h"
#include "text/Blank.h"

#include <algorithm>

namespace {

// A value of a catalogue row; the catalogue's NULLs read as empty.
std::string valueOf(const DbConnection::Row& row, size_t column)
{
    return row.at(column).value_or(std::string());
}

std::string lower(std::string_view text)
{
    std::string lowered(text);
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
        [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return lowered;
}

} // namespace

bool TableTraits::uniqueBy(std::string_view column) const
{
    const std::string name = lower(column);
    return std::any_of(uniqueKeys.begin(), uniqueKeys.end(),
        [&](const std::vector<std::string>& key) { return key.size() == 1 && key.front() == name; });
}

bool TableTraits::uniqueOnlyBy(std::string_view column) const
{
    if (uniqueKeys.empty())
        return false;
    const std::string name = lower(column);
    return std::all_of(uniqueKeys.begin(), uniqueKeys.end(),
        [&](const std::vector<std::string>& key) { return key.size() == 1 && key.front() == name; });
}

const ColumnTraits* TableTraits::column(std::string_view name) const
{
    const std::string lowered = lower(name);
    for (const ColumnTraits& traits : columns)
        if (traits.name == lowered)
            return &traits;
    return nullptr;
}

std::string TableTraits::columnType(std::string_view name) const
{
    const ColumnTraits* traits = column(name);
    return traits ? traits->type : std::string();
}

bool TableTraits::hasAutoIncrement() const
{
    return std::any_of(columns.begin(), columns.end(), [](const ColumnTraits& c) { return c.autoIncrement; });
}

std::optional<TableTraits> learnTableTraits(
    DbConnection& connection, std::string_view table, std::string& error)
{
    const std::string name(text::trimmed(table));
    if (name.empty() || name.find_first_of(".`\"") != std::string::npos) {
        error = "the table " + name + " is not a plain table name";
        return std::nullopt;
    }
    const auto failed = [&] {
        error = "the catalogue could not be read: ERROR " + std::to_string(connection.errorNumber()) + ": "
            + connection.errorText();
        return std::nullopt;
    };
    // The catalogue compares names without regard to case; the table is the one spelt exactly as
    // configured, or else the only one spelt so without regard to case.
    const auto tables
        = connection.selectRows("SELECT TABLE_NAME, t.ENGINE, e.TRANSACTIONS FROM information_schema.TABLES t"
                                " LEFT JOIN information_schema.ENGINES e ON e.ENGINE = t.ENGINE"
                                " WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = '"
            + EscapeSQLValue(name) + "'");
    if (!tables)
        return failed();
    const DbConnection::Row* found = nullptr;
    for (const auto& row : *tables)
        if (valueOf(row, 0) == name)
            found = &row;
    if (!found && tables->size() == 1)
        found = &tables->front();
    if (!found) {
        error = "the table " + name + " is not in the database";
        return std::nullopt;
    }
    const std::string exact = valueOf(*found, 0);
    const std::string where
        = " WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = '" + EscapeSQLValue(exact) + "'";
    const auto ofTable = [&](const DbConnection::Row& row) { return valueOf(row, 0) == exact; };
    TableTraits traits;
    traits.engine = valueOf(*found, 1);
    traits.transactional = valueOf(*found, 2) == "YES";

    const auto keys = connection.selectRows(
        "SELECT TABLE_NAME, INDEX_NAME, COLUMN_NAME, SUB_PART FROM information_schema.STATISTICS" + where
        + " AND NON_UNIQUE = 0 ORDER BY INDEX_NAME, SEQ_IN_INDEX");
    if (!keys)
        return failed();
    std::string index;
    for (const auto& row : *keys) {
        if (!ofTable(row))
            continue;
        if (traits.uniqueKeys.empty() || valueOf(row, 1) != index)
            traits.uniqueKeys.emplace_back();
        index = valueOf(row, 1);
        std::string name = lower(valueOf(row, 2));
        if (!valueOf(row, 3).empty())
            name += "(" + valueOf(row, 3) + ")";
        traits.uniqueKeys.back().push_back(std::move(name));
    }

    const auto columns = connection.selectRows(
        "SELECT TABLE_NAME, COLUMN_NAME, DATA_TYPE, COLUMN_TYPE, EXTRA, CHARACTER_MAXIMUM_LENGTH,"
        " NUMERIC_PRECISION, NUMERIC_SCALE, DATETIME_PRECISION, CHARACTER_SET_NAME, IS_NULLABLE,"
        " COLUMN_DEFAULT IS NULL"
        " FROM information_schema.COLUMNS"
        + where);
    if (!columns)
        return failed();
    const auto number = [](const std::string& text) { return text.empty() ? 0ull : std::stoull(text); };
    for (const auto& row : *columns) {
        if (!ofTable(row))
            continue;
        ColumnTraits& column = traits.columns.emplace_back();
        column.name = lower(valueOf(row, 1));
        column.type = lower(valueOf(row, 2));
        column.isUnsigned = lower(valueOf(row, 3)).find("unsigned") != std::string::npos;
        column.autoIncrement = lower(valueOf(row, 4)).find("auto_increment") != std::string::npos;
        if (!valueOf(row, 5).empty())
            column.maxCharacters = number(valueOf(row, 5));
        column.precision = static_cast<int>(number(valueOf(row, 6)));
        column.scale = static_cast<int>(number(valueOf(row, 7)));
        column.fractionDigits = static_cast<int>(number(valueOf(row, 8)));
        column.charset = lower(valueOf(row, 9));
        // A nullable column's missing default reads "NULL" (MariaDB) or NULL; a NOT NULL column
        // without one has NULL. Generated columns are never given a value.
        const std::string extra = lower(valueOf(row, 4));
        const bool generated = extra.find("generated") != std::string::npos
            || extra.find("virtual") != std::string::npos || extra.find("persistent") != std::string::npos
            || extra.find("stored") != std::string::npos;
        column.needsValue
            = valueOf(row, 10) == "NO" && valueOf(row, 11) == "1" && !column.autoIncrement && !generated;
    }

    // A trigger fires otherwise for a batch's INSERT ... ON DUPLICATE KEY UPDATE than for the
    // UPDATE and INSERT of one record.
    const auto triggers
        = connection.selectRows("SELECT EVENT_OBJECT_TABLE FROM information_schema.TRIGGERS"
                                " WHERE TRIGGER_SCHEMA = DATABASE() AND EVENT_OBJECT_TABLE = '"
            + EscapeSQLValue(exact) + "'");
    if (!triggers)
        return failed();
    traits.triggers = static_cast<int>(std::count_if(triggers->begin(), triggers->end(), ofTable));
    return traits;
}
