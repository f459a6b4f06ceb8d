#include "app/ServiceRun.h"

#include "app/HeadlessSupport.h"
#include "app/HeadlessUi.h"
#include "app/ServiceNotifier.h"
#include "app/ServiceReporter.h"
#include "app/StopSignals.h"
#include "app/Workflow.h"
#include "db/ServerConnect.h"
#include "metrics/ServiceCounters.h"

#include <QEventLoop>
#include <QSocketNotifier>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

namespace headless {

namespace {

// Polls the serial port every 50 ms until a stop signal arrives. A tick runs to its end
// before the loop looks at the signal, so the line in hand is read and uploaded first; a
// statement that waits for its server is cut short by the signal. What could not be written
// then goes to the rejected records.
void serveSerialPort(Workflow& workflow, HeadlessUi& ui, StopSignals& signals, ServiceNotifier& notifier)
{
    ServiceReporter reporter(workflow, notifier);
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(50);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&workflow, &reporter, &ui] {
        StopSignals::watchSocket(workflow.connectionSocket());
        reporter.tick();
        StopSignals::watchSocket(-1);
        ui.flushServiceSummary(false);
    });
    QObject::connect(signals.notifier(), &QSocketNotifier::activated, &loop, [&loop, &signals, &reporter] {
        signals.drain();
        reporter.stopping();
        loop.quit();
    });
    poll.start();
    loop.exec();
    workflow.rejectUnsentRecords();
    ui.flushServiceSummary(true);
}

// A watchdog no longer than a connection attempt and a statement together would restart a
// service whose server is merely slow.
void warnOfShortWatchdog(
    const HeadlessStreams& streams, const ServiceNotifier& notifier, const Workflow& workflow)
{
    using namespace std::chrono;
    if (notifier.watchdogInterval() == microseconds::zero())
        return;
    const ConnectionTimeouts timeouts = configuredTimeouts(workflow.model().settings);
    const seconds longestWait(timeouts.connectSeconds + timeouts.statementSeconds);
    if (notifier.watchdogInterval() > longestWait)
        return;
    // In seconds with their fraction: a watchdog of 0.4 s is not one of "0 s".
    char watchdog[32];
    std::snprintf(
        watchdog, sizeof watchdog, "%g", static_cast<double>(notifier.watchdogInterval().count()) / 1e6);
    writeProblem(streams, Priority::Warning,
        std::string("the watchdog (") + watchdog
            + " s) is not longer than SQLCONNECTTIMEOUT and SQLTIMEOUT together ("
            + std::to_string(longestWait.count())
            + " s): a slow server would be taken for a hung service; raise WatchdogSec");
}

// "127.0.0.1:9464", "[::1]:9464": how a URL names the address.
std::string addressText(const MetricsAddress& address, quint16 port)
{
    const QString host = address.host.protocol() == QAbstractSocket::IPv6Protocol
        ? u'[' + address.host.toString() + u']'
        : address.host.toString();
    return host.toStdString() + ":" + std::to_string(port);
}

// Serves the metrics of the serial service from a thread of its own while it lives. A port that
// cannot be had is a warning: the lines matter more than their metrics.
std::unique_ptr<MetricsServer> serveMetrics(
    const MetricsAddress& address, Workflow& workflow, HeadlessUi& ui, const HeadlessStreams& streams)
{
    auto server = std::make_unique<MetricsServer>(
        [&counters = workflow.counters()] { return serviceMetricsPage(counters); });
    if (const std::optional<std::string> error = server->start(address)) {
        writeProblem(streams, Priority::Warning,
            "the metrics cannot be served on " + addressText(address, address.port) + ": " + *error
                + "; the service goes on without them");
        return nullptr;
    }
    ui.appendLog("METRICS: Serving http://" + addressText(address, server->port()) + "/metrics");
    return server;
}

} // namespace

int runService(Workflow& workflow, HeadlessUi& ui, StopSignals& signals, const HeadlessStreams& streams,
    const std::optional<MetricsAddress>& metricsAddress)
{
    ServiceNotifier notifier;
    if (!workflow.isPollEnabled()) {
        // A service manager waits for a port to be served; a configuration without one is a
        // mistake that no restart mends.
        if (notifier.active()) {
            writeProblem(streams, Priority::Error,
                "the configuration names no serial port (MODE=COMn in SETUP): the service has nothing to "
                "serve");
            return kStatusFailed;
        }
        return statusAfter(ui, workflow);
    }
    warnOfShortWatchdog(streams, notifier, workflow);
    std::unique_ptr<MetricsServer> metrics;
    if (metricsAddress)
        metrics = serveMetrics(*metricsAddress, workflow, ui, streams);
    serveSerialPort(workflow, ui, signals, notifier);
    // The port closes with the service, before the counters it reads go.
    metrics.reset();
    // A record that the service never sent (too many waited, or the stop came), or that the reject
    // file could not take, is not where it should be: the manager and the operator should hear of
    // it.
    return workflow.leftRecordsUnkept() ? kStatusNoticed : kStatusClean;
}

} // namespace headless
