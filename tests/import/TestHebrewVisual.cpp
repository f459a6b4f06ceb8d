#include "import/HebrewVisual.h"

#include <gtest/gtest.h>

namespace {

// DOS letters alef, bet, gimel and their code page 1255 forms.
constexpr char DA = '\x80', DB = '\x81', DG = '\x82', DD = '\x83';
constexpr char WA = '\xE0', WB = '\xE1', WG = '\xE2', WD = '\xE3';

std::string bytes(std::initializer_list<char> chars)
{
    return std::string(chars);
}

} // namespace

TEST(HebrewVisual, ConvertsVisualDosHebrewToLogicalWindowsHebrew)
{
    const struct {
        std::string input, expected;
    } cases[] = {
        { bytes({ '1', '2', ' ', DA, DB, DG }), bytes({ WG, WB, WA, ' ', '1', '2' }) },
        { bytes({ DA, DB, ' ', '1', '2' }), bytes({ '1', '2', ' ', WB, WA }) },
        { "a" + bytes({ DA }) + "b", "b" + bytes({ WA }) + "a" },
        { "01/02/99", "99/02/01" },
        { bytes({ DG, DB, DA, ' ', 'A', 'B', ' ', 'C', 'D' }),
            bytes({ 'C', 'D', ' ', 'A', 'B', ' ', WA, WB, WG }) },
        { bytes({ '(', DA, ')' }), bytes({ ')', WA, '(' }) },
        { bytes({ '1', '2', '.', '5', ' ', DA }), bytes({ WA, ' ', '5', '.', '1', '2' }) },
        // Letters already in code page 1255 are other characters: words keep their letters.
        { bytes({ WA, WB, ' ', WG, WD }), bytes({ WG, WD, ' ', WA, WB }) },
        { "", "" },
        { bytes({ DA }), bytes({ WA }) },
        { "x", "x" },
        { "Ab12:cD", "Ab12:cD" },
        // Every neutral character is reversed one by one and ends a run of other characters.
        { "a,b.c\"d'e/f\\g+h-i j", "j i-h+g\\f/e'd\"c.b,a" },
        // Tav (154) is the last DOS letter; 155 is already an other character.
        { bytes({ '\x9A', '1', '\x9B' }), bytes({ '1', '\x9B', '\xFA' }) },
        // Control characters and high codes stay inside their runs.
        { bytes({ 'a', '\t', 'b', DD, '\xFF', '\x7F' }), bytes({ '\xFF', '\x7F', WD, 'a', '\t', 'b' }) },
    };
    for (const auto& c : cases) {
        const std::string result = VisualToLogical(c.input);
        EXPECT_EQ(result, c.expected) << "input " << testing::PrintToString(c.input);
        EXPECT_EQ(result.size(), c.input.size());
    }
}

TEST(HebrewVisual, MapsOnlyTheDosLettersByTheOffset)
{
    for (int code = 0; code < 256; ++code) {
        const int expected = code >= 128 && code <= 154 ? code + 96 : code;
        EXPECT_EQ(MapDosHebrewLetter(static_cast<unsigned char>(code)), expected) << code;
    }
}

// Long values are reversed run by run; a result built this way matches a naive per-character
// construction of the same rule.
TEST(HebrewVisual, LongMixedTextMatchesTheCharacterByCharacterRule)
{
    std::string input;
    for (int i = 0; i < 5000; ++i)
        input.push_back(static_cast<char>("ab1 \x80\x85-.(9\xE0"[i * 7 % 12]));
    std::string naive;
    size_t run = 0;
    for (size_t i = input.size(); i-- > 0;) {
        const auto c = static_cast<unsigned char>(input[i]);
        const bool reversed = (c >= 128 && c <= 154)
            || std::string_view(",.\"'/\\+- ").find(static_cast<char>(c)) != std::string_view::npos;
        if (reversed) {
            naive.push_back(static_cast<char>(MapDosHebrewLetter(c)));
            run = 0;
        } else {
            naive.insert(naive.size() - run, 1, static_cast<char>(c));
            ++run;
        }
    }
    EXPECT_EQ(VisualToLogical(input), naive);
}
