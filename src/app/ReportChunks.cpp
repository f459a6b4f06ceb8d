#include "app/ReportChunks.h"

#include "text/Pacer.h"

#include <string_view>
#include <utility>
#include <vector>

namespace {

// The chunk's records in a grid of their own, as the model's grid would hold them.
RecordGrid chunkGrid(const RecordGrid& from, int records)
{
    const int columns = from.columnCount();
    RecordGrid grid(columns, records + 2);
    std::vector<std::string_view> cells(static_cast<size_t>(columns));
    for (int column = 0; column < columns; ++column) {
        grid.setCell(column, 0, from.cell(column, 0));
        if (const ColumnDefinition* definition = from.definition(column))
            grid.attachDefinition(column, *definition);
    }
    for (int row = 1; row <= records; ++row) {
        for (int column = 0; column < columns; ++column)
            cells[static_cast<size_t>(column)] = from.cell(column, row);
        grid.setRow(row, cells);
    }
    return grid;
}

} // namespace

ChunkedReport::ChunkedReport(const RecordModel& configured, QString fileName,
    const DateTimeSettings& dateTime, QDateTime now, int chunkRecords, FileIdentity expected, int ahead)
    : m_model(configuredCopy(configured))
    , m_dateTime(dateTime)
    , m_ahead(static_cast<size_t>(std::max(1, ahead)))
{
    m_thread = std::thread(
        [this, fileName = std::move(fileName), now = std::move(now), chunkRecords, expected]() mutable {
            read(std::move(fileName), std::move(now), chunkRecords, expected);
        });
}

ChunkedReport::~ChunkedReport()
{
    m_abandoned = true;
    {
        const std::lock_guard lock(m_mutex);
        m_chunks.clear();
    }
    m_changed.notify_all();
    m_thread.join();
}

void ChunkedReport::read(QString fileName, QDateTime now, int chunkRecords, FileIdentity expected)
{
    const ReadContext context {
        .dateTime = m_dateTime,
        .now = std::move(now),
        .steadyClock = steadyNow,
        .progress = {},
        .stopRequested = [this] { return m_abandoned.load(); },
    };
    const auto handOn = [this](const RecordModel& model, int records, const ReportPlace& first, bool last) {
        ReportChunk chunk { chunkGrid(model.grid, records), records, first, last };
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_chunks.size() < m_ahead || m_abandoned; });
        if (m_abandoned)
            throw RunStopped(first.record - 1);
        m_chunks.push_back(std::move(chunk));
        m_changed.notify_all();
    };
    std::exception_ptr error;
    try {
        streamReportFile(m_model, fileName, context, chunkRecords, handOn, expected);
    } catch (const RunStopped&) {
        // Abandoned: nobody waits for the rest.
    } catch (...) {
        error = std::current_exception();
    }
    const std::lock_guard lock(m_mutex);
    m_error = error;
    m_ended = true;
    m_changed.notify_all();
}

std::optional<ReportChunk> ChunkedReport::next()
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return !m_chunks.empty() || m_ended; });
    if (m_chunks.empty()) {
        if (m_error)
            std::rethrow_exception(std::exchange(m_error, nullptr));
        return std::nullopt;
    }
    ReportChunk chunk = std::move(m_chunks.front());
    m_chunks.pop_front();
    m_changed.notify_all();
    return chunk;
}
