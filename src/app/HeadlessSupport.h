#pragma once

#include "app/CommandLine.h"
#include "app/HeadlessFrontend.h"
#include "app/JournalStream.h"

#include <QString>
#include <QStringList>
#include <cstdio>
#include <optional>
#include <string>

class HeadlessUi;
class Workflow;

// What the modes of the front end without windows share: their exit statuses, their messages on
// the error stream, and the files the options name.
namespace headless {

constexpr int kStatusClean = 0;
constexpr int kStatusNoticed = 1;
constexpr int kStatusFailed = 2;

// The records a streamed run, a preview or a dry run reads at a time, at least (a run: whole
// batches of BULK).
constexpr int kStreamChunkRecords = 500;

// 1 when a box was shown or a statement failed, else 0.
int statusAfter(const HeadlessUi& ui, const Workflow& workflow);

// A message of the front end itself on the error stream.
void writeProblem(const HeadlessStreams& streams, Priority priority, const std::string& text);

// No raw NUL reaches a stream, whatever a configuration or a report holds.
void writeText(std::FILE* stream, const std::string& text);

QString iniFileOf(const CommandLineOptions& options);

// The file a person finds on disk, for the lines that name it.
QString shownName(const QString& fileName);

// --report=FILE, else /T=FILE: the report in place of TXTFILE's.
std::optional<QString> reportOf(const QStringList& arguments, const CommandLineOptions& options);

// An environment variable that stands for an option; nullopt when unset or empty.
std::optional<QString> environmentOption(const char* name);

// Steps 1 and 2 as the windows run them, with messages on standard error.
bool loadAndRead(
    Workflow& workflow, HeadlessUi& ui, const QStringList& arguments, const CommandLineOptions& options);

} // namespace headless
