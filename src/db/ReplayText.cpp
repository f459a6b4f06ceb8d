/*
 * Rewrites statements and error or key text so that the server's client reads them as intended
 * when a file is replayed. A statement is scanned with its quote and escape state carried from
 * byte to byte; comment text is encoded byte by byte with no state.
 */
#include "db/ReplayText.h"

std::string replayStatementText(std::string_view statement)
{
    std::string out;
    out.reserve(statement.size() + 16);
    char quote = 0;
    bool escaped = false;
    for (const char c : statement) {
        if (c == '\0') {
            // The server's client stops for good at a raw NUL in its input.
            out += escaped ? "0" : "\\0";
            escaped = false;
            continue;
        }
        // Outside quotes a line end is the statement's own layout and stays raw.
        if (quote == 0) {
            if (c == '\'' || c == '"' || c == '`')
                quote = c;
            out += c;
            continue;
        }
        if (escaped) {
            // A backslash before a raw line end: the escape's own letter, the same byte.
            out += c == '\n' ? 'n' : c == '\r' ? 'r' : c;
            escaped = false;
        } else if (c == '\\' && quote != '`') {
            escaped = true;
            out += c;
        } else if (c == '\n' && quote != '`') {
            out += "\\n";
        } else if (c == '\r' && quote != '`') {
            out += "\\r";
        } else {
            // A doubled quote closes here and reopens at the next byte, so 'a''b' stays in step.
            if (c == quote)
                quote = 0;
            out += c;
        }
    }
    return out;
}

std::string commentLineText(std::string_view text)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F || c == '\'' || c == '"' || c == '`' || c == '\\' || c == '*'
            || c == '%') {
            // A quote, 0x27, becomes %27; "%" itself becomes %25.
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 0xF];
        } else {
            out += c;
        }
    }
    return out;
}
