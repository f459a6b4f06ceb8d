#pragma once

#include "db/TableTraits.h"

#include <optional>
#include <string>
#include <vector>

// How a bulk run sends its batches.
enum class BatchPath {
    RecordByRecord, // the statements of each record, as without batches
    InsertRows, // INSERTONLY: one INSERT with many rows
    InsertOrUpdateRows, // UPDATE&INSERT: one INSERT ... ON DUPLICATE KEY UPDATE with many rows
    UpdateRows, // UPDATEONLY: one UPDATE of the table joined with many rows
};

struct BatchPlan {
    BatchPath path = BatchPath::RecordByRecord;
    std::string logLine; // names the path, or why records go one by one
    // The table could not be learned because the connection is gone: a service keeps its
    // records for the next connection rather than writing them one by one into the void.
    bool connectionLost = false;
    // The key column, against which each record's key is judged (UPDATE&INSERT, UPDATEONLY).
    std::optional<ColumnTraits> key;
    // INSERTONLY: the key column, when it alone is unique and its keys can be judged. A record
    // whose key repeats that of an earlier record of its batch would meet that record's row.
    std::optional<ColumnTraits> uniqueKey;
    // Records of one batch may be sent in another order than the report's (grouped by the
    // columns they fill) where the order cannot change what lands: not where the table numbers
    // its rows (AUTO_INCREMENT), whose numbers would follow the order sent.
    bool mayRegroup = false;
    // The rows of a batch's INSERT go as arrays of values bound to one prepared statement, which
    // the server executes as one bulk operation (it announced that it can), instead of one
    // statement text with many rows.
    bool arrays = false;
    // Under a strict sql_mode, the catalogue's account of each of the statements' columns
    // (RecordStatements::columns(), none for a column the table lacks): a value the column will
    // refuse sends its record one by one at once, where it meets the server's own error alone.
    bool strict = false;
    // Strict, and the sql_mode takes no impossible date (ALLOW_INVALID_DATES).
    bool datesChecked = false;
    std::vector<std::optional<ColumnTraits>> columns;
    // Under a strict sql_mode, the table's columns that an INSERT must give a value
    // (ColumnTraits::needsValue): the statements' column of each, or none when no statement fills
    // it. A record that leaves one out is refused by the INSERT of a batch, whole.
    std::vector<std::optional<size_t>> neededColumns;
};

// A serial service uploads again and again on one connection: what its table allows is learned
// once per session (DbConnection::sessionNumber), not once per upload.
struct BatchPlanMemory {
    unsigned long session = 0;
    std::optional<BatchPlan> plan;
};
