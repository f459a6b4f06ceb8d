#include "text/LogLines.h"

std::string logEntryLines(std::string_view entry, std::string_view continuation)
{
    std::string lines;
    lines.reserve(entry.size());
    for (size_t i = 0; i < entry.size(); ++i) {
        const char c = entry[i];
        if (c == '\r' && i + 1 < entry.size() && entry[i + 1] == '\n') {
            lines += '\n';
            lines += continuation;
            ++i;
        } else if (c == '\r' || c == '\n') {
            lines += ' ';
        } else {
            lines += c;
        }
    }
    return lines;
}
