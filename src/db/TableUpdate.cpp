#include "db/TableUpdate.h"

#include "db/BatchWriter.h"
#include "db/DbConnection.h"
#include "db/RecordWriter.h"
#include "db/SqlFieldType.h"
#include "db/TableTraits.h"
#include "model/RecordModel.h"
#include "text/Blank.h"
#include "text/Pacer.h"
#include "text/WholeNumber.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <thread>
#include <utility>

bool isTransientError(int errorNumber)
{
    return errorNumber == 1213 || errorNumber == 1205 || errorNumber == kNodeNotReadyError;
}

void TransientRetry::wait(std::chrono::milliseconds length) const
{
    if (pause)
        pause(length);
    else
        std::this_thread::sleep_for(length);
}

WriteGrouping writeGrouping(const std::optional<SettingsList>& settings)
{
    WriteGrouping grouping;
    if (!settings)
        return grouping;
    const std::string& bulk = settings->value("BULK");
    if (!bulk.empty()) {
        const std::optional<int> records = parseWholeNumber(bulk);
        if (records && *records >= 0)
            grouping.batchRecords = *records;
        else
            grouping.problem
                = "BULK: " + bulk + " is not a number of records: records are written one by one";
    }
    grouping.allOrNothing = settings->value("ALLORNOTHING") == "Y";
    return grouping;
}

namespace {

// A run that is one transaction: begun before the first record, committed when every record was
// written, rolled back otherwise.
void beginRunTransaction(DbConnection& connection, const RecordStatements& statements)
{
    std::string error;
    const std::optional<TableTraits> traits = learnTableTraits(connection, statements.table(), error);
    if (traits && !traits->transactional)
        error = "the table's engine " + traits->engine + " cannot undo what the run wrote";
    if (!error.empty())
        throw std::runtime_error("ALLORNOTHING=Y cannot hold: " + error);
    if (connection.query("START TRANSACTION") != 0)
        throw std::runtime_error("ALLORNOTHING=Y cannot hold: ERROR "
            + std::to_string(connection.errorNumber()) + ": " + connection.errorText());
}

void finishRunTransaction(DbConnection& connection, const RecordModel& model, const TableUpdateReport& report,
    int firstRow, int lastRow, const std::vector<int>& rejectedNumbers, TableUpdateSummary& summary)
{
    const bool whole = !summary.stoppedAfter && !summary.keptFromRow && summary.notWritten == 0;
    if (whole) {
        if (connection.query("COMMIT") == 0) {
            report.log("COMMIT: every record was written; the run is committed", LogKind::Plain);
            return;
        }
        report.statementResult(connection.errorNumber());
        report.log(
            "COMMIT: ERROR " + std::to_string(connection.errorNumber()) + ": " + connection.errorText(),
            LogKind::Failure);
    }
    connection.query("ROLLBACK");
    summary.rolledBack = true;
    summary.updated = 0;
    summary.inserted = 0;
    const int released = model.releasedRecords;
    if (summary.keptFromRow) {
        // A service sends the whole run again once the server is back.
        summary.keptFromRow = firstRow;
        summary.connectionLostAfter = firstRow + released - 1;
        summary.records = 0;
        summary.notWritten = 0;
        report.log("ROLLBACK: the connection was lost; the run is sent again once the server is back",
            LogKind::Failure);
        return;
    }
    std::string why = "rolled back with the whole run";
    if (summary.failedRecord)
        why += " after record " + std::to_string(*summary.failedRecord) + " failed";
    else if (summary.stoppedAfter)
        why += ", which was stopped";
    for (RejectedRecord& record : unsentRecords(model, firstRow, lastRow, 0, why))
        if (std::find(rejectedNumbers.begin(), rejectedNumbers.end(), record.number) == rejectedNumbers.end())
            report.rejected(record);
    summary.records = lastRow - firstRow + 1;
    summary.notWritten = summary.records;
    report.log("ROLLBACK: the run is rolled back; the table is as it was before it", LogKind::Failure);
}

// The path of the batches, logged when it is learned: once per run, or once per session for a
// caller that keeps the memory of it.
BatchPlan learnBatchPlan(DbConnection& connection, DoMode mode, const RecordStatements& statements,
    int batchRecords, const TableUpdateReport& report)
{
    BatchPlanMemory* memory = report.batchPlanMemory;
    if (memory && memory->plan && memory->session == connection.sessionNumber())
        return *memory->plan;
    BatchPlan plan = planBatches(connection, mode, statements, batchRecords);
    // A lost connection is told by the reconnection, and the plan is learned again after it.
    if (plan.connectionLost && report.keepOnLostConnection)
        return plan;
    report.log(plan.logLine, LogKind::Plain);
    if (memory) {
        memory->session = connection.sessionNumber();
        memory->plan = plan;
    }
    return plan;
}

} // namespace

