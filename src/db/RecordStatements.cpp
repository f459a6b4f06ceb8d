#include "db/RecordStatements.h"

#include "db/SqlFieldType.h"
#include "model/RecordModel.h"
#include "text/Blank.h"

#include <algorithm>

DoMode doMode(const std::optional<SettingsList>& settings)
{
    if (!settings)
        return DoMode::Nothing;
    const std::string& value = settings->value("DO");
    if (value.empty() || value == "UPDATE&INSERT")
        return DoMode::UpdateOrInsert;
    if (value == "UPDATEONLY")
        return DoMode::UpdateOnly;
    if (value == "INSERTONLY")
        return DoMode::InsertOnly;
    return DoMode::Nothing;
}

RecordStatements::Column::Column(int column, const ColumnDefinition& definition)
    : index(column)
    , fieldName(definition.value("FIELDNAME"))
    , upperType(text::toUpperAscii(definition.value("FIELDTYPE")))
{
    const SqlFieldType type = sqlFieldType(upperType);
    typed = type.written;
    quoted = type.quoted;

    const std::string rule = text::toUpperAscii(definition.value("IFEMPTY"));
    ruleKnown = true;
    if (rule.empty() || rule == "NOTHING")
        blank = Blank::Keep;
    else if (rule == "ZERO")
        blank = Blank::TypeDefault;
    else if (rule == "EXCLUDE")
        blank = Blank::LeftOut;
    else
        ruleKnown = false;

    inUpdate = !fieldName.empty() && definition.value("UPDATE") == "Y";
    inInsert = !fieldName.empty() && definition.value("INSERT") == "Y";
}

std::optional<std::string_view> RecordStatements::Column::valueText(
    std::string_view cell, std::string& scratch) const
{
    if (!typed || !ruleKnown)
        return std::nullopt;
    if (blank != Blank::Keep && text::isBlank(cell)) {
        if (blank == Blank::LeftOut)
            return std::nullopt;
        scratch = TypeDefault(cell, upperType);
        return std::string_view(scratch);
    }
    return cell;
}

std::optional<ColumnValue> RecordStatements::Column::value(std::string_view cell) const
{
    std::string scratch;
    const auto text = valueText(cell, scratch);
    if (!text)
        return std::nullopt;
    return ColumnValue { quoted, std::string(*text) };
}

std::optional<ColumnValue> columnValue(const ColumnDefinition& definition, std::string_view cell)
{
    return RecordStatements::Column(0, definition).value(cell);
}

RecordStatements::RecordStatements(const RecordModel& model)
    : m_model(model)
{
    const RecordGrid& grid = model.grid;
    const ColumnDefinition& primary = *grid.definition(model.primaryColumn);
    m_table = primary.value("TABLE");
    m_keyName = primary.value("FIELDNAME");
    for (int column = 0; column < grid.columnCount(); ++column) {
        const ColumnDefinition* definition = grid.definition(column);
        if (!definition)
            continue;
        Column plan(column, *definition);
        if (column == model.primaryColumn) {
            // The key column is never assigned, and always takes part in the INSERT.
            plan.inUpdate = false;
            plan.inInsert = true;
        }
        if ((plan.inUpdate || plan.inInsert) && plan.typed && plan.ruleKnown)
            m_columns.push_back(std::move(plan));
    }
}

template <typename AddColumn>
void RecordStatements::forEachValue(int row, bool Column::*takesPart, AddColumn&& add) const
{
    const RecordGrid& grid = m_model.grid;
    std::string scratch;
    for (const Column& column : m_columns) {
        if (!(column.*takesPart))
            continue;
        const std::string_view cell = grid.cell(column.index, row);
        if (cell.empty())
            continue;
        if (const auto value = column.valueText(cell, scratch))
            add(column, *value);
    }
}

std::string RecordStatements::keyValue(int row) const
{
    return std::string(m_model.grid.cell(m_model.primaryColumn, row));
}

int RecordStatements::primaryColumn() const
{
    return m_model.primaryColumn;
}

