#include "db/BatchWriter.h"

#include "db/DbConnection.h"
#include "db/RecordWriter.h"
#include "db/TableTraits.h"
#include "model/RecordModel.h"

#include <algorithm>
#include <cctype>
#include <chrono>

namespace {

// A statement stays well below the server's default max_allowed_packet (16 MiB); a batch
// larger than this goes as several statements in its one transaction.
constexpr size_t kStatementBytes = 4u << 20;

// Under UPDATE&INSERT the INSERT meets an existing row exactly when the UPDATE's
// "where key = 'value'" would have matched it: a text, exact number or date column compares a
// quoted value as the stored one; an unquoted value must meet an exact number column.
bool isExactNumber(const std::string& columnType)
{
    static const std::vector<std::string> types { "tinyint", "smallint", "mediumint", "int", "bigint",
        "decimal" };
    return std::find(types.begin(), types.end(), columnType) != types.end();
}

bool keyComparesAsInserted(const std::string& columnType, bool quoted)
{
    static const std::vector<std::string> textsAndDates { "char", "varchar", "tinytext", "text", "mediumtext",
        "longtext", "date", "datetime", "timestamp", "time", "year" };
    return isExactNumber(columnType)
        || (quoted
            && std::find(textsAndDates.begin(), textsAndDates.end(), columnType) != textsAndDates.end());
}

// The numbers of the server's info text "Records: R  Duplicates: D  Warnings: W": its words
// follow the server's language, the order of the numbers does not.
std::vector<unsigned long long> infoNumbers(const std::string& info)
{
    std::vector<unsigned long long> numbers;
    for (size_t at = 0; at < info.size();) {
        if (!std::isdigit(static_cast<unsigned char>(info[at]))) {
            ++at;
            continue;
        }
        size_t end = at;
        while (end < info.size() && std::isdigit(static_cast<unsigned char>(info[end])))
            ++end;
        numbers.push_back(std::stoull(info.substr(at, end - at)));
        at = end;
    }
    return numbers;
}

} // namespace

BatchPlan planBatches(
    DbConnection& connection, DoMode mode, const RecordStatements& statements, int batchRecords)
{
    const std::string each = "BULK: " + std::to_string(batchRecords) + " records a batch, ";
    const auto oneByOne = [&](const std::string& why) {
        return BatchPlan { BatchPath::RecordByRecord, "BULK: records are written one by one: " + why };
    };
    std::string error;
    const std::optional<TableTraits> traits = learnTableTraits(connection, statements.table(), error);
    if (!traits) {
        BatchPlan plan = oneByOne(error);
        plan.connectionLost = connection.connectionLost();
        return plan;
    }
    if (!traits->transactional)
        return oneByOne("the table's engine " + traits->engine + " cannot undo a failed batch");
    if (mode == DoMode::InsertOnly)
        return { BatchPath::InsertRows, each + "each one INSERT of many rows in a transaction" };

    const std::string& key = statements.keyName();
    if (key.empty())
        return oneByOne("the primary column has no FIELDNAME");
    if (!traits->uniqueOnlyBy(key))
        return oneByOne("the table " + statements.table() + " has no unique key on " + key
            + " alone, so an INSERT could meet another row than the UPDATE would");
    for (const RecordStatements::Column& column : statements.columns()) {
        if (mode == DoMode::UpdateOnly) {
            if (column.inUpdate && !column.quoted && !isExactNumber(traits->columnType(column.fieldName)))
                return oneByOne(column.fieldName + " takes unquoted numbers but is no exact number column");
            continue;
        }
        if (column.inUpdate && !column.inInsert)
            return oneByOne(column.fieldName + " is updated but not inserted");
        if (column.index == statements.primaryColumn()
            && !keyComparesAsInserted(traits->columnType(key), column.quoted))
            return oneByOne("the key column " + key + " (" + traits->columnType(key)
                + ") may compare otherwise than its values are stored");
    }
    if (mode == DoMode::UpdateOnly) {
        if (!keyComparesAsInserted(traits->columnType(key), true))
            return oneByOne("the key column " + key + " (" + traits->columnType(key)
                + ") may compare otherwise than its values are stored");
        return { BatchPath::UpdateRows,
            each
                + "each one INSERT ... SELECT ... ON DUPLICATE KEY UPDATE of the rows whose keys are there, "
                  "in a transaction" };
    }
    return { BatchPath::InsertOrUpdateRows,
        each + "each one INSERT ... ON DUPLICATE KEY UPDATE of many rows in a transaction" };
}

BatchWriter::BatchWriter(DbConnection& connection, const TableUpdateReport& report, const RecordModel& model,
    const RecordStatements& statements, RecordWriter& records, BatchPath path, bool insideRunTransaction)
    : m_connection(connection)
    , m_report(report)
    , m_model(model)
    , m_statements(statements)
    , m_records(records)
    , m_path(path)
    , m_insideRunTransaction(insideRunTransaction)
{
}

