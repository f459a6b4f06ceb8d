#pragma once

// How far the four steps have carried the workflow. The numbers are the ones the log, the
// operator's guide and the refusal rules speak of.
enum class WorkflowState {
    NothingLoaded = 0,
    ConfigurationLoaded = 1,
    TextRead = 2,
    Connected = 3,
    DatabaseSelected = 4,
};
