#pragma once

#include "import/DateTimeSettings.h"
#include "import/RecordReader.h"
#include "model/RecordGrid.h"
#include "model/RecordModel.h"
#include "text/FileIdentity.h"

#include <QDateTime>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>

// Records of a report, a chunk of them in a grid of the configured model's columns: row 0 the
// titles with the definitions, rows 1 to `records` the records, then the spare row.
struct ReportChunk {
    RecordGrid grid;
    int records = 0;
    ReportPlace first; // where the chunk's first record begins
    bool last = false; // no record follows
};

// A report read and converted on a thread of its own, in chunks (streamReportFile), at most
// `ahead` chunks ahead of whoever takes them: the next chunk is read while the server works on
// the last. The thread reads with its own copy of the configuration, so that the caller's model is
// free for the chunk in hand. The file must stay as `expected` says (ReportChangedError).
class ChunkedReport final {
public:
    ChunkedReport(const RecordModel& configured, QString fileName, const DateTimeSettings& dateTime,
        QDateTime now, int chunkRecords, FileIdentity expected, int ahead = 2);
    // Abandons a read that has not ended and waits for its thread.
    ~ChunkedReport();
    ChunkedReport(const ChunkedReport&) = delete;
    ChunkedReport& operator=(const ChunkedReport&) = delete;

    // The next chunk, waiting for it; nullopt after the last. Throws what ended the read (the
    // file's error, a value that did not convert, ReportChangedError) once the chunks read before
    // it have been taken.
    std::optional<ReportChunk> next();

private:
    void read(QString fileName, QDateTime now, int chunkRecords, FileIdentity expected);

    RecordModel m_model;
    const DateTimeSettings& m_dateTime;
    const size_t m_ahead;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<ReportChunk> m_chunks;
    std::exception_ptr m_error;
    bool m_ended = false;
    std::atomic<bool> m_abandoned { false };
    std::thread m_thread;
};
