#include "app/ReportChunks.h"
#include "app/Workflow.h"

#include "db/DbConnection.h"
#include "db/TableUpdate.h"
#include "import/RecordReader.h"
#include "text/Cp1255.h"
#include "text/FileLookup.h"

#include <algorithm>
#include <exception>
#include <string>

// An unattended run's report in bounded memory. Step 2 reads and converts the whole report and
// keeps nothing but its count and how the file stood: a report that cannot be read whole writes
// nothing. Step 4 reads it again a chunk at a time on a thread of its own, a chunk or two ahead,
// and writes each chunk through the table update of the grid, which then holds that chunk alone,
// its records numbered over the whole report (releasedRecords). The file must stay as step 2
// read it; when it does not, the run ends before the chunk in hand.

int Workflow::streamChunkRecords() const
{
    // Whole batches, so that the batches of a streamed run are those of a run over the grid.
    const WriteGrouping grouping = writeGrouping(m_model.settings);
    const int batch = std::max(1, grouping.batchRecords);
    const int wanted = std::max(m_streamChunk, batch);
    return (wanted + batch - 1) / batch * batch;
}

void Workflow::checkStreamedReport(const ReadContext& context)
{
    RecordModel scratch = configuredCopy(m_model);
    int records = 0;
    m_readReport = streamReportFile(scratch, m_ui.fieldText(Field::TxtFile), context, streamChunkRecords(),
        [this, &records](const RecordModel& model, int count, const ReportPlace& first, bool last) {
            records += count;
            if (m_readChunkSink)
                m_readChunkSink(model, count, first, last);
        });
    m_streamRecords = records;
    emptyGrid();
}

