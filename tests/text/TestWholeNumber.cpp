/*
 * Checks which texts parse as an int, in decimal or in hexadecimal after $ or x, and which give no
 * value.
 */
#include "text/WholeNumber.h"

#include <gtest/gtest.h>

TEST(WholeNumber, ReadsTheConfigurationForms)
{
    // A sign goes before the prefix, and $1F is 1 * 16 + 15 = 31. Leading spaces pass, a leading
    // tab or trailing space does not.
    const struct {
        const char* text;
        std::optional<int> value;
    } cases[] = {
        { "12", 12 },
        { "  12", 12 },
        { "-3", -3 },
        { "+7", 7 },
        { "$1F", 31 },
        { "x10", 16 },
        { "0X10", 16 },
        { "-$10", -16 },
        { "0", 0 },
        { "2147483647", 2147483647 },
        { "-2147483648", -2147483648 },
        { "", std::nullopt },
        { " ", std::nullopt },
        { "12 ", std::nullopt },
        { "1,5", std::nullopt },
        { "x", std::nullopt },
        { "-", std::nullopt },
        { "1e3", std::nullopt },
        { "2147483648", std::nullopt },
        { "fast", std::nullopt },
        { "\t5", std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseWholeNumber(c.text), c.value) << '"' << c.text << '"';
}
