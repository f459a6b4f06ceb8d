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
#include <cctype>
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
// False when the connection was lost on the way and the run reconnects.
bool beginRunTransaction(DbConnection& connection, const RecordStatements& statements, bool reconnects)
{
    std::string error;
    const std::optional<TableTraits> traits = learnTableTraits(connection, statements.table(), error);
    if (!traits && reconnects && connection.connectionLost())
        return false;
    if (traits && !traits->transactional)
        error = "the table's engine " + traits->engine + " cannot undo what the run wrote";
    if (!error.empty())
        throw std::runtime_error("ALLORNOTHING=Y cannot hold: " + error);
    if (connection.query("START TRANSACTION") != 0) {
        if (reconnects && connection.connectionLost())
            return false;
        throw std::runtime_error("ALLORNOTHING=Y cannot hold: ERROR "
            + std::to_string(connection.errorNumber()) + ": " + connection.errorText());
    }
    return true;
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
        if (report.reconnect && connection.connectionLost()) {
            // The run may be in the table or not: the next connection finds out which.
            report.log("COMMIT: ERROR " + std::to_string(connection.errorNumber()) + ": "
                    + connection.errorText() + ": the connection was lost before the server answered",
                LogKind::Failure);
            summary.unanswered = UnansweredWrite { firstRow, lastRow, true, summary.records, summary.updated,
                summary.inserted, summary.sentNothing };
            summary.keptFromRow = firstRow;
            summary.connectionLostAfter = firstRow + model.releasedRecords - 1;
            summary.records = 0;
            summary.updated = 0;
            summary.inserted = 0;
            summary.sentNothing = 0;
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
        // A service sends the whole run again once the server is back; a run once it has
        // connected again. The transaction died with the connection.
        summary.keptFromRow = firstRow;
        summary.connectionLostAfter = firstRow + released - 1;
        summary.records = 0;
        summary.notWritten = 0;
        summary.sentNothing = 0;
        summary.unanswered.reset();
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

// After a reconnection: whether the write whose answer the lost connection took is in the table,
// looked up on the new connection. Adds what it wrote to the summary when it is, and returns the
// row to go on from; none when the connection was lost again on the way.
std::optional<int> settleUnanswered(RecordModel& model, DbConnection& connection,
    const TableUpdateReport& report, const RecordStatements& statements, const TableUpdateSummary& part,
    TableUpdateSummary& summary)
{
    // A cluster node may not yet show what the lost one committed: its reads wait until it has
    // applied what the cluster committed before them. A server that is no cluster node ignores it.
    connection.query("SET SESSION wsrep_sync_wait = 1");
    const int kept = *part.keptFromRow;
    if (!part.unanswered)
        return kept;
    const UnansweredWrite& write = *part.unanswered;
    const int released = model.releasedRecords;
    const std::string records = write.firstRow == write.lastRow
        ? "record " + std::to_string(write.firstRow + released)
        : "records " + std::to_string(write.firstRow + released) + " to "
            + std::to_string(write.lastRow + released);
    const std::string what = write.commit ? "their COMMIT" : "its statement";
    const DoMode mode = doMode(model.settings);
    if (mode != DoMode::InsertOnly) {
        // Sent again, an UPDATE or an INSERT ... ON DUPLICATE KEY UPDATE leaves the rows as one send
        // does; a row that the lost send wrote now counts as updated.
        report.log("CHECK: " + records + ": the connection was lost before " + what
                + " was answered; sent again, which leaves the rows as one send does (a row the lost send "
                  "wrote counts as updated)",
            LogKind::Notice);
        return kept;
    }
    std::string error;
    const std::optional<TableTraits> traits = learnTableTraits(connection, statements.table(), error);
    if (!traits && connection.connectionLost())
        return std::nullopt;
    std::string keyName = statements.keyName();
    std::transform(keyName.begin(), keyName.end(), keyName.begin(),
        [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const bool keyed = traits
        && std::find(
               traits->uniqueKeys.begin(), traits->uniqueKeys.end(), std::vector<std::string> { keyName })
            != traits->uniqueKeys.end();
    // The first record of the write with a key: every record of it was inserted, or none.
    int probe = write.firstRow;
    while (probe < write.lastRow && statements.keyValue(probe).empty())
        ++probe;
    const std::string key = statements.keyValue(probe);
    if (!keyed || key.empty()) {
        report.log("CHECK: " + records + ": the connection was lost before " + what
                + " was answered, and the table has no unique key on " + statements.keyName()
                + " to find them by: sent again, they may be in the table twice",
            LogKind::Warning);
        return kept;
    }
    std::string select = "SELECT 1 FROM " + statements.table() + " WHERE " + statements.keyName() + " = ";
    appendSqlValue(select, key, true);
    select += " LIMIT 1";
    const std::optional<std::vector<DbConnection::Row>> rows = connection.selectRows(select);
    if (!rows)
        return connection.connectionLost() ? std::nullopt : std::optional<int>(kept);
    if (rows->empty()) {
        report.log("CHECK: " + records + ": the connection was lost before " + what
                + " was answered; the key " + key + " is not in the table: sent again",
            LogKind::Notice);
        return kept;
    }
    report.log("CHECK: " + records + ": the connection was lost before " + what + " was answered; the key "
            + key + " is in the table: written",
        LogKind::Notice);
    if (write.commit) {
        summary.records += write.records;
        summary.updated += write.updated;
        summary.inserted += write.inserted;
        summary.sentNothing += write.sentNothing;
    } else {
        summary.count(false, true, false, false);
    }
    return write.lastRow + 1;
}

// After a run gave up reconnecting: rows firstRow..lastRow go to the rejected records, those whose
// outcome the lost connection took told apart.
void rejectAfterLoss(const RecordModel& model, const TableUpdateReport& report,
    const TableUpdateSummary& part, int firstRow, int lastRow, TableUpdateSummary& summary)
{
    const bool stopped = report.stopRequested && report.stopRequested();
    const int unknownUntil = part.unanswered ? part.unanswered->lastRow : firstRow - 1;
    const std::string why = stopped ? "the run was stopped while it waited for the server"
                                    : "the run gave up waiting for the server";
    for (const RejectedRecord& record : unsentRecords(model, firstRow, unknownUntil, kServerGoneError,
             "outcome unknown: the connection was lost before the server answered, and " + why))
        report.rejected(record);
    for (const RejectedRecord& record : unsentRecords(
             model, std::max(firstRow, unknownUntil + 1), lastRow, kServerGoneError, "not sent: " + why))
        report.rejected(record);
    const int count = std::max(0, lastRow - firstRow + 1);
    summary.records += count;
    summary.notWritten += count;
    summary.connectionLostAfter = part.connectionLostAfter;
    report.statementResult(kServerGoneError);
    if (stopped)
        summary.stoppedAfter = *part.connectionLostAfter;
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
    // `part`: what the run has written since it last connected again, not yet in the summary.
    const auto progress = [&](int row, const TableUpdateSummary& part) {
        RunProgress p;
        p.done = row - first + 1;
        p.total = last - first + 1;
        p.fraction = static_cast<double>(p.done) / p.total;
        p.failed = summary.notWritten + part.notWritten;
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
            const bool reconnects = static_cast<bool>(report.reconnect);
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
            if (reconnects) {
                // What the lost connection cut short is sent again on the next one: no failure yet.
                runReport.keepOnLostConnection = true;
                runReport.statementResult = [&connection, &report](int result) {
                    if (result == 0
                        || !(connection.connectionLost() || connection.errorNumber() == kNodeNotReadyError))
                        report.statementResult(result);
                };
            }
            if (!grouping.problem.empty())
                report.log(grouping.problem, LogKind::Plain);
            RunSpan* const span = report.runSpan;
            // The run's transaction began with an earlier grid: what died with it is not all here.
            const bool spanBegunBefore = span && span->begun;
            // Writes rows from..last; the records from a row kept for a lost connection on are
            // left (keptFromRow).
            const auto writeFrom = [&](int from) {
                TableUpdateSummary part;
                RecordWriter records(connection, runReport, mode, statements);
                std::optional<BatchWriter> batches;
                int batchRecords = 1;
                const auto keptAll = [&] {
                    part.keptFromRow = from;
                    part.connectionLostAfter = from + model.releasedRecords - 1;
                    return part;
                };
                if (grouping.batchRecords > 0) {
                    const BatchPlan plan
                        = learnBatchPlan(connection, mode, statements, grouping.batchRecords, runReport);
                    if (plan.connectionLost && runReport.keepOnLostConnection)
                        return keptAll();
                    if (plan.path != BatchPath::RecordByRecord) {
                        batches.emplace(
                            connection, runReport, model, statements, records, plan, grouping.allOrNothing);
                        batchRecords = grouping.batchRecords;
                    }
                }
                if (grouping.allOrNothing && !(span && span->begun)) {
                    if (!beginRunTransaction(connection, statements, reconnects))
                        return keptAll();
                    if (span)
                        span->begun = true;
                }
                for (int row = from; row <= last;) {
                    const int number = row + model.releasedRecords;
                    if (report.stopRequested && report.stopRequested()) {
                        part.stoppedAfter = number - 1;
                        nextRow = row;
                        break;
                    }
                    const int end = std::min(last, row + batchRecords - 1);
                    // A batch of one record is that record, written as without batches.
                    TableUpdateSummary written = batches && end > row
                        ? batches->write(row, end)
                        : records.writeRows(row, end, model.releasedRecords, grouping.allOrNothing);
                    if (grouping.batchRecords > 0) {
                        written.bulk.run = true;
                        if (!(batches && end > row))
                            written.bulk.oneByOne += written.records - written.sentNothing;
                    }
                    if (written.keptFromRow) {
                        // The records of the batch before the kept one were written.
                        part += written;
                        part.keptFromRow = written.keptFromRow;
                        part.connectionLostAfter = written.connectionLostAfter;
                        part.unanswered = written.unanswered;
                        break;
                    }
                    part += written;
                    if (written.connectionLostAfter && !part.connectionLostAfter)
                        part.connectionLostAfter = written.connectionLostAfter;
                    row = end + 1;
                    if (grouping.allOrNothing && written.notWritten > 0) {
                        if (!rejectedNumbers.empty())
                            part.failedRecord = rejectedNumbers.front();
                        break;
                    }
                    if (painter.due() && report.progress)
                        report.progress(progress(end, part));
                }
                const bool partEnds
                    = !span || span->last || part.stoppedAfter || part.keptFromRow || part.notWritten > 0;
                if (grouping.allOrNothing && partEnds) {
                    if (span)
                        span->ended = true;
                    finishRunTransaction(connection, model, report, from, last, rejectedNumbers, part);
                    // Every record of a rolled-back run went to the rejected records.
                    if (part.rolledBack)
                        nextRow = last + 1;
                }
                return part;
            };
            for (int from = first;;) {
                const TableUpdateSummary part = writeFrom(from);
                summary += part;
                if (!reconnects || !part.keptFromRow) {
                    if (!summary.connectionLostAfter)
                        summary.connectionLostAfter = part.connectionLostAfter;
                    summary.keptFromRow = part.keptFromRow;
                    summary.unanswered = part.unanswered;
                    summary.stoppedAfter = part.stoppedAfter;
                    summary.rolledBack = part.rolledBack;
                    summary.failedRecord = part.failedRecord;
                    break;
                }
                // Connected again, the run goes on from the first record whose outcome is not
                // known; a check that loses the connection again looks again on the next.
                std::optional<int> next;
                bool connected = true;
                while (!next && (connected = report.reconnect(*part.connectionLostAfter))) {
                    ++summary.reconnections;
                    next = settleUnanswered(model, connection, report, statements, part, summary);
                }
                if (!connected) {
                    rejectAfterLoss(model, report, part, *part.keptFromRow, last, summary);
                    // Nothing of a run that is one transaction outlived its connection.
                    summary.rolledBack = grouping.allOrNothing;
                    nextRow = last + 1;
                    break;
                }
                rejectedNumbers.clear();
                from = *next;
                if (from > last)
                    break;
                if (grouping.allOrNothing && span) {
                    // The transaction died with the connection: a new one begins. When the run's
                    // first records were in an earlier grid, whoever gave the grids starts again.
                    span->begun = false;
                    span->ended = false;
                    if (spanBegunBefore) {
                        span->restart = true;
                        break;
                    }
                }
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
    return plannedStatements(model, model.grid.rowCount() - 2);
}

std::vector<PlannedStatement> plannedStatements(const RecordModel& model, int last)
{
    std::vector<PlannedStatement> planned;
    const DoMode mode = doMode(model.settings);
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
    reconnections += other.reconnections;
    bulk.run = bulk.run || other.bulk.run;
    bulk.boundStatements += other.bulk.boundStatements;
    bulk.textStatements += other.bulk.textStatements;
    bulk.oneByOne += other.bulk.oneByOne;
    return *this;
}

std::string BulkCounts::logLine() const
{
    return "BULK: " + std::to_string(boundStatements)
        + (boundStatements == 1 ? " statement bound as arrays, " : " statements bound as arrays, ")
        + std::to_string(textStatements) + " as texts, " + std::to_string(oneByOne)
        + (oneByOne == 1 ? " record one by one" : " records one by one");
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
    if (reconnections > 0)
        line += "; connected again " + std::to_string(reconnections)
            + (reconnections == 1 ? " time" : " times") + " after the connection was lost";
    return line;
}
