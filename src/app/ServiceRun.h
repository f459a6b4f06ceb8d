#pragma once

#include "app/HeadlessFrontend.h"
#include "metrics/MetricsServer.h"

#include <optional>

class HeadlessUi;
class StopSignals;
class Workflow;

namespace headless {

// The serial service of "/AUTOCONNECT" once its procedure has connected: serves the port until
// a stop signal, with its metrics at the address when one is given. Returns the exit status.
int runService(Workflow& workflow, HeadlessUi& ui, StopSignals& signals, const HeadlessStreams& streams,
    const std::optional<MetricsAddress>& metricsAddress);

} // namespace headless