TableUpdateSummary updateTable(RecordModel& model, DbConnection& connection, const TableUpdateReport& report)
{
    TableUpdateSummary summary;
    // The run never yields to the event loop; it only lets the window repaint now and then.
    Pacer painter(report.steadyClock, std::chrono::milliseconds(200));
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
            const WriteGrouping grouping = writeGrouping(model.settings);
            // Inside a run that is one transaction, the records rejected before it was rolled back.
            std::vector<int> rejectedNumbers;
            TableUpdateReport runReport = report;
            // A deadlock ends the whole transaction on the server: a statement sent again would
            // land outside it. A run that is one transaction fails and is undone instead.
            if (grouping.allOrNothing)
                runReport.transientRetry.pauses.clear();
            if (grouping.allOrNothing)
                runReport.rejected = [&](const RejectedRecord& record) {
                    rejectedNumbers.push_back(record.number);
                    report.rejected(record);
                };
            RecordWriter records(connection, runReport, mode, statements);
            std::optional<BatchWriter> batches;
            int batchRecords = 1;
            if (!grouping.problem.empty())
                report.log(grouping.problem, LogKind::Plain);
            if (grouping.batchRecords > 0) {
                const BatchPlan plan
                    = learnBatchPlan(connection, mode, statements, grouping.batchRecords, report);
                if (plan.connectionLost && report.keepOnLostConnection) {
                    summary.keptFromRow = first;
                    summary.connectionLostAfter = first + model.releasedRecords - 1;
                    model.firstRowToUpload = first;
                    return summary;
                }
                if (plan.path != BatchPath::RecordByRecord) {
                    batches.emplace(
                        connection, runReport, model, statements, records, plan, grouping.allOrNothing);
                    batchRecords = grouping.batchRecords;
                }
            }
            RunSpan* const span = report.runSpan;
            if (grouping.allOrNothing && !(span && span->begun)) {
                beginRunTransaction(connection, statements);
                if (span)
                    span->begun = true;
            }
            for (int row = first; row <= last;) {
                const int number = row + model.releasedRecords;
                if (report.stopRequested && report.stopRequested()) {
                    summary.stoppedAfter = number - 1;
                    nextRow = row;
                    break;
                }
                const int end = std::min(last, row + batchRecords - 1);
                // A batch of one record is that record, written as without batches.
                const TableUpdateSummary part = batches && end > row
                    ? batches->write(row, end)
                    : records.writeRows(row, end, model.releasedRecords, grouping.allOrNothing);
                if (part.keptFromRow) {
                    // The records of the batch before the kept one were written.
                    summary += part;
                    summary.keptFromRow = part.keptFromRow;
                    summary.connectionLostAfter = part.connectionLostAfter;
                    break;
                }
                summary += part;
                if (part.connectionLostAfter && !summary.connectionLostAfter)
                    summary.connectionLostAfter = part.connectionLostAfter;
                row = end + 1;
                if (grouping.allOrNothing && part.notWritten > 0) {
                    if (!rejectedNumbers.empty())
                        summary.failedRecord = rejectedNumbers.front();
                    break;
                }
                if (painter.due() && report.progress)
                    report.progress(progress(end));
            }
            const bool partEnds = !span || span->last || summary.stoppedAfter || summary.keptFromRow
                || summary.notWritten > 0;
            if (grouping.allOrNothing && partEnds) {
                if (span)
                    span->ended = true;
                finishRunTransaction(connection, model, report, first, last, rejectedNumbers, summary);
                // Every record of a rolled-back run went to the rejected records.
                if (summary.rolledBack)
                    nextRow = last + 1;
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
    sentNothing += other.sentNothing;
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
    if (sentNothing > 0)
        line += ", " + std::to_string(sentNothing) + " sent nothing";
    line += ", ";
    line += time;
    if (stoppedAfter)
        line += "; stopped after record " + std::to_string(*stoppedAfter) + " of "
            + std::to_string(lastRecord);
    if (rolledBack && failedRecord)
        line += "; rolled back after record " + std::to_string(*failedRecord)
            + " failed: the table is as it was before the run";
    else if (rolledBack)
        line += "; rolled back: the table is as it was before the run";
    if (noRecords())
        line += "; no records to write";
    if (connectionLostAfter && *connectionLostAfter > 0)
        line += "; the connection was lost after record " + std::to_string(*connectionLostAfter);
    else if (connectionLostAfter)
        line += "; the connection was lost at the first record";
    return line;
}
