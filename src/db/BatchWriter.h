#pragma once

#include "db/BatchPlan.h"
#include "db/RecordStatements.h"
#include "db/TableUpdate.h"

#include <string>
#include <vector>

class DbConnection;
class RecordWriter;
struct RecordModel;

// Chooses the fastest path that leaves the table as writing record by record would: the table
// must undo a failed batch (a transactional engine), and under UPDATE&INSERT and UPDATEONLY a
// clash on insert must mean the same record as the UPDATE's key (a unique key on the primary
// column alone, compared as the UPDATE compares it); under UPDATE&INSERT every updated column must
// be inserted too, under UPDATEONLY every unquoted value must go to an exact number column (the
// rows of one SELECT share their columns' types, which must not change how a value is stored).
BatchPlan planBatches(
    DbConnection& connection, DoMode mode, const RecordStatements& statements, int batchRecords);

// Writes records a batch at a time, each batch in a transaction of its own (or, inside a run
// that is one transaction, behind a savepoint). A batch that the server rejects, or that draws a
// warning under UPDATE&INSERT or UPDATEONLY, is undone and written record by record, so that every good
// record lands and every bad one is logged, counted and rejected as without batches. A batch that
// fails for a reason that passes (TransientRetry) is undone and sent again whole first.
class BatchWriter final {
public:
    BatchWriter(DbConnection& connection, const TableUpdateReport& report, const RecordModel& model,
        const RecordStatements& statements, RecordWriter& records, BatchPath path, bool insideRunTransaction);

    // Rows firstRow..lastRow; the records' numbers are their rows plus releasedRecords.
    TableUpdateSummary write(int firstRow, int lastRow);

private:
    struct Built {
        int records = 0; // records that the statements write
        int leftAlone = 0;
        int irregularRow = 0; // a record whose key the INSERT writes otherwise than the UPDATE compares it
    };
    Built build(int firstRow, int lastRow);
    void flushRun(int records);
    bool send(const std::string& statement);
    std::string rangeText(int firstRow, int lastRow) const;
    TableUpdateSummary lostConnection(int firstRow, int lastRow, int result);

    DbConnection& m_connection;
    const TableUpdateReport& m_report;
    const RecordModel& m_model;
    const RecordStatements& m_statements;
    RecordWriter& m_records;
    BatchPath m_path;
    bool m_insideRunTransaction;

    // Reused from batch to batch: the statements of one batch, the run under assembly (records
    // whose INSERT names the same columns) and its records' values.
    std::vector<std::string> m_texts;
    std::vector<bool> m_present;
    std::vector<bool> m_runPresent;
    std::string m_tuple;
    std::string m_runTuples;
    unsigned long long m_rows = 0; // as the server counts them
    unsigned long long m_duplicates = 0;
    int m_doubledRows = 0; // single rows sent twice, each one duplicate more
};
