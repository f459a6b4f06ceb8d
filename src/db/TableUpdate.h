#pragma once

#include "db/BatchPlan.h"
#include "db/RecordStatements.h"
#include "db/SqlStatement.h"
#include "model/KeyValueList.h"
#include "text/LogLines.h"
#include "text/Pacer.h"
#include "text/RunProgress.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class DbConnection;
struct RecordModel;

// A record that did not reach the table: the statements DO gives it (code page 1255) and the
// error of the last one.
struct RejectedRecord {
    int number = 0; // counted from 1 over the grid, records a service released included
    std::string key; // the primary value
    int errorNumber = 0;
    std::string errorText;
    std::vector<std::string> statements;
};

// Records whose last statement, or whose transaction's COMMIT, got no answer before the connection
// was lost: they may be in the table, or not.
struct UnansweredWrite {
    int firstRow = 0;
    int lastRow = 0;
    // Their COMMIT, every statement before it answered: records, updated, inserted and
    // sentNothing are what they did if it landed. Otherwise one record's own statement.
    bool commit = false;
    int records = 0;
    int updated = 0;
    int inserted = 0;
    int sentNothing = 0;
};

// How a run with BULK sent its records: the statements of the batches it committed, bound as
// arrays or sent as texts, and the records it wrote with their own statements, one by one.
struct BulkCounts {
    bool run = false; // the run had BULK
    int boundStatements = 0;
    int textStatements = 0;
    int oneByOne = 0;

    // "BULK: N statements bound as arrays, M as texts, K records one by one"
    std::string logLine() const;
};

// What a table update did with the records it walked.
struct TableUpdateSummary {
    int records = 0;
    int updated = 0;
    int inserted = 0;
    int notWritten = 0;
    // Records for which no statement was sent: no key, or nothing to assign (a value that did not
    // convert leaves its column out). Neither written nor left as they were by the server.
    int sentNothing = 0;
    // The number of the last record before the first statement that found the connection gone.
    std::optional<int> connectionLostAfter;
    // The row from which records were kept to be sent again (keepOnLostConnection).
    std::optional<int> keptFromRow;
    // Of the kept records, those whose outcome the lost connection took.
    std::optional<UnansweredWrite> unanswered;
    // A run that connected again after it lost its connection: how many times.
    int reconnections = 0;
    // A run that the person stopped: the number of the last record it wrote, and of the last
    // record it would have written.
    std::optional<int> stoppedAfter;
    int lastRecord = 0;
    // A run that was one transaction and was rolled back, and the record whose failure did it
    // (none when it was stopped or the connection was lost).
    bool rolledBack = false;
    std::optional<int> failedRecord;
    BulkCounts bulk;

    int written() const { return updated + inserted; }
    // The run found no record at all: an empty report, or one cut short on its way.
    bool noRecords() const { return records == 0 && !stoppedAfter; }
    // Sent, taken without failure, and no row changed: no row matched under UPDATEONLY.
    int leftAlone() const { return records - written() - notWritten - sentNothing; }
    void count(bool wasUpdated, bool wasInserted, bool failed, bool sentNone)
    {
        ++records;
        updated += wasUpdated;
        inserted += wasInserted;
        notWritten += failed;
        sentNothing += sentNone;
    }
    // Adds the other's counts.
    TableUpdateSummary& operator+=(const TableUpdateSummary& other);
    // The log line that tells how a run (or a service's uploads) ended.
    std::string logLine(double seconds) const;
};

// A statement that fails for a reason that passes by itself is sent again: a deadlock or a
// cluster's certification conflict (1213), a lock wait timeout (1205), a cluster node not yet
// ready (1047).
bool isTransientError(int errorNumber);

// How such a statement is sent again: once after each pause in turn, each pause longer than the
// one before; only then is it a failed statement. The pause is `pause`'s (a sleep when empty),
// so that whoever runs the update decides how the time passes.
struct TransientRetry {
    std::vector<std::chrono::milliseconds> pauses { std::chrono::milliseconds(50),
        std::chrono::milliseconds(100), std::chrono::milliseconds(200), std::chrono::milliseconds(400),
        std::chrono::milliseconds(800) };
    std::function<void(std::chrono::milliseconds)> pause;

    void wait(std::chrono::milliseconds length) const;
};

