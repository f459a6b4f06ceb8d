#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

class DbConnection;

// What the server's catalogue says of a table in the selected database: whether a batch of
// statements on it can be undone, and which columns must be unique.
struct TableTraits {
    std::string engine;
    bool transactional = false;
    // The columns of each unique index, the primary key included, in lower case.
    std::vector<std::vector<std::string>> uniqueKeys;
    // The type of each column, as DATA_TYPE names it in lower case, by column name in lower case.
    std::vector<std::pair<std::string, std::string>> columnTypes;

    // True when the column's values are unique and no other set of columns has to be: then a
    // clash on insert is a clash on that column and nothing else.
    bool uniqueOnlyBy(std::string_view column) const;
    // The column's type; empty for a column the table lacks.
    std::string columnType(std::string_view column) const;
};

// Asks information_schema; the reason in the error text when the table cannot be found or the
// catalogue cannot be read. A table named with a database or quotes is not looked up.
std::optional<TableTraits> learnTableTraits(
    DbConnection& connection, std::string_view table, std::string& error);
