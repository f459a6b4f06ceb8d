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
