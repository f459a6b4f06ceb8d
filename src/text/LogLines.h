#pragma once

#include <string>
#include <string_view>

// A log entry as physical lines, the way the log window's memo shows it: only a CR LF pair
// breaks a line; a lone CR or LF inside a value is shown as a blank, so that the entry stays
// where it is. Each CR LF becomes an LF followed by `continuation`: with an indent there, a
// program reading the log can tell every line after an entry's first from a new entry, and a
// value cannot forge one.
std::string logEntryLines(std::string_view entry, std::string_view continuation);

// The same for a stream or a file: UTF-8, `prefix` before the first line, every further line
// indented with two blanks, an LF at the end, and a NUL byte as kVisibleNul.
std::string logStreamText(std::string_view prefix, std::string_view entry);

// The same as one line, for a stream that makes every line a record of its own (the journal's):
// each CR LF, like a lone CR or LF, becomes a blank, so that one entry stays one record.
std::string logRecordText(std::string_view prefix, std::string_view entry);
// How a NUL byte of a value shows on a stream: U+2400 SYMBOL FOR NULL in UTF-8. A raw NUL would
// end the line where the journal reads it, and what follows in the value would start an entry
// of its own, with a priority of its choosing ("<0>", an emergency).
inline constexpr std::string_view kVisibleNul = "\xE2\x90\x80";
// UTF-8 text with every NUL byte as kVisibleNul.
std::string withVisibleNul(std::string_view text);
// UTF-8 text for a terminal with every control character but the line end as its Unicode control
// picture (U+2400 + the code, U+2421 for DEL): an escape sequence copied from a file would
// otherwise retitle or clear the terminal.
std::string withVisibleControls(std::string_view text);

// What a log line is, for a front end that shows failures apart or keeps only some lines.
enum class LogKind {
    Plain,
    FailedStatement, // a statement the server answered with an error
    Failure, // the server's error after a failed statement
    Summary, // how a table update ended
    Warning, // trouble that is no failed statement: the server lost, an attempt to reconnect failed
    Notice, // the trouble is over: the first success after it
};
