#include "db/RecordWriter.h"

#include "db/DbConnection.h"
#include "text/Blank.h"

#include <chrono>
#include <utility>
#include <vector>

namespace {

// The server's "Duplicate entry ... for key ...".
constexpr int kDuplicateKeyError = 1062;

} // namespace

RecordWriter::RecordWriter(DbConnection& connection, const TableUpdateReport& report, DoMode mode,
    const RecordStatements& statements)
    : m_connection(connection)
    , m_report(report)
    , m_mode(mode)
    , m_statements(statements)
{
}

void RecordWriter::logFailure()
{
    logFailure(m_connection.errorNumber(), m_connection.errorText());
}

void RecordWriter::logFailure(int errorNumber, const std::string& errorText)
{
    m_line.assign("ERROR ");
    m_line += std::to_string(errorNumber);
    m_line += ": ";
    m_line += errorText;
    m_report.log(m_line, LogKind::Failure);
}

int RecordWriter::query()
{
    const int result = m_connection.query(m_text);
    if (m_report.sent)
        m_report.sent(result);
    return result;
}

int RecordWriter::send()
{
    int result = query();
    const std::vector<std::chrono::milliseconds>& pauses = m_report.transientRetry.pauses;
    for (size_t retry = 0;
         result != 0 && retry < pauses.size() && isTransientError(m_connection.errorNumber()); ++retry) {
        m_line.assign("RETRY: ERROR ");
        m_line += std::to_string(m_connection.errorNumber());
        m_line += ": ";
        m_line += m_connection.errorText();
        m_line += "; the statement is sent again in ";
        m_line += std::to_string(pauses[retry].count());
        m_line += " ms (retry ";
        m_line += std::to_string(retry + 1);
        m_line += " of ";
        m_line += std::to_string(pauses.size());
        m_line += ")";
        m_report.log(m_line, LogKind::Plain);
        m_report.transientRetry.wait(pauses[retry]);
        if (m_report.retried)
            m_report.retried();
        result = query();
    }
    return result;
}

void RecordWriter::sendUpdate(int& result, bool& matchedNone)
{
    result = send();
    m_connection.discardResults();
    const std::string info = m_connection.info();
    matchedNone = result == 0 && m_connection.matchedRows() == 0u;
    m_report.statementResult(result);
    m_line.assign("UPDATING: ");
    m_line += FlattenForLog(m_text);
    m_line += " Result: ";
    m_line += std::to_string(result);
    m_line += '|';
    m_line += info;
    m_report.log(m_line, result == 0 ? LogKind::Plain : LogKind::FailedStatement);
    if (result != 0)
        logFailure();
}

int RecordWriter::sendInsert(bool raceExpected)
{
    const int result = send();
    const bool race = raceExpected && result != 0 && m_connection.errorNumber() == kDuplicateKeyError;
    if (!race)
        m_report.statementResult(result);
    m_line.assign("INSERTING: ");
    m_line += m_text;
    m_line += " Result: ";
    m_line += std::to_string(result);
    m_report.log(m_line, result == 0 || race ? LogKind::Plain : LogKind::FailedStatement);
    if (race) {
        m_line.assign("RETRY: ERROR ");
        m_line += std::to_string(m_connection.errorNumber());
        m_line += ": ";
        m_line += m_connection.errorText();
        m_line += "; another writer inserted the key after the UPDATE: the UPDATE is sent again";
        m_report.log(m_line, LogKind::Plain);
        if (m_report.retried)
            m_report.retried();
    } else if (result != 0) {
        logFailure();
    }
    return result;
}

