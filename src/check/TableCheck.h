#pragma once

#include "check/ConfigCheck.h"
#include "check/Finding.h"

#include <optional>
#include <string>
#include <vector>

class DbConnection;
struct RecordModel;

// A column of a database table as the server describes it.
struct TableColumn {
    std::string name;
    std::string dataType; // lower case: varchar, int, date, ...
    std::optional<long long> length; // characters, for the text types
    std::string columnType; // as the server writes it: varchar(20), int(11), ...
};

// The columns of a table of the selected database, in table order; none when there is no such
// table. Throws std::runtime_error with the server's error when it cannot be asked.
std::optional<std::vector<TableColumn>> tableColumns(DbConnection& connection, const std::string& table);

// Whether the table that PRIMARY's TABLE names can take what the configured columns give: the
// table exists, every FIELDNAME that takes part is one of its columns, and each column's type
// and length can hold the field's values. `table` is what tableColumns found.
std::vector<Finding> checkTable(const RecordModel& configured, const std::vector<ColumnSource>& columns,
    const std::optional<std::vector<TableColumn>>& table);
