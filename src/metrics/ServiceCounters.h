#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

// What the serial service has done since the program started, kept where a scrape on another
// thread can read it while the service waits for its server: every number is atomic, and each
// stands alone (a scrape may see one record's count before another's), the server's name is
// guarded. The workflow counts; the page is made from a copy.
class ServiceCounters final {
public:
    using Count = std::atomic<std::uint64_t>;

    Count serialLines { 0 }; // complete lines received from the port
    Count lineErrors { 0 }; // line errors the port reported
    Count recordsRead { 0 }; // records the lines started
    Count recordsUpdated { 0 };
    Count recordsInserted { 0 };
    Count recordsUnchanged { 0 }; // left as they were: nothing to update, or no row matched
    Count recordsFailed { 0 }; // the server refused them
    Count recordsRejected { 0 }; // to the reject file (or standard error): failed or never sent
    Count rejectFileFailures { 0 }; // of those, the ones the reject file could not take
    Count statements { 0 }; // data statements sent, each sending counted
    Count failedStatements { 0 }; // of those, the ones that failed
    Count retries { 0 }; // statements sent again after an error that passes
    Count reconnections { 0 };
    std::atomic<std::int64_t> recordsWaiting { 0 }; // read, not written yet
    std::atomic<bool> connected { false };
    // The reject file's last write (or open) failed: records go to standard error until one works.
    std::atomic<bool> rejectFileFailing { false };
    // Seconds since the epoch; 0 until a record is written.
    std::atomic<double> lastWrittenSeconds { 0 };

    // The server the connection reached ("host:port"), or empty while there is none.
    void setServer(std::string server);
    std::string server() const;

private:
    mutable std::mutex m_serverMutex;
    std::string m_server;
};

// The page a scrape of the serial service reads, in the text exposition format: the counters
// above with conventional names, and the program's build. Safe on any thread.
std::string serviceMetricsPage(const ServiceCounters& counters);