TableUpdateSummary Workflow::updateStreamed(const TableUpdateReport& report,
    const std::function<void(const std::string&)>& note, std::optional<StreamEnd>& end)
{
    TableUpdateSummary summary;
    summary.lastRecord = m_streamRecords;
    m_chunkPlace.reset();
    if (m_streamRecords == 0 || !m_readReport)
        return summary;
    const int total = m_streamRecords;
    RunSpan span;
    BatchPlanMemory plans;
    TableUpdateReport chunkReport = report;
    chunkReport.runSpan = &span;
    // The batch path is learned and logged once for the run, not once for each chunk.
    chunkReport.batchPlanMemory = &plans;
    int firstOfChunk = 1;
    if (report.progress)
        chunkReport.progress = [&report, &firstOfChunk, &summary, total](RunProgress p) {
            p.done += firstOfChunk - 1;
            p.total = total;
            p.fraction = static_cast<double>(p.done) / total;
            p.failed += summary.notWritten;
            report.progress(p);
        };
    const QString path = m_ui.fieldText(Field::TxtFile);
    // The records outside the chunk in hand of a run that was undone are in the report, which
    // stays where it is: the reject file names them instead of holding each.
    const auto rolledBack = [&](int from, int to, const std::string& why) {
        if (from > to)
            return;
        note("-- Plinth: "
            + (from == to ? "record " + std::to_string(from)
                          : "records " + std::to_string(from) + " to " + std::to_string(to))
            + " " + why + "; not listed here: the report holds them, and loading it again writes them\n");
    };
    std::optional<ChunkedReport> chunks;
    chunks.emplace(m_model, path, m_dateTime, m_clock(), streamChunkRecords(), *m_readReport);
    for (;;) {
        std::optional<ReportChunk> chunk;
        try {
            chunk = chunks->next();
        } catch (const std::exception& error) {
            const bool changed = dynamic_cast<const ReportChangedError*>(&error) != nullptr;
            const int after = summary.records;
            end = StreamEnd { after,
                changed ? std::string(error.what())
                        : "the report could not be read again (" + std::string(error.what()) + ")" };
            m_ui.appendLogEntry("REPORT FILE: " + end->why + ": " + cp1255::encode(resolveFileName(path))
                    + (after + 1 == total
                            ? "; record " + std::to_string(total)
                            : "; records " + std::to_string(after + 1) + " to " + std::to_string(total))
                    + " not sent",
                LogKind::Failure);
            if (span.begun && !span.ended) {
                // Nothing of a run that is one transaction stays.
                m_connection->query("ROLLBACK");
                report.log(
                    "ROLLBACK: the run is rolled back; the table is as it was before it", LogKind::Failure);
                rolledBack(1, after, "rolled back with the whole run, which the report's change ended");
                summary.rolledBack = true;
                summary.updated = 0;
                summary.inserted = 0;
                summary.records = total;
                summary.notWritten = total;
            }
            break;
        }
        if (!chunk)
            break;
        firstOfChunk = chunk->first.record;
        m_chunkPlace = chunk->first;
        m_model.grid = std::move(chunk->grid);
        m_model.releasedRecords = chunk->first.record - 1;
        m_model.currentRow = chunk->records;
        m_model.firstRowToUpload = 1;
        span.last = chunk->last;
        const TableUpdateSummary part = ::updateTable(m_model, *m_connection, chunkReport);
        if (span.restart) {
            // A run that is one transaction lost it with its connection, records of earlier chunks
            // with it: connected again, it is sent again from its first record. Only the
            // reconnections stay counted.
            const int reconnections = summary.reconnections + part.reconnections;
            summary = TableUpdateSummary {};
            summary.lastRecord = total;
            summary.reconnections = reconnections;
            span = RunSpan {};
            chunks.reset();
            chunks.emplace(m_model, path, m_dateTime, m_clock(), streamChunkRecords(), *m_readReport);
            firstOfChunk = 1;
            continue;
        }
        summary += part;
        if (part.connectionLostAfter && !summary.connectionLostAfter)
            summary.connectionLostAfter = part.connectionLostAfter;
        if (part.stoppedAfter)
            summary.stoppedAfter = part.stoppedAfter;
        if (part.rolledBack) {
            // The chunk's own records went to the rejected records; the others are named.
            const int last = chunk->first.record + chunk->records - 1;
            const std::string why = "rolled back with the whole run"
                + (part.failedRecord ? " after record " + std::to_string(*part.failedRecord) + " failed"
                                     : std::string(part.stoppedAfter ? ", which was stopped" : ""));
            rolledBack(1, chunk->first.record - 1, why);
            rolledBack(last + 1, total, why);
            summary.rolledBack = true;
            summary.failedRecord = part.failedRecord;
            summary.updated = 0;
            summary.inserted = 0;
            summary.records = total;
            summary.notWritten = total;
        }
        if (part.stoppedAfter || part.rolledBack || span.ended)
            break;
        if (m_runOutage.gaveUp) {
            // The run gave up waiting for its server: the later chunks are not sent, and no
            // further connection is tried for them.
            rejectUnsentChunks(*chunks, report, note, summary);
            break;
        }
    }
    return summary;
}

void Workflow::rejectUnsentChunks(ChunkedReport& chunks, const TableUpdateReport& report,
    const std::function<void(const std::string&)>& note, TableUpdateSummary& summary)
{
    const std::string why = "not sent: the run gave up waiting for the server";
    for (;;) {
        const int from = summary.records + 1;
        std::optional<ReportChunk> chunk;
        try {
            chunk = chunks.next();
        } catch (const std::exception& error) {
            const int total = m_streamRecords;
            if (from <= total) {
                note("-- Plinth: "
                    + (from == total ? "record " + std::to_string(from)
                                     : "records " + std::to_string(from) + " to " + std::to_string(total))
                    + " " + why + "; not listed here: the report could not be read again ("
                    + std::string(error.what()) + "); loading it again writes them\n");
                summary.records = total;
                summary.notWritten += total - from + 1;
            }
            return;
        }
        if (!chunk)
            return;
        m_chunkPlace = chunk->first;
        m_model.grid = std::move(chunk->grid);
        m_model.releasedRecords = chunk->first.record - 1;
        m_model.currentRow = chunk->records;
        m_model.firstRowToUpload = chunk->records + 1;
        for (const RejectedRecord& record : unsentRecords(m_model, 1, chunk->records, kServerGoneError, why))
            report.rejected(record);
        summary.records += chunk->records;
        summary.notWritten += chunk->records;
    }
}
