#include "metrics/ServiceCounters.h"

#include "metrics/ExpositionText.h"

#include <QtGlobal>
#include <utility>

void ServiceCounters::setServer(std::string server)
{
    const std::lock_guard lock(m_serverMutex);
    m_server = std::move(server);
}

std::string ServiceCounters::server() const
{
    const std::lock_guard lock(m_serverMutex);
    return m_server;
}

std::string serviceMetricsPage(const ServiceCounters& counters)
{
    using Type = ExpositionText::Type;
    ExpositionText page;
    const auto value = [](const ServiceCounters::Count& count) {
        return static_cast<double>(count.load(std::memory_order_relaxed));
    };
    const auto counter = [&](const char* name, const char* help, const ServiceCounters::Count& count) {
        page.family(name, Type::Counter, help);
        page.sample(value(count));
    };

    page.family("plinth_build_info", Type::Gauge, "The program's version and the Qt it runs on; always 1.");
    page.sample(1, { { "version", PLINTH_VERSION }, { "qt_version", qVersion() } });

    counter(
        "plinth_serial_lines_total", "Complete lines received from the serial port.", counters.serialLines);
    counter("plinth_serial_line_errors_total",
        "Line errors the serial port reported: overrun, parity, framing, break.", counters.lineErrors);
    counter("plinth_records_read_total", "Records read from the serial lines.", counters.recordsRead);

    page.family("plinth_records_written_total", Type::Counter,
        "Records the server took without failure, by result: updated, inserted, or unchanged (left as "
        "they were: nothing to update, or no row matched under UPDATEONLY).");
    page.sample(value(counters.recordsUpdated), { { "result", "updated" } });
    page.sample(value(counters.recordsInserted), { { "result", "inserted" } });
    page.sample(value(counters.recordsUnchanged), { { "result", "unchanged" } });

    counter("plinth_records_failed_total", "Records whose last statement the server refused: not written.",
        counters.recordsFailed);
    counter("plinth_records_rejected_total",
        "Records put into the reject file (or on standard error without REJECTFILE): the failed ones, and "
        "those never sent because too many waited or the service stopped while the server was away.",
        counters.recordsRejected);
    counter("plinth_reject_file_failures_total",
        "Records the reject file could not take (a full disk, a read-only file system): they went to "
        "standard error instead.",
        counters.rejectFileFailures);
    page.family("plinth_reject_file_failing", Type::Gauge,
        "1 while the reject file cannot be written (its last write or open failed), else 0.");
    page.sample(counters.rejectFileFailing.load(std::memory_order_relaxed) ? 1 : 0);
    counter("plinth_statements_total",
        "Statements sent to the server: UPDATE, INSERT, a batch's statement; one sent again counts again.",
        counters.statements);
    counter("plinth_statements_failed_total",
        "Statements the server answered with an error, or that found the connection gone.",
        counters.failedStatements);
    counter("plinth_statement_retries_total",
        "Statements sent again after an error that passes (deadlock, lock wait timeout, node not ready) or "
        "a key that another writer inserted meanwhile.",
        counters.retries);
    counter("plinth_reconnections_total", "Connections made again after the server went away.",
        counters.reconnections);

    page.family("plinth_connected", Type::Gauge,
        "1 while the service is connected with its database selected, 0 while it waits for the server.");
    page.sample(counters.connected.load(std::memory_order_relaxed) ? 1 : 0);
    const std::string server = counters.server();
    page.family("plinth_server_info", Type::Gauge, "The server the service is connected to; 1, while it is.");
    if (!server.empty())
        page.sample(1, { { "server", server } });

    page.family("plinth_records_waiting", Type::Gauge,
        "Records read and not written yet: while the server is away they wait for it.");
    page.sample(static_cast<double>(counters.recordsWaiting.load(std::memory_order_relaxed)));
    page.family("plinth_last_record_written_timestamp_seconds", Type::Gauge,
        "When the service last wrote a record (updated or inserted), in seconds since the epoch; 0 before "
        "the first.");
    page.sample(counters.lastWrittenSeconds.load(std::memory_order_relaxed));
    return page.text();
}
