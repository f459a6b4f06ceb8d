#pragma once

#include "app/HeadlessFrontend.h"

#include <QStringList>
#include <cstdio>
#include <optional>
#include <string>

// One in-process run of the front end without windows, its two streams captured.
struct HeadlessRun {
    std::optional<int> status;
    std::string out;
    std::string err;
};

inline std::string readAll(std::FILE* file)
{
    std::string text;
    std::rewind(file);
    char buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        text.append(buffer, n);
    std::fclose(file);
    return text;
}

inline HeadlessRun runHeadless(const QStringList& arguments, bool displayAvailable = true)
{
    HeadlessStreams streams { std::tmpfile(), std::tmpfile() };
    HeadlessRun run;
    run.status = runWithoutWindows(arguments, streams, displayAvailable);
    run.out = readAll(streams.out);
    run.err = readAll(streams.err);
    return run;
}

inline bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}
