#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

class DbConnection;

// What the catalogue says of one column: enough to tell whether a key's text is exactly what the
// column stores.
struct ColumnTraits {
    std::string name; // lower case
    std::string type; // DATA_TYPE in lower case: int, varchar, datetime, ...
    bool isUnsigned = false;
    bool autoIncrement = false;
    std::optional<unsigned long long> maxCharacters; // CHARACTER_MAXIMUM_LENGTH of a text column
    int precision = 0; // NUMERIC_PRECISION
    int scale = 0; // NUMERIC_SCALE
    int fractionDigits = 0; // DATETIME_PRECISION
    std::string charset; // CHARACTER_SET_NAME in lower case; empty for a column without one
};

// What the server's catalogue says of a table in the selected database: whether a batch of
// statements on it can be undone, which columns must be unique, its columns and its triggers.
struct TableTraits {
    std::string engine;
    bool transactional = false;
    // The columns of each unique index, the primary key included, in lower case; a column of
    // which the index holds only a prefix is written "name(prefix)".
    std::vector<std::vector<std::string>> uniqueKeys;
    std::vector<ColumnTraits> columns;
    int triggers = 0;

    // True when the column's values are unique and no other set of columns has to be: then a
    // clash on insert is a clash on that column and nothing else.
    bool uniqueOnlyBy(std::string_view column) const;
    // The column of that name (any letter case); none for a column the table lacks.
    const ColumnTraits* column(std::string_view name) const;
    // The column's type; empty for a column the table lacks.
    std::string columnType(std::string_view name) const;
    bool hasAutoIncrement() const;
};

// Asks information_schema; the reason in the error text when the table cannot be found or the
// catalogue cannot be read. A table named with a database or quotes is not looked up.
std::optional<TableTraits> learnTableTraits(
    DbConnection& connection, std::string_view table, std::string& error);
