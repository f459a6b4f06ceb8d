#include "db/TableUpdate.h"

#include "app/Workflow.h"
#include "config/RecordModel.h"
#include "db/DbConnection.h"
#include "import/TypeDefault.h"
#include "text/Blank.h"
#include "text/WholeNumber.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>

namespace {

// Shows the log window for the run and puts its visibility back however the run ends.
class LogWindowDuringRun final {
public:
    explicit LogWindowDuringRun(UserInterface& ui) : m_ui(ui), m_wasVisible(ui.isLogVisible())
    {
        m_ui.showLog();
    }
    ~LogWindowDuringRun() { m_ui.setLogVisible(m_wasVisible); }
    LogWindowDuringRun(const LogWindowDuringRun&) = delete;
    LogWindowDuringRun& operator=(const LogWindowDuringRun&) = delete;

private:
    UserInterface& m_ui;
    bool m_wasVisible;
};

// The run never yields to the event loop; it only lets the window repaint now and then.
class PaintTicker final {
public:
    explicit PaintTicker(UserInterface& ui) : m_ui(ui), m_next(Clock::now() + kInterval) {}
    void tick()
    {
        const auto now = Clock::now();
        if (now < m_next)
            return;
        m_ui.keepPainted();
        m_next = now + kInterval;
    }

private:
    using Clock = std::chrono::steady_clock;
    static constexpr auto kInterval = std::chrono::milliseconds(200);
    UserInterface& m_ui;
    Clock::time_point m_next;
};

const std::string& primaryDefinitionValue(const RecordModel& model, std::string_view key)
{
    return model.grid.definition(model.primaryColumn)->value(key);
}

void sendUpdate(Workflow& workflow, const std::string& text, int& result, bool& matchedNone)
{
    DbConnection& connection = workflow.connection();
    result = connection.query(text);
    connection.discardResults();
    const std::string info = connection.info();
    workflow.noteStatementResult(result);
    workflow.ui().appendLog("UPDATING: " + FlattenForLog(text) + " Result: " + std::to_string(result) + "|"
                            + info);
    matchedNone = result == 0 && matchedRows(info) == 0;
}

void sendInsert(Workflow& workflow, const std::string& text)
{
    const int result = workflow.connection().query(text);
    workflow.noteStatementResult(result);
    workflow.ui().appendLog("INSERTING: " + text + " Result: " + std::to_string(result));
}

void writeRecord(Workflow& workflow, DoMode mode, int row, StatementList& list)
{
    const RecordModel& model = workflow.model();
    if (model.primaryColumn < 0)
        throw std::runtime_error("No record can be written: the configuration has no PRIMARY section");
    const ColumnDefinition* primary = model.grid.definition(model.primaryColumn);
    if (!primary || primary->value("TABLE").empty())
        return;

    int updateResult = 0;
    bool matchedNone = false;
    if (mode == DoMode::UpdateOrInsert || mode == DoMode::UpdateOnly) {
        if (buildUpdate(model, row, list)) {
            if (text::trimmed(list[1]) == "set")
                workflow.ui().appendLog("UPDATE QUERY: Nothing to update.");
            else
                sendUpdate(workflow, statementText(list), updateResult, matchedNone);
        }
    }
    if (mode == DoMode::InsertOnly
        || (mode == DoMode::UpdateOrInsert && (updateResult != 0 || matchedNone))) {
        buildInsert(model, row, list);
        sendInsert(workflow, statementText(list));
    }
}

}  // namespace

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

std::optional<ColumnValue> columnValue(const ColumnDefinition& definition, std::string_view cell)
{
    const std::string type = text::toUpperAscii(definition.value("FIELDTYPE"));
    const std::string rule = text::toUpperAscii(definition.value("IFEMPTY"));

    ColumnValue column;
    if (type == "STRING" || type == "HEBSTRING" || type == "DATE" || type == "TIME" || type == "BOOLEAN")
        column.quoted = true;
    else if (type == "INTEGER" || type == "REAL")
        column.quoted = false;
    else
        return std::nullopt;

    if (rule.empty() || rule == "NOTHING")
        column.value = cell;
    else if (rule == "ZERO")
        column.value = text::isBlank(cell) ? TypeDefault(cell, type) : std::string(cell);
    else if (rule == "EXCLUDE" && !text::isBlank(cell))
        column.value = cell;
    else
        return std::nullopt;
    return column;
}

bool buildUpdate(const RecordModel& model, int row, StatementList& list)
{
    const RecordGrid& grid = model.grid;
    const std::string& keyName = primaryDefinitionValue(model, "FIELDNAME");
    const std::string_view keyValue = grid.cell(model.primaryColumn, row);
    if (keyName.empty() || keyValue.empty())
        return false;

    UpdateStart(list, primaryDefinitionValue(model, "TABLE"));
    for (int column = 0; column < grid.columnCount(); ++column) {
        if (column == model.primaryColumn)
            continue;
        const std::string_view cell = grid.cell(column, row);
        if (cell.empty())
            continue;
        const ColumnDefinition* definition = grid.definition(column);
        if (!definition || definition->value("FIELDNAME").empty() || definition->value("UPDATE") != "Y")
            continue;
        const auto value = columnValue(*definition, cell);
        if (!value)
            continue;
        if (value->quoted)
            UpdateQuoted(list, definition->value("FIELDNAME"), value->value);
        else
            UpdateUnquoted(list, definition->value("FIELDNAME"), value->value);
    }
    UpdateClose(list, keyName, keyValue);
    return true;
}

void buildInsert(const RecordModel& model, int row, StatementList& list)
{
    const RecordGrid& grid = model.grid;
    InsertStart(list, primaryDefinitionValue(model, "TABLE"));
    for (int column = 0; column < grid.columnCount(); ++column) {
        const std::string_view cell = grid.cell(column, row);
        if (cell.empty())
            continue;
        const ColumnDefinition* definition = grid.definition(column);
        if (!definition)
            continue;
        // The key column always takes part, whatever its INSERT key says.
        if (column != model.primaryColumn
            && (definition->value("FIELDNAME").empty() || definition->value("INSERT") != "Y"))
            continue;
        const auto value = columnValue(*definition, cell);
        if (!value)
            continue;
        if (value->quoted)
            InsertQuoted(list, definition->value("FIELDNAME"), value->value);
        else
            InsertUnquoted(list, definition->value("FIELDNAME"), value->value);
    }
    InsertClose(list);
}

std::optional<int> matchedRows(std::string_view info)
{
    constexpr std::string_view label = "Rows matched:";
    const auto at = info.find(label);
    if (at == std::string_view::npos)
        return std::nullopt;
    std::string_view count = info.substr(at + label.size());
    const auto start = count.find_first_not_of(' ');
    if (start == std::string_view::npos)
        return std::nullopt;
    count = count.substr(start);
    return parseWholeNumber(count.substr(0, count.find(' ')));
}

void updateTable(Workflow& workflow)
{
    RecordModel& model = workflow.model();
    LogWindowDuringRun logWindow(workflow.ui());
    PaintTicker painter(workflow.ui());
    StatementList list;
    const DoMode mode = doMode(model.settings);

    const int first = model.incrementalUpload ? std::max(model.firstRowToUpload, 1) : 1;
    const int last = model.grid.rowCount() - 2;
    for (int row = first; row <= last; ++row) {
        writeRecord(workflow, mode, row, list);
        painter.tick();
    }
    model.firstRowToUpload = model.grid.rowCount() - 1;
}
