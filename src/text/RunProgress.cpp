#include "text/RunProgress.h"

#include <cmath>
#include <cstdio>

std::string groupedNumber(long long number)
{
    std::string digits = std::to_string(number < 0 ? -number : number);
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3)
        digits.insert(static_cast<size_t>(at), 1, ',');
    return number < 0 ? "-" + digits : digits;
}

namespace {

std::string duration(double seconds)
{
    const long long whole = std::llround(seconds);
    char text[32];
    if (whole >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60, whole % 60);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
    return text;
}

} // namespace

std::string progressText(const RunProgress& progress)
{
    const bool reading = progress.kind == RunProgress::Kind::Read;
    std::string text = reading ? "Reading: " : "Writing: ";
    text += groupedNumber(progress.done);
    if (progress.total > 0)
        text += " of " + groupedNumber(progress.total);
    text += progress.done == 1 && progress.total <= 1 ? " record" : " records";
    const int percent = static_cast<int>(progress.fraction * 100);
    text += " (" + std::to_string(percent) + (reading ? "% of the file)" : "%)");
    if (progress.seconds > 0 && progress.done > 0)
        text += ", " + groupedNumber(std::llround(progress.done / progress.seconds)) + "/s";
    if (progress.seconds > 0 && progress.fraction > 0 && progress.fraction < 1)
        text += ", " + duration(progress.seconds * (1 - progress.fraction) / progress.fraction) + " left";
    if (progress.failed > 0)
        text += ", " + groupedNumber(progress.failed) + " failed";
    return text;
}
