#pragma once

#include "app/CommandLine.h"

#include <QStringList>
#include <string>

namespace headless {

// What the arguments ask for: a mode of the front end without windows, the windows, or nothing
// usable (with the problem).
enum class Run { Windows, Help, Version, Unusable, Batch, Preview, Check, Sql, Layout, Suggest };

struct Request {
    Run run = Run::Windows;
    std::string problem;
    CommandLineOptions options;
};

// Needs no application object, so that the windows can still make their own.
Request classify(const QStringList& arguments, bool hasDisplay);

// The text of --help, and the sentence for windows without a display.
extern const char kUsage[];
extern const char kNoDisplay[];

} // namespace headless