// A run whose records come in several grids, one after the other (a report read in chunks): under
// ALLORNOTHING=Y the first grid's update begins the run's transaction, and the last one's (`last`),
// or the first that fails, is stopped or loses the connection, ends it.
struct RunSpan {
    bool last = true; // set by the caller before each grid's update
    bool begun = false;
    bool ended = false;
    // The run's transaction died with its connection after it began in an earlier grid, and the
    // connection is back: the run is to be sent again from its first record.
    bool restart = false;
    // The reasons for records to go alone that the batches have told, a bit each (BatchWriter).
    unsigned toldAlone = 0;
};

// Where a table update reports to whoever runs it.
struct TableUpdateReport {
    // A log line, and whether it tells of a failure (LogKind).
    std::function<void(const std::string& line, LogKind kind)> log;
    // Each statement's result as the server gave it: 0 on success.
    std::function<void(int result)> statementResult;
    // Each data statement (an UPDATE, an INSERT, a batch's statement) as the server answers it, with
    // its result (0 on success); a statement sent again answers again. May be empty.
    std::function<void(int result)> sent;
    // Each statement sent again: after an error that passes, or for a key that another writer
    // inserted meanwhile. May be empty.
    std::function<void()> retried;
    // Each record that did not reach the table, as soon as that is known.
    std::function<void(const RejectedRecord&)> rejected;
    // Each record for which no statement was sent (no key, or nothing to assign), with its number
    // and key. May be empty.
    std::function<void(int number, const std::string& key)> sentNothingFor;
    // When the connection is lost the run stops at that record, which with every record after
    // it stays to be sent again (the first row to upload points at it), instead of failing them.
    bool keepOnLostConnection = false;
    // A run that connects again when its connection is lost (or its cluster node refuses every
    // statement): called with the number of the last record whose outcome is known; true once the
    // connection is back with its database selected, false when the run gives up. The run then
    // goes on from the first record whose outcome is not known, after a check of the write whose
    // answer was lost; given up, the records not written go to the rejected records. Empty: the
    // run does not reconnect.
    std::function<bool(int lostAfter)> reconnect;
    // Called now and then during a long run, paced by the clock.
    std::function<void(const RunProgress&)> progress;
    SteadyClock steadyClock;
    // Asked after each record; when it says so the run ends there, and the records after it
    // stay unwritten (the first row to upload points at the next one).
    std::function<bool()> stopRequested;
    TransientRetry transientRetry;
    // Kept by a caller that uploads again and again on one connection (a serial service): the
    // batch path is then learned and logged once per session instead of once per run.
    BatchPlanMemory* batchPlanMemory = nullptr;
    // Set when the grid holds a part of a run (see RunSpan); null when it holds the whole run.
    RunSpan* runSpan = nullptr;
};

// How step 4 groups its statements, from SETUP: BULK, the records of a batch (absent, empty or 0:
// record by record), and ALLORNOTHING=Y, the whole run one transaction.
struct WriteGrouping {
    int batchRecords = 0;
    bool allOrNothing = false;
    std::string problem; // a BULK value that is not a number of records
};
WriteGrouping writeGrouping(const std::optional<SettingsList>& settings);

// Step 4's work: writes the grid's records to the table as DO asks, from the first row to upload
// when the incremental upload flag is set, else from row 1; the first row to upload then moves
// behind the last record.
TableUpdateSummary updateTable(RecordModel& model, DbConnection& connection, const TableUpdateReport& report);

// The records of rows firstRow..lastRow, with the statements DO would send for each, as rejected
// records with the given error: what a service could not send while the server was away.
std::vector<RejectedRecord> unsentRecords(
    const RecordModel& model, int firstRow, int lastRow, int errorNumber, const std::string& errorText);

// A statement a table update would send, for a dry run that sends nothing.
struct PlannedStatement {
    enum class When {
        Always,
        // The INSERT that follows the record's UPDATE only when that fails or matches no row.
        IfUpdateFindsNoRow,
        // No statement: the UPDATE has nothing to assign ("UPDATE QUERY: Nothing to update.").
        NothingToUpdate,
    };
    int record = 0; // counted from 1
    std::string key; // the primary value
    When when = When::Always;
    std::string text; // the statement text as the run sends it (empty for NothingToUpdate)
};

// The statements a non-incremental table update would send for the grid's records, built by the
// same code in the same order, the model untouched. Throws as updateTable does on a
// configuration without a primary column.
std::vector<PlannedStatement> plannedStatements(const RecordModel& model);
// The same for rows 1..last of the grid alone (a chunk of a report read in chunks).
std::vector<PlannedStatement> plannedStatements(const RecordModel& model, int last);
