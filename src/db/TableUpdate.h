#pragma once

#include "config/KeyValueList.h"
#include "db/SqlStatement.h"

#include <optional>
#include <string>
#include <string_view>

class Workflow;
struct RecordModel;

// Step 4's work, behind its gate: writes the grid's records to the table.
void updateTable(Workflow& workflow);

// What the SETUP key DO asks for each record.
enum class DoMode {
    Nothing,          // no settings list, or a DO value outside the four below
    UpdateOrInsert,   // DO absent, empty or "UPDATE&INSERT": an INSERT follows a failed or unmatched UPDATE
    UpdateOnly,       // "UPDATEONLY"
    InsertOnly,       // "INSERTONLY"
};
DoMode doMode(const std::optional<SettingsList>& settings);

// How one cell takes part in a statement, after the empty-value rule (IFEMPTY) and the type
// rule (FIELDTYPE); none when the column is left out. The cell must not be empty.
struct ColumnValue {
    bool quoted = true;
    std::string value;
};
std::optional<ColumnValue> columnValue(const ColumnDefinition& definition, std::string_view cell);

// The record's UPDATE, keyed on the primary column; false when the key name or the key value
// is empty, and no UPDATE is made. The primary column's definition must exist.
bool buildUpdate(const RecordModel& model, int row, StatementList& list);
// The record's INSERT. The primary column's definition must exist.
void buildInsert(const RecordModel& model, int row, StatementList& list);

// The matched count of an UPDATE's info text ("Rows matched: N  Changed: M  Warnings: W").
std::optional<int> matchedRows(std::string_view info);
