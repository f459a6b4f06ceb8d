#pragma once

#include <exception>
#include <string>

// How far a long step has got: reading a report (step 2) or writing the table (step 4).
struct RunProgress {
    enum class Kind { Read, Update };
    Kind kind = Kind::Update;
    int done = 0; // records read, or records written or failed
    int total = 0; // records the run will do; 0 when not known beforehand (a read)
    double fraction = 0; // of the run's work, 0 to 1
    int failed = 0;
    double seconds = 0; // since the run started
};

// One line for a status bar or a terminal: "Writing: 12345 of 1000000 records (1%),
// 3456/s, 4:45 left, 2 failed", its numbers written as the summary writes them.
std::string progressText(const RunProgress& progress);

// 1234567 as "1,234,567".
std::string groupedNumber(long long number);

// The person asked a step to stop; the step ends between two records.
class RunStopped final : public std::exception {
public:
    explicit RunStopped(int afterRecord)
        : m_afterRecord(afterRecord)
    {
    }
    int afterRecord() const { return m_afterRecord; }
    const char* what() const noexcept override { return "stopped"; }

private:
    int m_afterRecord;
};
