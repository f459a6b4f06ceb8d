#pragma once

#include "db/SqlStatement.h"
#include "model/KeyValueList.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct RecordModel;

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
    // The record's primary value.
    std::string keyValue(int row) const;

    // For a batch INSERT, as text or bound as arrays: the record's values as its INSERT writes
    // them, one for each of columns() that takes part (marked in `present`), added to `bytes`
    // (each value's end added to `ends`), and how each is bound, one letter a value: 'T' a text
    // (what the INSERT quotes), 'N' an exact number (what it writes unquoted, given as the server
    // reads it: " +12.50" as 12.50, ".5" as 0.5, "-0.00" as 0.00), 'X' a number whose digits the
    // server would read otherwise when bound than written (more than 30 digits on a side: the
    // statement then goes as text). True when the primary value takes part exactly as the cell
    // holds it, as the UPDATE's key does.
    bool insertValues(int row, std::string& bytes, std::vector<size_t>& ends, std::string& kinds,
        std::vector<bool>& present) const;
    // True when the record's UPDATE would assign at least one column (its key set aside).
    bool updatesAnything(const std::vector<bool>& present) const;
    // For a batch of UPDATEs made one UPDATE of the table joined with the batch's rows: appends
    // "SELECT 'key' AS keyName, v AS column, ...", the key quoted as the UPDATE's where compares
    // it and each value as the UPDATE assigns it, and marks in `present` which of columns() it
    // assigns. False (nothing appended) when the record has no UPDATE.
    bool appendUpdateSelect(int row, std::string& select, std::vector<bool>& present) const;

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

    const std::vector<Column>& columns() const { return m_columns; }
    const std::string& table() const { return m_table; }
    const std::string& keyName() const { return m_keyName; }
    int primaryColumn() const;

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
