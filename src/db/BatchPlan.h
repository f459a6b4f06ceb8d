#pragma once

#include <optional>
#include <string>

// How a bulk run sends its batches.
enum class BatchPath {
    RecordByRecord, // the statements of each record, as without batches
    InsertRows, // INSERTONLY: one INSERT with many rows
    InsertOrUpdateRows, // UPDATE&INSERT: one INSERT ... ON DUPLICATE KEY UPDATE with many rows
    UpdateRows, // UPDATEONLY: the same over a SELECT of the rows whose keys are in the table
};

struct BatchPlan {
    BatchPath path = BatchPath::RecordByRecord;
    std::string logLine; // names the path, or why records go one by one
    // The table could not be learned because the connection is gone: a service keeps its
    // records for the next connection rather than writing them one by one into the void.
    bool connectionLost = false;
};

// A serial service uploads again and again on one connection: what its table allows is learned
// once per session (DbConnection::sessionNumber), not once per upload.
struct BatchPlanMemory {
    unsigned long session = 0;
    std::optional<BatchPlan> plan;
};
