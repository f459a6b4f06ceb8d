#pragma once

#include "model/KeyValueList.h"
#include "model/RecordGrid.h"

#include <optional>

// The record grid together with the settings list and the scalars that describe it.
struct RecordModel {
    RecordGrid grid { 7, 2 };
    std::optional<SettingsList> settings; // absent when the configuration has no SETUP section

    int primaryColumn = -1;
    int headerColumn = -1;
    int currentRow = 0;
    int excludeFirst = -1;
    int excludeLast = -1;
    int firstRowToUpload = 1;
    // Records written and released from the front of the grid by a service that no screen
    // watches; a record's number is its row plus this.
    int releasedRecords = 0;
    bool incrementalUpload = false;
};
