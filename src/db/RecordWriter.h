#pragma once

#include "db/RecordStatements.h"
#include "db/TableUpdate.h"

#include <string>

class DbConnection;

// What became of one record.
enum class RecordFate { Updated, Inserted, NotWritten, LeftAlone, Kept };

// Writes records one by one, each with the statements DO gives it, logging every statement and
// its result. A record whose last statement failed did not reach the table: it goes to the
// report's rejected records with the statements DO gives it.
class RecordWriter final {
public:
    RecordWriter(DbConnection& connection, const TableUpdateReport& report, DoMode mode,
        const RecordStatements& statements);

    RecordFate write(int row, int number);
    // Rows firstRow..lastRow, the records' numbers their rows plus releasedRecords. With
    // stopAtFailure it ends at the first record not written.
    TableUpdateSummary writeRows(int firstRow, int lastRow, int releasedRecords, bool stopAtFailure);

private:
    void sendUpdate(int& result, bool& matchedNone);
    int sendInsert();
    // After a statement's own line, the server's account of why it failed.
    void logFailure();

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