namespace {

// Appends a plain number (isPlainNumber) as an exact number bound to a prepared statement must
// be given so that the server reads it as it reads the number written in a statement: without the
// blanks and the plus sign that a statement passes over, without leading zeros, with a zero
// before a point that has no digit before it (".50" is 0.50), and a negative zero as zero (the
// statement's minus of zero is zero). Every digit after the point stays, since they tell how many
// decimals a text column is given ("12." is 12, "12.50" is 12.50). Returns 'N'; 'X' when a part has
// more than 30 digits, which a literal reads otherwise than a bound value is read (a floating-point
// number). Written in a statement, the appended text reads as the number the record's own
// statement writes.
char appendExactNumber(std::string& bytes, std::string_view value)
{
    const size_t first = value.find_first_not_of(' ');
    value = value.substr(first, value.find_last_not_of(' ') - first + 1);
    const bool negative = value.front() == '-';
    if (negative || value.front() == '+')
        value.remove_prefix(1);
    const size_t point = value.find('.');
    std::string_view whole = value.substr(0, point);
    const std::string_view fraction
        = point == std::string_view::npos ? std::string_view() : value.substr(point);
    const size_t written = whole.size();
    whole.remove_prefix(std::min(whole.find_first_not_of('0'), whole.size()));
    const bool zero = whole.empty() && fraction.find_first_not_of("0.") == std::string_view::npos;
    if (negative && !zero)
        bytes += '-';
    if (whole.empty())
        bytes += '0';
    bytes += whole;
    bytes += fraction;
    return whole.size() > 30 || fraction.size() > 31 || written > 60 ? 'X' : 'N';
}

} // namespace

bool RecordStatements::insertValues(int row, std::string& bytes, std::vector<size_t>& ends,
    std::string& kinds, std::vector<bool>& present) const
{
    const std::string_view keyCell = m_model.grid.cell(m_model.primaryColumn, row);
    bool keyAsCell = false;
    kinds.clear();
    present.assign(m_columns.size(), false);
    forEachValue(row, &Column::inInsert, [&](const Column& column, std::string_view value) {
        if (column.index == m_model.primaryColumn)
            keyAsCell = value == keyCell;
        present[static_cast<size_t>(&column - m_columns.data())] = true;
        if (column.quoted || !isPlainNumber(value)) {
            bytes += value;
            kinds += 'T';
        } else {
            kinds += appendExactNumber(bytes, value);
        }
        ends.push_back(bytes.size());
    });
    return keyAsCell;
}

bool RecordStatements::updatesAnything(const std::vector<bool>& present) const
{
    for (size_t at = 0; at < m_columns.size(); ++at)
        if (present[at] && m_columns[at].inUpdate)
            return true;
    return false;
}

bool RecordStatements::appendUpdateSelect(int row, std::string& select, std::vector<bool>& present) const
{
    const std::string_view keyCell = m_model.grid.cell(m_model.primaryColumn, row);
    if (m_keyName.empty() || keyCell.empty())
        return false;
    present.assign(m_columns.size(), false);
    select += "SELECT ";
    appendSqlValue(select, keyCell, true);
    select += " AS ";
    select += m_keyName;
    forEachValue(row, &Column::inUpdate, [&](const Column& column, std::string_view value) {
        present[static_cast<size_t>(&column - m_columns.data())] = true;
        select += ',';
        appendSqlValue(select, value, column.quoted);
        select += " AS ";
        select += column.fieldName;
    });
    return true;
}

bool RecordStatements::buildUpdate(int row, StatementList& list) const
{
    const std::string_view keyValue = m_model.grid.cell(m_model.primaryColumn, row);
    if (m_keyName.empty() || keyValue.empty())
        return false;

    UpdateStart(list, m_table);
    forEachValue(row, &Column::inUpdate, [&](const Column& column, std::string_view value) {
        if (column.quoted)
            UpdateQuoted(list, column.fieldName, value);
        else
            UpdateUnquoted(list, column.fieldName, value);
    });
    UpdateClose(list, m_keyName, keyValue);
    return true;
}

void RecordStatements::buildInsert(int row, StatementList& list) const
{
    InsertStart(list, m_table);
    forEachValue(row, &Column::inInsert, [&](const Column& column, std::string_view value) {
        if (column.quoted)
            InsertQuoted(list, column.fieldName, value);
        else
            InsertUnquoted(list, column.fieldName, value);
    });
    InsertClose(list);
}

bool buildUpdate(const RecordModel& model, int row, StatementList& list)
{
    return RecordStatements(model).buildUpdate(row, list);
}

void buildInsert(const RecordModel& model, int row, StatementList& list)
{
    RecordStatements(model).buildInsert(row, list);
}
