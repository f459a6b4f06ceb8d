#pragma once

#include "db/RecordStatements.h"
#include "db/TableUpdate.h"

#include <string>

class DbConnection;

// What became of one record. LeftAlone: sent, and no row matched; SentNothing: no statement
// was sent (no key, or nothing to assign).
enum class RecordFate { Updated, Inserted, NotWritten, LeftAlone, SentNothing, Kept };

// Writes records one by one, each with the statements DO gives it, logging every statement and
// its result. A statement that fails for a reason that passes (TransientRetry) is sent again
// before it counts as failed. Under UPDATE&INSERT, when another writer inserts a record's key
// between its UPDATE that matched no row and its INSERT, the UPDATE is sent again. A record whose last
// statement failed did not reach the table: it goes to the report's rejected records with the statements DO
// gives it.
class RecordWriter final {
public:
    RecordWriter(DbConnection& connection, const TableUpdateReport& report, DoMode mode,
        const RecordStatements& statements);

    RecordFate write(int row, int number);
    // Rows firstRow..lastRow, the records' numbers their rows plus releasedRecords. With
    // stopAtFailure it ends at the first record not written.
    TableUpdateSummary writeRows(int firstRow, int lastRow, int releasedRecords, bool stopAtFailure);

private:
    // Sends m_text once and tells the report.
    int query();
    // Sends m_text; a statement that fails for a passing reason is sent again, each retry logged.
    int send();
    void sendUpdate(int& result, bool& matchedNone);
    // raceExpected: the record's UPDATE matched no row, so a duplicate key means that another
    // writer inserted the key since; that is no failure of the INSERT.
    int sendInsert(bool raceExpected);
    // After a statement's own line, the server's account of why it failed: the last statement's
    // error, or the one given.
    void logFailure();
    void logFailure(int errorNumber, const std::string& errorText);
    // The record did not reach the table: to the rejected records with the statements sent.
    RecordFate reject(
        int row, int number, bool updateSent, bool insertSent, int errorNumber, const std::string& errorText);

    DbConnection& m_connection;
    const TableUpdateReport& m_report;
    DoMode m_mode;
    const RecordStatements& m_statements;
    // Reused from record to record.
    StatementList m_list;
    std::string m_text;
    std::string m_updateText; // the record's UPDATE, kept while its INSERT is built in m_text
    std::string m_line;
};
