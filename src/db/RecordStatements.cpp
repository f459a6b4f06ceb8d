#include "db/RecordStatements.h"

#include "db/SqlFieldType.h"
#include "model/RecordModel.h"
#include "text/Blank.h"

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

// An unquoted number that, bound as an exact number, is the number its digits written in a
// statement are: a sign, at most 30 digits before and after a point (a literal of more digits
// becomes a floating-point number), and no negative zero. Blanks and a plus sign, which a
// statement passes over, are left to the text form.
char numberKind(std::string_view value)
{
    size_t at = value.starts_with('-') ? 1 : 0;
    const size_t whole = value.find_first_not_of("0123456789", at);
    const size_t wholeEnd = whole == std::string_view::npos ? value.size() : whole;
    if (wholeEnd == at || wholeEnd - at > 30)
        return 'X';
    size_t end = wholeEnd;
    if (end < value.size()) {
        if (value[end] != '.')
            return 'X';
        const size_t fraction = value.find_first_not_of("0123456789", end + 1);
        end = fraction == std::string_view::npos ? value.size() : fraction;
        if (end == wholeEnd + 1 || end - wholeEnd - 1 > 30 || end != value.size())
            return 'X';
    }
    if (at == 1 && value.find_first_not_of("0.", 1) == std::string_view::npos)
        return 'X';
    return 'N';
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
        bytes += value;
        ends.push_back(bytes.size());
        kinds += column.quoted || !isPlainNumber(value) ? 'T' : numberKind(value);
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