std::string BatchWriter::rangeText(int firstRow, int lastRow) const
{
    return "BATCH: records " + std::to_string(firstRow + m_model.releasedRecords) + " to "
        + std::to_string(lastRow + m_model.releasedRecords);
}

void BatchWriter::flushRun(int records)
{
    if (records == 0)
        return;
    std::string& text = m_texts.emplace_back("INSERT INTO ");
    const std::string& table = m_statements.table();
    text += table;
    text += '(';
    std::string names;
    if (m_path == BatchPath::UpdateRows)
        (names += m_statements.keyName()) += ',';
    const auto& columns = m_statements.columns();
    for (size_t at = 0; at < columns.size(); ++at)
        if (m_runPresent[at])
            (names += columns[at].fieldName) += ',';
    names.pop_back();
    text += names;
    text += ')';
    if (m_path == BatchPath::UpdateRows) {
        // Only rows whose keys are in the table, compared as the UPDATE's where compares them,
        // in the records' order so that the later of two records with one key wins. The rows are
        // read before any is written (the SELECT reads the table it writes).
        const std::string& key = m_statements.keyName();
        text += "\nSELECT " + names + " FROM (\n" + m_runTuples
            + "\n) AS plinth_batch\nWHERE EXISTS (SELECT 1 FROM " + table + " WHERE " + table + "." + key
            + " = plinth_batch." + key + ")\nORDER BY plinth_seq";
    } else {
        text += "\nVALUES ";
        text += m_runTuples;
    }
    if (m_path != BatchPath::InsertRows) {
        // The server's count of duplicates is the count of updated records; a single row has no
        // count, so it goes twice: its second copy always meets the first and changes nothing.
        if (records == 1 && m_path == BatchPath::InsertOrUpdateRows) {
            text += ",\n";
            text += m_runTuples;
            ++m_doubledRows;
        }
        text += "\nON DUPLICATE KEY UPDATE ";
        for (size_t at = 0; at < columns.size(); ++at)
            if (m_runPresent[at] && columns[at].inUpdate)
                text += columns[at].fieldName + " = VALUES(" + columns[at].fieldName + "),";
        text.pop_back();
    }
    m_runTuples.clear();
}

BatchWriter::Built BatchWriter::build(int firstRow, int lastRow)
{
    Built built;
    m_texts.clear();
    m_runTuples.clear();
    m_runPresent.clear();
    m_rows = 0;
    m_duplicates = 0;
    m_doubledRows = 0;
    int runRecords = 0;
    for (int row = firstRow; row <= lastRow; ++row) {
        m_tuple.clear();
        if (m_path == BatchPath::UpdateRows) {
            if (!m_statements.appendUpdateSelect(row, row, m_tuple, m_present)
                || !m_statements.updatesAnything(m_present)) {
                ++built.leftAlone;
                continue;
            }
        }
        const bool keyAsCell
            = m_path == BatchPath::UpdateRows || m_statements.appendInsertTuple(row, m_tuple, m_present);
        if (m_path == BatchPath::InsertOrUpdateRows) {
            // Records that the UPDATE would not touch are left as they are, as one by one.
            if (m_model.grid.cell(m_statements.primaryColumn(), row).empty()
                || !m_statements.updatesAnything(m_present)) {
                ++built.leftAlone;
                continue;
            }
            if (!keyAsCell) {
                built.irregularRow = row;
                return built;
            }
        }
        if (m_present != m_runPresent || m_runTuples.size() > kStatementBytes) {
            flushRun(runRecords);
            m_runPresent = m_present;
            runRecords = 0;
        }
        if (runRecords > 0)
            m_runTuples += m_path == BatchPath::UpdateRows ? "\nUNION ALL " : ",\n";
        m_runTuples += m_tuple;
        ++runRecords;
        ++built.records;
    }
    flushRun(runRecords);
    return built;
}

bool BatchWriter::send(const std::string& statement)
{
    const bool sent = m_connection.query(statement) == 0;
    m_connection.discardResults();
    return sent;
}

TableUpdateSummary BatchWriter::lostConnection(int firstRow, int lastRow, int result)
{
    TableUpdateSummary part;
    part.connectionLostAfter = firstRow + m_model.releasedRecords - 1;
    if (m_report.keepOnLostConnection) {
        part.keptFromRow = firstRow;
        return part;
    }
    m_report.statementResult(result);
    const std::vector<RejectedRecord> records
        = unsentRecords(m_model, firstRow, lastRow, m_connection.errorNumber(), m_connection.errorText());
    for (const RejectedRecord& record : records)
        m_report.rejected(record);
    part.records = lastRow - firstRow + 1;
    part.notWritten = static_cast<int>(records.size());
    return part;
}

