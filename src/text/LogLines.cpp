/*
 * Prepares log entries held in code page 1255 for UTF-8 streams. logStreamText and logRecordText
 * first settle the line breaks on the raw bytes, then convert, then make NUL bytes visible.
 * withVisibleControls stands apart and takes text that is UTF-8 already.
 */
#include "text/LogLines.h"

#include "text/Cp1255.h"

std::string logEntryLines(std::string_view entry, std::string_view continuation)
{
    std::string lines;
    lines.reserve(entry.size());
    for (size_t i = 0; i < entry.size(); ++i) {
        const char c = entry[i];
        // With two blanks as continuation, a CR LF b LF c becomes a, LF, two blanks, b, blank, c.
        if (c == '\r' && i + 1 < entry.size() && entry[i + 1] == '\n') {
            lines += '\n';
            lines += continuation;
            // Skips the pair's LF, which would otherwise add a blank.
            ++i;
        } else if (c == '\r' || c == '\n') {
            lines += ' ';
        } else {
            lines += c;
        }
    }
    return lines;
}

std::string withVisibleNul(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (c == '\0')
            out += kVisibleNul;
        else
            out += c;
    }
    return out;
}

std::string withVisibleControls(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto code = static_cast<unsigned char>(c);
        // Bytes from 0x80 up pass untouched, being parts of multi-byte UTF-8 characters.
        if (c == '\n' || (code >= 0x20 && code != 0x7F)) {
            out += c;
            continue;
        }
        // U+2400 + code (U+2421 for DEL) in UTF-8: E2 90, then 80 + the picture's number.
        const unsigned picture = code == 0x7F ? 0x21 : code;
        out += "\xE2\x90";
        // Escape, 0x1B, ends in 0x9B, which makes U+241B.
        out += static_cast<char>(0x80 + picture);
    }
    return out;
}

std::string logStreamText(std::string_view prefix, std::string_view entry)
{
    std::string text(prefix);
    text += withVisibleNul(cp1255::toUtf8(logEntryLines(entry, "  ")));
    text += '\n';
    return text;
}

std::string logRecordText(std::string_view prefix, std::string_view entry)
{
    std::string text(prefix);
    // Code page 1255 has no other byte that becomes a line feed in UTF-8.
    std::string line = withVisibleNul(cp1255::toUtf8(logEntryLines(entry, {})));
    // Done before the final LF is added, so that one stays the record's only line feed.
    for (char& c : line)
        if (c == '\n')
            c = ' ';
    text += line;
    text += '\n';
    return text;
}
