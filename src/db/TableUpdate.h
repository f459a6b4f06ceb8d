#pragma once

#include "db/SqlStatement.h"
#include "model/KeyValueList.h"
#include "text/Pacer.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class DbConnection;
struct RecordModel;

// Where a table update reports to whoever runs it.
struct TableUpdateReport {
    std::function<void(const std::string& line)> log;
    // Each statement's result as the server gave it: 0 on success.
    std::function<void(int result)> statementResult;
    // Called now and then during a long run, paced by the clock.
    std::function<void()> keepPainted;
    SteadyClock steadyClock;
};

// Step 4's work: writes the grid's records to the table as DO asks, from the first row to upload
// when the incremental upload flag is set, else from row 1; the first row to upload then moves
// behind the last record.
void updateTable(RecordModel& model, DbConnection& connection, const TableUpdateReport& report);

// What the SETUP key DO asks for each record.
enum class DoMode {
    Nothing, // no settings list, or a DO value outside the four below
    UpdateOrInsert, // DO absent, empty or "UPDATE&INSERT": an INSERT follows a failed or unmatched UPDATE
    UpdateOnly, // "UPDATEONLY"
    InsertOnly, // "INSERTONLY"
};
DoMode doMode(const std::optional<SettingsList>& settings);

// How one cell takes part in a statement, after the empty-value rule (IFEMPTY) and the type
// rule (FIELDTYPE); none when the column is left out. The cell must not be empty.
struct ColumnValue {
    bool quoted = true;
    std::string value;
};
std::optional<ColumnValue> columnValue(const ColumnDefinition& definition, std::string_view cell);

// What a run needs of each column's definition, read once: the keys do not change during a run,
// and looking them up for every cell would cost more than building the statements.
class RecordStatements final {
public:
    // The primary column's definition must exist.
    explicit RecordStatements(const RecordModel& model);

    // The record's UPDATE, keyed on the primary column; false when the key name or the key
    // value is empty, and no UPDATE is made.
    bool buildUpdate(int row, StatementList& list) const;
    void buildInsert(int row, StatementList& list) const;

    struct Column {
        enum class Blank { Keep, TypeDefault, LeftOut };
        int index = 0;
        std::string fieldName;
        std::string upperType;
        bool quoted = true;
        bool typed = false; // the type rule lets it take part
        bool ruleKnown = false; // the empty-value rule lets a non-blank value take part
        Blank blank = Blank::Keep;
        bool inUpdate = false;
        bool inInsert = false;

        explicit Column(int column, const ColumnDefinition& definition);
        std::optional<ColumnValue> value(std::string_view cell) const;
        // The same without copying: the cell itself, or a type default kept in `scratch`.
        std::optional<std::string_view> valueText(std::string_view cell, std::string& scratch) const;
    };

private:
    // Calls add(column, value) for each column of the row that takes part (by the flag given),
    // with its cell not empty and its value after the empty-value and type rules.
    template <typename AddColumn> void forEachValue(int row, bool Column::*takesPart, AddColumn&& add) const;

    const RecordModel& m_model;
    std::string m_table;
    std::string m_keyName;
    std::vector<Column> m_columns;
};

// The same for a single record.
bool buildUpdate(const RecordModel& model, int row, StatementList& list);
void buildInsert(const RecordModel& model, int row, StatementList& list);