RecordFate RecordWriter::write(int row, int number)
{
    int updateResult = 0;
    bool matchedNone = false;
    bool updateSent = false;
    bool insertSent = false;
    if (m_mode == DoMode::UpdateOrInsert || m_mode == DoMode::UpdateOnly) {
        if (m_statements.buildUpdate(row, m_list)) {
            if (text::trimmed(m_list[1]) == "set") {
                m_report.log("UPDATE QUERY: Nothing to update.", LogKind::Plain);
            } else {
                statementText(m_list, m_text);
                sendUpdate(updateResult, matchedNone);
                // Swapped, not copied: most records succeed and need no copy of their statements.
                std::swap(m_text, m_updateText);
                updateSent = true;
            }
        }
    }
    int result = updateResult;
    if (m_mode == DoMode::InsertOnly
        || (m_mode == DoMode::UpdateOrInsert && (updateResult != 0 || matchedNone))) {
        m_statements.buildInsert(row, m_list);
        statementText(m_list, m_text);
        const bool raceExpected = m_mode == DoMode::UpdateOrInsert && updateSent && updateResult == 0;
        result = sendInsert(raceExpected);
        insertSent = true;
        if (result == 0)
            return RecordFate::Inserted;
        if (raceExpected && m_connection.errorNumber() == kDuplicateKeyError) {
            const std::string insertError = m_connection.errorText();
            // The row is there now: the record updates it, as if the key had been there before.
            std::swap(m_text, m_updateText);
            sendUpdate(updateResult, matchedNone);
            std::swap(m_text, m_updateText);
            if (updateResult == 0 && !matchedNone)
                return RecordFate::Updated;
            if (updateResult == 0) {
                // Still no row with the key: the INSERT met another unique key, and its failure
                // stands.
                m_report.statementResult(result);
                logFailure(kDuplicateKeyError, insertError);
                return reject(row, number, updateSent, insertSent, kDuplicateKeyError, insertError);
            }
            result = updateResult;
        }
    }
    if (!updateSent && !insertSent) {
        if (m_report.sentNothingFor)
            m_report.sentNothingFor(number, m_statements.keyValue(row));
        return RecordFate::SentNothing;
    }
    if (result == 0)
        return updateSent && !matchedNone ? RecordFate::Updated : RecordFate::LeftAlone;
    // A service that reconnects sends it again once the server is back. A cluster node that
    // still refuses statements after the retries is left like a lost server: reconnecting may
    // reach another node of the host list.
    if (m_report.keepOnLostConnection
        && (m_connection.connectionLost() || m_connection.errorNumber() == kNodeNotReadyError))
        return RecordFate::Kept;
    return reject(row, number, updateSent, insertSent, m_connection.errorNumber(), m_connection.errorText());
}

RecordFate RecordWriter::reject(
    int row, int number, bool updateSent, bool insertSent, int errorNumber, const std::string& errorText)
{
    RejectedRecord rejected;
    if (updateSent)
        rejected.statements.push_back(m_updateText);
    if (insertSent)
        rejected.statements.push_back(m_text);
    rejected.number = number;
    rejected.key = m_statements.keyValue(row);
    rejected.errorNumber = errorNumber;
    rejected.errorText = errorText;
    m_report.rejected(rejected);
    return RecordFate::NotWritten;
}

TableUpdateSummary RecordWriter::writeRows(int firstRow, int lastRow, int releasedRecords, bool stopAtFailure)
{
    TableUpdateSummary part;
    for (int row = firstRow; row <= lastRow; ++row) {
        const int number = row + releasedRecords;
        const RecordFate fate = write(row, number);
        if (fate == RecordFate::Kept) {
            part.keptFromRow = row;
            part.connectionLostAfter = number - 1;
            // A statement refused by a node outside its cluster's primary component did nothing.
            if (m_connection.connectionLost())
                part.unanswered = UnansweredWrite { row, row };
            return part;
        }
        part.count(fate == RecordFate::Updated, fate == RecordFate::Inserted, fate == RecordFate::NotWritten,
            fate == RecordFate::SentNothing);
        if (fate == RecordFate::NotWritten && m_connection.connectionLost() && !part.connectionLostAfter)
            part.connectionLostAfter = number - 1;
        if (fate == RecordFate::NotWritten && stopAtFailure)
            break;
    }
    return part;
}