TableUpdateSummary BatchWriter::write(int firstRow, int lastRow)
{
    const Built built = build(firstRow, lastRow);
    if (built.irregularRow > 0) {
        m_report.log(rangeText(firstRow, lastRow) + ": written one by one: the key of record "
                + std::to_string(built.irregularRow + m_model.releasedRecords)
                + " is inserted otherwise than it is compared",
            LogKind::Plain);
        return m_records.writeRows(firstRow, lastRow, m_model.releasedRecords, m_insideRunTransaction);
    }
    TableUpdateSummary part;
    part.records = lastRow - firstRow + 1;
    if (m_texts.empty())
        return part;

    bool begun = false;
    unsigned warnings = 0;
    std::string why;
    const std::vector<std::chrono::milliseconds>& pauses = m_report.transientRetry.pauses;
    for (size_t retry = 0;; ++retry) {
        m_rows = 0;
        m_duplicates = 0;
        warnings = 0;
        why.clear();
        int failedError = 0;
        begun = send(m_insideRunTransaction ? "SAVEPOINT plinth_batch" : "START TRANSACTION");
        bool written = begun;
        for (size_t at = 0; written && at < m_texts.size(); ++at) {
            written = send(m_texts[at]);
            if (m_report.sent)
                m_report.sent(written ? 0 : m_connection.errorNumber());
            if (!written)
                break;
            warnings += m_connection.warningCount();
            const std::vector<unsigned long long> numbers = infoNumbers(m_connection.info());
            if (numbers.size() >= 2) {
                m_rows += numbers[0];
                m_duplicates += numbers[1];
            }
        }
        // A warning may mean a key that the INSERT stores otherwise than the UPDATE would have
        // compared it: the records go one by one, as they would have gone.
        const bool warned = m_path != BatchPath::InsertRows && warnings > 0;
        if (!written)
            failedError = m_connection.errorNumber();
        else if (warned)
            why = std::to_string(warnings) + " warnings";
        else if (m_path == BatchPath::UpdateRows && m_rows != m_duplicates)
            why = "a row would have been inserted";
        else if (!send(m_insideRunTransaction ? "RELEASE SAVEPOINT plinth_batch" : "COMMIT"))
            failedError = m_connection.errorNumber();
        if (failedError != 0)
            why = "ERROR " + std::to_string(failedError) + ": " + m_connection.errorText();
        // A batch that a deadlock, a cluster's conflict or a lock wait ended is undone and sent
        // again as a whole; after the last retry its records go one by one, each retried alone.
        if (failedError == 0 || !isTransientError(failedError) || retry >= pauses.size())
            break;
        if (begun)
            send(m_insideRunTransaction ? "ROLLBACK TO SAVEPOINT plinth_batch" : "ROLLBACK");
        m_report.log("RETRY: " + rangeText(firstRow, lastRow) + ": " + why + "; the batch is sent again in "
                + std::to_string(pauses[retry].count()) + " ms (retry " + std::to_string(retry + 1) + " of "
                + std::to_string(pauses.size()) + ")",
            LogKind::Plain);
        m_report.transientRetry.wait(pauses[retry]);
        if (m_report.retried)
            m_report.retried();
    }

    if (!why.empty()) {
        if (m_connection.connectionLost()) {
            m_report.log(rangeText(firstRow, lastRow) + ": " + why, LogKind::Failure);
            return lostConnection(firstRow, lastRow, m_connection.errorNumber());
        }
        if (begun)
            send(m_insideRunTransaction ? "ROLLBACK TO SAVEPOINT plinth_batch" : "ROLLBACK");
        m_report.log(
            rangeText(firstRow, lastRow) + ": " + why + "; undone, written one by one", LogKind::Plain);
        return m_records.writeRows(firstRow, lastRow, m_model.releasedRecords, m_insideRunTransaction);
    }

    int leftAlone = built.leftAlone;
    if (m_path == BatchPath::InsertOrUpdateRows) {
        part.updated = std::max(0, static_cast<int>(m_duplicates) - m_doubledRows);
        part.inserted = built.records - part.updated;
    } else if (m_path == BatchPath::UpdateRows) {
        part.updated = static_cast<int>(m_duplicates);
        leftAlone += built.records - part.updated;
    } else {
        part.inserted = built.records;
    }
    std::string line = rangeText(firstRow, lastRow) + ": " + std::to_string(m_texts.size())
        + (m_texts.size() == 1 ? " statement" : " statements") + ", Result: 0|"
        + std::to_string(part.inserted) + " inserted, " + std::to_string(part.updated) + " updated";
    if (leftAlone > 0)
        line += ", " + std::to_string(leftAlone) + " left as they were";
    if (warnings > 0)
        line += ", " + std::to_string(warnings) + " warnings";
    m_report.log(line, LogKind::Plain);
    return part;
}
