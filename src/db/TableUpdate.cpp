#include "db/TableUpdate.h"

#include "db/DbConnection.h"
#include "db/SqlFieldType.h"
#include "model/RecordModel.h"
#include "text/Blank.h"
#include "text/Pacer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <utility>

namespace {

// What one run reuses from record to record.
struct RunBuffers {
    StatementList list;
    std::string text;
    std::string updateText; // the record's UPDATE, kept while its INSERT is built in text
    std::string line;
};

// The connection and the report of one run.
struct RunTarget {
    DbConnection& connection;
    const TableUpdateReport& report;
};

// After a statement's own line, the server's account of why it failed.
void logFailure(const RunTarget& target, RunBuffers& buffers)
{
    std::string& line = buffers.line;
    line.assign("ERROR ");
    line += std::to_string(target.connection.errorNumber());
    line += ": ";
    line += target.connection.errorText();
    target.report.log(line, LogKind::Failure);
}

void sendUpdate(const RunTarget& target, RunBuffers& buffers, int& result, bool& matchedNone)
{
    DbConnection& connection = target.connection;
    result = connection.query(buffers.text);
    connection.discardResults();
    const std::string info = connection.info();
    matchedNone = result == 0 && connection.matchedRows() == 0u;
    target.report.statementResult(result);
    std::string& line = buffers.line;
    line.assign("UPDATING: ");
    line += FlattenForLog(buffers.text);
    line += " Result: ";
    line += std::to_string(result);
    line += '|';
    line += info;
    target.report.log(line, result == 0 ? LogKind::Plain : LogKind::FailedStatement);
    if (result != 0)
        logFailure(target, buffers);
}

int sendInsert(const RunTarget& target, RunBuffers& buffers)
{
    const int result = target.connection.query(buffers.text);
    target.report.statementResult(result);
    std::string& line = buffers.line;
    line.assign("INSERTING: ");
    line += buffers.text;
    line += " Result: ";
    line += std::to_string(result);
    target.report.log(line, result == 0 ? LogKind::Plain : LogKind::FailedStatement);
    if (result != 0)
        logFailure(target, buffers);
    return result;
}

// What became of one record.
enum class RecordFate { Updated, Inserted, NotWritten, LeftAlone, Kept };

// The statements of one record, as DO asks for them. A record whose last statement failed did
// not reach the table: it goes to the report's rejected records with the statements DO gives it.
RecordFate writeRecord(const RunTarget& target, DoMode mode, const RecordStatements& statements, int row,
    int number, RunBuffers& buffers)
{
    int updateResult = 0;
    bool matchedNone = false;
    bool updateSent = false;
    bool insertSent = false;
    if (mode == DoMode::UpdateOrInsert || mode == DoMode::UpdateOnly) {
        if (statements.buildUpdate(row, buffers.list)) {
            if (text::trimmed(buffers.list[1]) == "set") {
                target.report.log("UPDATE QUERY: Nothing to update.", LogKind::Plain);
            } else {
                statementText(buffers.list, buffers.text);
                sendUpdate(target, buffers, updateResult, matchedNone);
                // Swapped, not copied: most records succeed and need no copy of their statements.
                std::swap(buffers.text, buffers.updateText);
                updateSent = true;
            }
        }
    }
    int result = updateResult;
    if (mode == DoMode::InsertOnly
        || (mode == DoMode::UpdateOrInsert && (updateResult != 0 || matchedNone))) {
        statements.buildInsert(row, buffers.list);
        statementText(buffers.list, buffers.text);
        result = sendInsert(target, buffers);
        insertSent = true;
        if (result == 0)
            return RecordFate::Inserted;
    }
    if (result == 0)
        return updateSent && !matchedNone ? RecordFate::Updated : RecordFate::LeftAlone;
    // A service that reconnects sends it again once the server is back.
    if (target.report.keepOnLostConnection && target.connection.connectionLost())
        return RecordFate::Kept;
    RejectedRecord rejected;
    if (updateSent)
        rejected.statements.push_back(buffers.updateText);
    if (insertSent)
        rejected.statements.push_back(buffers.text);
    rejected.number = number;
    rejected.key = statements.keyValue(row);
    rejected.errorNumber = target.connection.errorNumber();
    rejected.errorText = target.connection.errorText();
    target.report.rejected(rejected);
    return RecordFate::NotWritten;
}

} // namespace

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

