#pragma once

#include "app/CommandLine.h"
#include "app/HeadlessFrontend.h"

#include <QStringList>

// The modes of the front end without windows, each in a unit of its own; each returns the
// program's exit status.
namespace headless {

// --batch: "/AUTORUN" or "/AUTOCONNECT" without a window (BatchRun.cpp, ServiceRun.cpp).
int runBatch(const QStringList& arguments, const CommandLineOptions& options, const HeadlessStreams& streams);
// --preview: the record grid as tab-separated UTF-8 (PreviewRun.cpp).
int runPreview(const CommandLineOptions& options, const HeadlessStreams& streams);
// --check (CheckMode.cpp).
int runCheckOnly(
    const QStringList& arguments, const CommandLineOptions& options, const HeadlessStreams& streams);
// --sql: the statements step 4 would send (SqlRun.cpp).
int runSql(const QStringList& arguments, const CommandLineOptions& options, const HeadlessStreams& streams);
// --layout: a ruler, the report's first lines and the fields read on them (LayoutRun.cpp).
int runLayout(
    const QStringList& arguments, const CommandLineOptions& options, const HeadlessStreams& streams);

// --suggest: a configuration proposed from the report alone (SuggestMode.cpp).
int runSuggest(
    const QStringList& arguments, const CommandLineOptions& options, const HeadlessStreams& streams);

} // namespace headless
