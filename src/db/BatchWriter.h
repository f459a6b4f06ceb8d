#pragma once

#include "db/BatchPlan.h"
#include "db/DbConnection.h"
#include "db/RecordStatements.h"
#include "db/TableTraits.h"
#include "db/TableUpdate.h"

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

class RecordWriter;
struct RecordModel;

// Chooses the fastest path that leaves the table as writing record by record would, from what
// the catalogue says of the table (read here, once for the plan): the table must undo a failed
// batch (a transactional engine) and have no triggers (a trigger fires otherwise for one
// INSERT ... ON DUPLICATE KEY UPDATE than for a record's UPDATE or INSERT); under UPDATE&INSERT
// and UPDATEONLY a clash on insert must mean the same record as the UPDATE's key (a unique key on
// the primary column alone, of a type whose keys can be judged); under UPDATE&INSERT every updated
// column must be inserted too, under UPDATEONLY every unquoted value must go to an exact number
// column (the rows of one statement share their columns' types, which must not change how a
// value is stored).
BatchPlan planBatches(
    DbConnection& connection, DoMode mode, const RecordStatements& statements, int batchRecords);

// Writes records a batch at a time, top down: plan (each record's fate, in a batch statement, left
// alone or one by one, and the pieces that cuts the batch into), send (each piece in report order;
// a piece that cannot go whole leaves smaller pieces in its place, sent next), one report (the
// pieces' outcomes added up). Each piece is self-contained: its records, by their index in the
// batch, lead back to their rows. A record that a batch cannot write as its own statements
// would goes one by one in its place (a key the column would store otherwise than it is written,
// nothing to insert, too long to share a statement under the server's max_allowed_packet); the
// log says so once a run for each reason. The records between go as multi-row statements in a
// transaction of their own (or, inside a run that is one transaction, behind a savepoint); one
// such record alone is written as one record. A batch that the server rejects, or that draws a
// warning under UPDATE&INSERT or UPDATEONLY, is undone and its halves are sent again, down to
// single records written one by one, so that every good record lands and every bad one is logged,
// counted and rejected in report order as without batches. A batch that fails for a reason that
// passes (TransientRetry) is undone and sent again whole first.
class BatchWriter final {
public:
    BatchWriter(DbConnection& connection, const TableUpdateReport& report, const RecordModel& model,
        const RecordStatements& statements, RecordWriter& records, const BatchPlan& plan,
        bool insideRunTransaction);

    // Rows firstRow..lastRow; the records' numbers are their rows plus releasedRecords.
    TableUpdateSummary write(int firstRow, int lastRow);

private:
    // LeftAlone: no statement for it (no key, or nothing to assign).
    enum class Fate { Batched, LeftAlone, OneByOne };
    // Tells the report of the records of m_batch[first..last] that sent nothing.
    void tellSentNothing(size_t first, size_t last) const;
    // Why a record goes one by one, each said once a run.
    enum class Alone {
        KeyConverted,
        KeyWrittenOtherwise,
        NothingToInsert,
        PastThePacket,
        Refused,
        KeyRepeated,
        NotANumber,
        Count
    };
    struct Record {
        int row = 0;
        Fate fate = Fate::Batched;
        std::string tuple; // UPDATEONLY: its row of the batch's UPDATE, as that path writes it
        // INSERT: its values (value()), and how each is bound (RecordStatements::insertValues);
        // its statement text is made of them only when a statement goes as text.
        size_t firstValue = 0;
        std::string kinds;
        std::vector<bool> present; // which of the statements' columns it fills
        size_t wire = 0; // its row's length as sent
        std::string identity; // its key as the column tells keys apart; empty when unsure
        Alone why = Alone::Count; // when it goes one by one
    };

