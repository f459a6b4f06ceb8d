#pragma once

#include <string>
#include <string_view>

// A log entry as physical lines, the way the log window's memo shows it: only a CR LF pair
// breaks a line; a lone CR or LF inside a value is shown as a blank, so that the entry stays
// where it is. Each CR LF becomes an LF followed by `continuation`: with an indent there, a
// program reading the log can tell every line after an entry's first from a new entry, and a
// value cannot forge one.
std::string logEntryLines(std::string_view entry, std::string_view continuation);
