#include "text/RunProgress.h"

#include <gtest/gtest.h>

namespace {

// The numbers as the summary writes them: 300000, not 300,000.
TEST(RunProgress, TextForTheStatusLine)
{
    using Kind = RunProgress::Kind;
    const struct {
        RunProgress progress;
        std::string text;
    } cases[] = {
        // Nothing done yet: no rate, no time left.
        { { Kind::Update, 0, 1000000, 0.0, 0, 0.0 }, "Writing: 0 of 1000000 records (0%)" },
        { { Kind::Update, 12345, 1000000, 0.012345, 2, 3.5 },
            "Writing: 12345 of 1000000 records (1%), 3527/s, 4:40 left, 2 failed" },
        { { Kind::Update, 1000, 1000000, 0.001, 0, 10.0 },
            "Writing: 1000 of 1000000 records (0%), 100/s, 2:46:30 left" },
        { { Kind::Update, 500, 1000, 0.5, 0, 61.0 }, "Writing: 500 of 1000 records (50%), 8/s, 1:01 left" },
        // Done: no time left shown.
        { { Kind::Update, 1, 1, 1.0, 1, 0.25 }, "Writing: 1 of 1 record (100%), 4/s, 1 failed" },
        // A read knows the file's size, not the number of records.
        { { Kind::Read, 120000, 0, 0.45, 0, 2.0 },
            "Reading: 120000 records (45% of the file), 60000/s, 0:02 left" },
        { { Kind::Read, 1, 0, 0.01, 0, 0.0 }, "Reading: 1 record (1% of the file)" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(progressText(c.progress), c.text);
}

TEST(RunProgress, GroupedNumbers)
{
    const struct {
        long long number;
        const char* text;
    } cases[]
        = { { 0, "0" }, { 999, "999" }, { 1000, "1,000" }, { 1234567, "1,234,567" }, { -4321, "-4,321" } };
    for (const auto& c : cases)
        EXPECT_EQ(groupedNumber(c.number), c.text);
}

} // namespace