TableUpdateSummary updateTable(RecordModel& model, DbConnection& connection, const TableUpdateReport& report)
{
    TableUpdateSummary summary;
    const RunTarget target { connection, report };
    // The run never yields to the event loop; it only lets the window repaint now and then.
    Pacer painter(report.steadyClock, std::chrono::milliseconds(200));
    RunBuffers buffers;
    const DoMode mode = doMode(model.settings);

    const int first = model.incrementalUpload ? std::max(model.firstRowToUpload, 1) : 1;
    const int last = model.grid.rowCount() - 2;
    summary.lastRecord = last + model.releasedRecords;
    int nextRow = last + 1;
    const auto started = report.steadyClock();
    const auto progress = [&](int row) {
        RunProgress p;
        p.done = row - first + 1;
        p.total = last - first + 1;
        p.fraction = static_cast<double>(p.done) / p.total;
        p.failed = summary.notWritten;
        p.seconds = std::chrono::duration<double>(report.steadyClock() - started).count();
        return p;
    };
    if (first <= last) {
        if (model.primaryColumn < 0)
            throw std::runtime_error("No record can be written: the configuration has no PRIMARY section");
        // Without a definition or a TABLE, every record is passed over.
        const ColumnDefinition* primary = model.grid.definition(model.primaryColumn);
        if (primary && !primary->value("TABLE").empty() && mode != DoMode::Nothing) {
            const RecordStatements statements(model);
            for (int row = first; row <= last; ++row) {
                const int number = row + model.releasedRecords;
                if (report.stopRequested && report.stopRequested()) {
                    summary.stoppedAfter = number - 1;
                    nextRow = row;
                    break;
                }
                const RecordFate fate = writeRecord(target, mode, statements, row, number, buffers);
                if (fate == RecordFate::Kept) {
                    summary.keptFromRow = row;
                    summary.connectionLostAfter = number - 1;
                    break;
                }
                summary.count(fate == RecordFate::Updated, fate == RecordFate::Inserted,
                    fate == RecordFate::NotWritten);
                if (fate == RecordFate::NotWritten && connection.connectionLost()
                    && !summary.connectionLostAfter)
                    summary.connectionLostAfter = number - 1;
                if (painter.due() && report.progress)
                    report.progress(progress(row));
            }
        }
    }
    model.firstRowToUpload = summary.keptFromRow.value_or(nextRow);
    return summary;
}

std::vector<RejectedRecord> unsentRecords(
    const RecordModel& model, int firstRow, int lastRow, int errorNumber, const std::string& errorText)
{
    std::vector<RejectedRecord> records;
    const DoMode mode = doMode(model.settings);
    const ColumnDefinition* primary
        = model.primaryColumn < 0 ? nullptr : model.grid.definition(model.primaryColumn);
    if (!primary || primary->value("TABLE").empty() || mode == DoMode::Nothing)
        return records;
    const RecordStatements statements(model);
    StatementList list;
    std::string text;
    for (int row = std::max(firstRow, 1); row <= std::min(lastRow, model.grid.rowCount() - 2); ++row) {
        RejectedRecord record { row + model.releasedRecords, statements.keyValue(row), errorNumber, errorText,
            {} };
        if (mode != DoMode::InsertOnly && statements.buildUpdate(row, list)
            && text::trimmed(list[1]) != "set") {
            statementText(list, text);
            record.statements.push_back(text);
        }
        if (mode != DoMode::UpdateOnly) {
            statements.buildInsert(row, list);
            statementText(list, text);
            record.statements.push_back(text);
        }
        records.push_back(std::move(record));
    }
    return records;
}

std::vector<PlannedStatement> plannedStatements(const RecordModel& model)
{
    std::vector<PlannedStatement> planned;
    const DoMode mode = doMode(model.settings);
    const int last = model.grid.rowCount() - 2;
    if (last < 1)
        return planned;
    if (model.primaryColumn < 0)
        throw std::runtime_error("No record can be written: the configuration has no PRIMARY section");
    const ColumnDefinition* primary = model.grid.definition(model.primaryColumn);
    if (!primary || primary->value("TABLE").empty() || mode == DoMode::Nothing)
        return planned;
    const RecordStatements statements(model);
    StatementList list;
    for (int row = 1; row <= last; ++row) {
        const int number = row + model.releasedRecords;
        const std::string key = statements.keyValue(row);
        bool updateSent = false;
        if (mode == DoMode::UpdateOrInsert || mode == DoMode::UpdateOnly) {
            if (statements.buildUpdate(row, list)) {
                if (text::trimmed(list[1]) == "set") {
                    planned.push_back({ number, key, PlannedStatement::When::NothingToUpdate, {} });
                } else {
                    planned.push_back({ number, key, PlannedStatement::When::Always, {} });
                    statementText(list, planned.back().text);
                    updateSent = true;
                }
            }
        }
        // Under UPDATE&INSERT the INSERT goes only after an UPDATE that was sent.
        if (mode == DoMode::InsertOnly || (mode == DoMode::UpdateOrInsert && updateSent)) {
            statements.buildInsert(row, list);
            planned.push_back({ number, key,
                mode == DoMode::InsertOnly ? PlannedStatement::When::Always
                                           : PlannedStatement::When::IfUpdateFindsNoRow,
                {} });
            statementText(list, planned.back().text);
        }
    }
    return planned;
}

TableUpdateSummary& TableUpdateSummary::operator+=(const TableUpdateSummary& other)
{
    records += other.records;
    updated += other.updated;
    inserted += other.inserted;
    notWritten += other.notWritten;
    return *this;
}

std::string TableUpdateSummary::logLine(double seconds) const
{
    char time[32];
    std::snprintf(time, sizeof time, "%.1f s", seconds);
    std::string line = "SUMMARY: " + std::to_string(records) + " records: " + std::to_string(written())
        + " written (" + std::to_string(updated) + " updated, " + std::to_string(inserted) + " inserted), "
        + std::to_string(notWritten) + " not written";
    if (leftAlone() > 0)
        line += ", " + std::to_string(leftAlone()) + " left as they were";
    line += ", ";
    line += time;
    if (stoppedAfter)
        line += "; stopped after record " + std::to_string(*stoppedAfter) + " of "
            + std::to_string(lastRecord);
    if (connectionLostAfter && *connectionLostAfter > 0)
        line += "; the connection was lost after record " + std::to_string(*connectionLostAfter);
    else if (connectionLostAfter)
        line += "; the connection was lost at the first record";
    return line;
}