    void classify(int firstRow, int lastRow);
    // The record's INSERT value number `at`.
    std::string_view value(const Record& record, size_t at) const;
    // Its INSERT row, "(v1,v2,...)", each value as its INSERT writes it; and a bound on that
    // row's length as sent, as text or bound as arrays, without making it.
    void appendTuple(std::string& text, const Record& record) const;
    size_t insertWire(const Record& record) const;
    // The record has a value that its column will refuse under the session's strict sql_mode.
    bool foreseenRefusal(const Record& record) const;
    // Its first value that goes unquoted where it is a number but is none (written quoted), as
    // {the statements' column, the value's number}; none when it has none.
    std::optional<std::pair<size_t, size_t>> textForNumber(const Record& record) const;
    void goAlone(Record& record, Alone why);
    // The log's line, once a run, on why records like this one go one by one.
    void tellWhy(const Record& record);
    // Adds a part's counts; false when the batch ends there (records kept for a lost
    // connection, or a failure inside a run that is one transaction).
    bool merge(TableUpdateSummary& into, const TableUpdateSummary& part) const;
    // What is left to send of the batch, m_batch[first..last] each: a part of it sent as
    // batches, or records written one by one (told: the log says why, once a run).
    struct Piece {
        enum class Kind { Batch, OneByOne, OneByOneTold };
        size_t first = 0;
        size_t last = 0;
        Kind kind = Kind::Batch;
    };
    // Puts pieces before those still pending, in their order; empty ones are dropped.
    void then(const std::vector<Piece>& pieces);
    // The records at these indexes, one by one, before what is pending.
    void thenAlone(const std::vector<size_t>& alone);
    TableUpdateSummary sendPiece(const Piece& piece);
    // m_batch[first..last]: consecutive records, none of them going one by one. What it cannot
    // send whole it leaves as smaller pieces (then()), to be sent next.
    TableUpdateSummary writeSegment(size_t first, size_t last);
    TableUpdateSummary writeOneByOne(size_t first, size_t last);
    bool mayRegroup(size_t first, size_t last) const;
    // The records of m_batch[first..last] that batches write, as the rows of each statement.
    std::vector<std::vector<size_t>> runs(size_t first, size_t last, bool regroup) const;
    // The statements of the runs of more than one row: m_arrayTexts, and m_texts of those that
    // go as text, with why each goes so (m_textWhy).
    void build(const std::vector<std::vector<size_t>>& runs);
    // How the statements of the batch went, for the end of its BATCH line: "bound as arrays", or
    // "as statement texts: why", or both counted.
    std::string sentAs() const;
    // How the statements of m_texts went in their transaction: committed when `why` is empty.
    struct Sent {
        bool begun = false; // the transaction (or savepoint) was opened
        unsigned warnings = 0;
        std::string why; // why the batch was not committed
        size_t suspect = static_cast<size_t>(-1); // the record the server's error names, if any
        // The connection was lost at the COMMIT, every statement before it answered: the batch
        // may have landed.
        bool commitUnanswered = false;
    };
    // Sends the batch m_batch[first..last] whose statements build() made, sent again whole after
    // an error that passes.
    Sent sendBatch(size_t first, size_t last);
    // The statement text of a run, its values written in it.
    std::string statementText(const std::vector<size_t>& run) const;
    // The prepared INSERT of a run bound as arrays, one ? a column.
    std::string arrayStatement(const std::vector<size_t>& run) const;
    // Sends statement `statement` as its rows bound to m_arrayTexts[statement] (as text if the
    // server will not prepare it).
    bool sendArrays(size_t statement);
    // The record at which the statement of m_texts failed, as the server's error names it; or
    // none (size_t(-1)).
    size_t failedRecord(size_t statement) const;
    bool send(const std::string& statement);
    std::string rangeText(size_t first, size_t last) const;
    TableUpdateSummary lostConnection(size_t first, size_t last, int result);

    DbConnection& m_connection;
    const TableUpdateReport& m_report;
    const RecordModel& m_model;
    const RecordStatements& m_statements;
    RecordWriter& m_records;
    BatchPlan m_plan;
    bool m_insideRunTransaction;
    // A bound on what a statement adds to its rows: table and column names, keywords.
    size_t m_statementFrame = 0;
    // The reasons to go alone already told, a bit each.
    unsigned m_toldAlone = 0;

    // Reused from batch to batch: its records, and the statements of the part being sent.
    std::vector<Record> m_batch;
    // The INSERT values of the batch's records, one after another, and where each ends.
    std::string m_values;
    std::vector<size_t> m_valueEnds;
    // The keys of its INSERTONLY records that go in batches (views of their identities).
    std::unordered_set<std::string_view> m_batchedKeys;
    std::vector<Piece> m_pending; // a stack: the next piece at the back
    std::vector<std::string> m_texts; // each statement's text; empty while it is bound as arrays
    std::vector<std::string> m_textWhy; // why each goes as text; empty while it is bound as arrays
    std::vector<std::vector<size_t>> m_textRuns; // the records of each statement, row by row
    // For each statement, the prepared INSERT its rows are bound to; empty: sent as text.
    std::vector<std::string> m_arrayTexts;
    std::vector<DbConnection::BoundAs> m_boundAs;
    std::vector<std::string_view> m_boundValues;
    // As the server counts them: the rows that met a key of the table under UPDATE&INSERT, the
    // rows matched under UPDATEONLY.
    unsigned long long m_duplicates = 0;
    unsigned long long m_matched = 0;
};
