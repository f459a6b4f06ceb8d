#include "text/LogLines.h"

#include <gtest/gtest.h>

TEST(LogLines, OnlyCrLfBreaksALineAndEveryFurtherLineTakesTheContinuation)
{
    const struct {
        std::string entry;
        std::string lines;
    } cases[] = {
        { "DONE READING INI FILE:", "DONE READING INI FILE:" },
        { "INSERTING: INSERT INTO t\r\n(a)\r\nVALUES (1)\r\n Result: 0",
            "INSERTING: INSERT INTO t\n> (a)\n> VALUES (1)\n>  Result: 0" },
        { "a\rb\nc", "a b c" },
        { "x\r \nwhere", "x   where" },
        { "value\nDONE UPDATING TABLE:", "value DONE UPDATING TABLE:" },
        { "\r\n", "\n> " },
        { "a\n\r\nb", "a \n> b" },
        { "ends in CR\r", "ends in CR " },
        { "", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(logEntryLines(c.entry, "> "), c.lines) << c.entry;
}

// On a stream (standard output, standard error, the log file) a NUL byte shows as U+2400: a raw
// NUL would end the journal's line, and the rest of the value would be read as an entry of its own
// with the priority it spells ("<0>").
TEST(LogLines, AStreamCarriesNoRawNul)
{
    using namespace std::literals;
    const struct {
        std::string_view entry;
        std::string text;
    } cases[] = {
        { "x\0<0>FORGED"sv, "x\xE2\x90\x80<0>FORGED\n" },
        { "\0"sv, "\xE2\x90\x80\n" },
        { "VALUES ('a\0\r\n<0>b')"sv, "VALUES ('a\xE2\x90\x80\n  <0>b')\n" },
        { "\xF9\0"sv, "\xD7\xA9\xE2\x90\x80\n" },
    };
    for (const auto& c : cases) {
        const std::string text = logStreamText({}, c.entry);
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(text.find('\0'), std::string::npos);
        // The journal's stream, where an entry is one line, carries none either.
        const std::string record = logRecordText({}, c.entry);
        EXPECT_EQ(record.find('\0'), std::string::npos) << record;
        EXPECT_NE(record.find("\xE2\x90\x80"), std::string::npos) << record;
    }
}

// Control characters become their pictures, the line end stays: an escape sequence cannot reach
// the terminal.
TEST(LogLines, ControlCharactersBecomeVisible)
{
    const std::pair<std::string, std::string> cases[] = {
        { "plain text\n", "plain text\n" },
        { std::string("a\0b", 3),
            "a\xE2\x90\x80"
            "b" },
        { "\x1B]0;owned\x07\x1B[2J", "\xE2\x90\x9B]0;owned\xE2\x90\x87\xE2\x90\x9B[2J" },
        { "tab\there\r\n", "tab\xE2\x90\x89here\xE2\x90\x8D\n" }, { "del\x7F", "del\xE2\x90\xA1" },
        { "\xD7\xA9 \xE2\x82\xAC", "\xD7\xA9 \xE2\x82\xAC" }, // UTF-8 stays as it is
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(withVisibleControls(text), expected) << text;
}
