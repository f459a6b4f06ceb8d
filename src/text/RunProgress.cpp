/*
 * Formats a run's progress as one line, and numbers with thousands separators. progressText adds
 * the total, rate, time left and failures only when their inputs are above zero, which also keeps
 * zero out of its divisions.
 */
#include "text/RunProgress.h"

#include <cmath>
#include <cstdio>

std::string groupedNumber(long long number)
{
    std::string digits = std::to_string(number < 0 ? -number : number);
    // Going from right to left keeps the positions still to come valid: 1234567 gets commas at 4,
    // then at 1.
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3)
        digits.insert(static_cast<size_t>(at), 1, ',');
    return number < 0 ? "-" + digits : digits;
}

namespace {

std::string duration(double seconds)
{
    // Rounded before it is split, so 59.6 seconds reads 1:00 and not 0:60; 3725 gives 1:02:05.
    const long long whole = std::llround(seconds);
    char text[32];
    if (whole >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60, whole % 60);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
    return text;
}

} // namespace

// The numbers as the run's summary writes them, without separators, so that the progress and
// the summary read alike (300000 records, not 300,000).
std::string progressText(const RunProgress& progress)
{
    const auto number = [](long long n) { return std::to_string(n); };
    const bool reading = progress.kind == RunProgress::Kind::Read;
    std::string text = reading ? "Reading: " : "Writing: ";
    text += number(progress.done);
    if (progress.total > 0)
        text += " of " + number(progress.total);
    // The singular needs a total of 1 or an unknown one: "1 of 5 records" stays plural.
    text += progress.done == 1 && progress.total <= 1 ? " record" : " records";
    // Cut off, not rounded: 0.999 shows as 99%.
    const int percent = static_cast<int>(progress.fraction * 100);
    text += " (" + std::to_string(percent) + (reading ? "% of the file)" : "%)");
    if (progress.seconds > 0 && progress.done > 0)
        text += ", " + number(std::llround(progress.done / progress.seconds)) + "/s";
    if (progress.seconds > 0 && progress.fraction > 0 && progress.fraction < 1)
        text += ", " + duration(progress.seconds * (1 - progress.fraction) / progress.fraction) + " left";
    if (progress.failed > 0)
        text += ", " + number(progress.failed) + " failed";
    return text;
}
