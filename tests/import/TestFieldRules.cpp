/*
 * Pins down how a piece of a report line becomes a cell value: cutting it out by position,
 * blanking excepted texts, expanding date macros and converting by field type. The functions are
 * called directly, without a grid or a report. Settings and clock are passed in by each test that
 * needs them, so results depend neither on the day of the run nor on the machine's locale.
 * Conversion tables share one checking helper, in which an empty expected text stands for blank or
 * rejected input. Integers out of range are the exception, since they throw, and have a test of
 * their own.
 */
#include "import/DateTimeText.h"
#include "import/FieldRules.h"

#include <gtest/gtest.h>
#include <optional>
#include <stdexcept>

namespace {

// The lambda captures by value, so the clock stays valid after this call returns and gives the
// same moment however often it is read. Tests that care only about the date leave the time at
// 14:07:09.
Clock fixedClock(int year, int month, int day, int hour = 14, int minute = 7, int second = 9)
{
    return [=] { return QDateTime(QDate(year, month, day), QTime(hour, minute, second)); };
}

// The texts are C strings, so a case can't hold a NUL byte. Hebrew letters are written as byte
// escapes because the conversions work on single-byte codes.
struct ConvertCase {
    const char* text;
    const char* type;
    const char* expected;
};

// All cases of one call share the same settings and clock, so a different separator or year needs
// another call. EXPECT_EQ lets the remaining cases run after a mismatch, and PrintToString makes
// control characters and high bytes readable in the message.
void expectConversions(
    const std::vector<ConvertCase>& cases, const DateTimeSettings& settings, const Clock& clock)
{
    for (const ConvertCase& c : cases)
        EXPECT_EQ(ConvertValue(c.text, c.type, settings, clock), c.expected)
            << c.type << " of " << testing::PrintToString(std::string(c.text));
}

} // namespace

TEST(ExtractField, CutsInclusivePositionsAsFarAsTheLineReaches)
{
    // Positions count from 1 and both ends belong to the field: 5 to 9 of "abcdefg" gives "efg",
    // because the line stops at 7. A missing, malformed or reversed bound gives an empty field
    // rather than an error. Key names match in any case, and a number may carry a $ or x prefix,
    // but not a trailing blank. The case ending at 2147483647 holds the largest 32-bit int, where
    // arithmetic such as end + 1 would overflow.
    const struct {
        std::vector<std::string> keys;
        const char* line;
        const char* expected;
    } cases[] = {
        { { "STARTCHAR=5", "ENDCHAR=9" }, "abcdefg", "efg" },
        { { "STARTCHAR=5", "ENDCHAR=9" }, "abcd", "" },
        { { "STARTCHAR=5", "ENDCHAR=9" }, "abcdefghijkl", "efghi" },
        { { "STARTCHAR=1", "ENDCHAR=1" }, " x", " " },
        { { "startchar=2", "EndChar=3" }, "abcd", "bc" },
        { { "STARTCHAR=$2", "ENDCHAR=x3" }, "abcd", "bc" },
        { { "STARTCHAR=0", "ENDCHAR=3" }, "abcd", "" },
        { { "STARTCHAR=-2", "ENDCHAR=3" }, "abcd", "" },
        { { "STARTCHAR=3", "ENDCHAR=2" }, "abcd", "" },
        { { "STARTCHAR=1", "ENDCHAR=x" }, "abcd", "" },
        { { "STARTCHAR=1", "ENDCHAR=3 " }, "abcd", "" },
        { { "STARTCHAR=1" }, "abcd", "" },
        { {}, "abcd", "" },
        { { "STARTCHAR=3", "ENDCHAR=2147483647" }, "abcd", "cd" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(ExtractField(c.line, KeyValueList::fromLines(c.keys)), c.expected)
            << testing::PrintToString(c.keys) << " on " << c.line;
}

TEST(ExpandMacro, WholeMacrosBecomeTheClockWrittenWithTheSettings)
{
    // The separators differ from the characters in the patterns on purpose. The slashes of
    // dd/mm/yyyy must come out as '-' and the colons of hh:nn:ss as '.', which shows that both are
    // placeholders for the settings' separators.
    DateTimeSettings settings;
    settings.shortDateFormat = "dd/mm/yyyy";
    settings.dateSeparator = '-';
    settings.timeSeparator = '.';
    settings.longTimeFormat = "hh:nn:ss";
    const Clock clock = fixedClock(2024, 3, 5, 14, 7, 9);

    EXPECT_EQ(ExpandMacro("%TODAY%", settings, clock), "05-03-2024");
    EXPECT_EQ(ExpandMacro("%NOW%", settings, clock), "14.07.09");
    // From here on the text must come back unchanged: a macro counts only in capitals and as the
    // whole value, so even one leading blank turns it into plain text.
    EXPECT_EQ(ExpandMacro("%today%", settings, clock), "%today%");
    EXPECT_EQ(ExpandMacro("Today%TODAY%", settings, clock), "Today%TODAY%");
    EXPECT_EQ(ExpandMacro(" %NOW%", settings, clock), " %NOW%");
    EXPECT_EQ(ExpandMacro("N/A", settings, clock), "N/A");

    // Plain text must be returned without asking for the time. The lambda records a call, and the
    // invalid QDateTime it returns is never meant to be formatted.
    bool clockRead = false;
    ExpandMacro("plain", settings, [&] {
        clockRead = true;
        return QDateTime();
    });
    EXPECT_FALSE(clockRead);
}

TEST(DateTimePattern, WritesEachElementOfThePatternNotation)
{
    // The markers are lower case so that the cases can tell their sources apart. "AM/PM" and "a/p"
    // write the letters of the pattern itself, hence "PM" in capitals, while "ampm" writes
    // pmString, hence "pm".
    DateTimeSettings settings;
    settings.dateSeparator = '.';
    settings.timeSeparator = ':';
    settings.amString = "am";
    settings.pmString = "pm";
    // The 45 milliseconds show the padding of zzz, which writes 045.
    const QDateTime afternoon(QDate(2024, 3, 5), QTime(14, 7, 9, 45));
    // Hour 0 must be written as 12 once a marker is in the pattern. The two-digit day and month
    // show that d and m don't cut a number short, and 2009 that a two-digit year keeps its leading
    // zero.
    const QDateTime midnight(QDate(2009, 11, 25), QTime(0, 30, 0));
    const struct {
        const char* pattern;
        QDateTime moment;
        const char* expected;
    } cases[] = {
        { "d/m/yy", afternoon, "5.3.24" },
        { "DD/MM/YYYY", afternoon, "05.03.2024" },
        { "yyyy-mm-dd", afternoon, "2024-03-05" },
        { "yyy", afternoon, "2024" },
        { "hh:nn:ss", afternoon, "14:07:09" },
        { "h:mm:ss", afternoon, "14:07:09" }, // m after an h is minutes
        { "h:n:s.zzz", afternoon, "14:7:9.045" },
        { "hh:nn AM/PM", afternoon, "02:07 PM" },
        { "h:nn am/pm", midnight, "12:30 am" },
        { "h:nn a/p", afternoon, "2:07 p" },
        { "h:nn ampm", afternoon, "2:07 pm" },
        { "'at' hh\"h\"", afternoon, "at 14h" },
        { "dd 'mm' mm", midnight, "25 mm 11" },
        { "d-m-y", midnight, "25-11-09" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatDateTimePattern(c.pattern, c.moment, settings), c.expected) << c.pattern;
}

// What the macro writes must be readable by the Time conversion under the same settings. 21:05:09
// is written as "9:05:09 PM", and the marker must bring the hour back to 21 on the way in.
TEST(ExpandMacro, NowIsReadBackByTheTimeConversion)
{
    DateTimeSettings settings;
    settings.longTimeFormat = "h:mm:ss AMPM";
    const Clock clock = fixedClock(2024, 3, 5, 21, 5, 9);
    const std::string now = ExpandMacro("%NOW%", settings, clock);
    EXPECT_EQ(now, "9:05:09 PM");
    EXPECT_EQ(ConvertValue(now, "Time", settings, clock), "21:05:09");
}

TEST(ApplyExceptRules, OnlyCapitalExceptKeysAndExactMatches)
{
    // A key counts as a rule when it starts with EXCEPT in capitals, whatever follows, so EXCEPT_B
    // and EXCEPTIONAL are rules but Except2 and except3 are not. The blanks in the value " - " are
    // part of it: " - " is emptied while "-" stays. FIELDTYPE is there to show that the values of
    // other keys don't empty a field, so "String" survives.
    const ColumnDefinition definition = KeyValueList::fromLines(
        { "EXCEPT1=00000", "EXCEPT_B=0", "Except2=x", "except3=y", "EXCEPTIONAL= - ", "FIELDTYPE=String" });
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        { "00000", "" },
        { " 0000", " 0000" },
        { "0", "" },
        { "  0", "  0" },
        { "0 ", "0 " },
        { "x", "x" },
        { "y", "y" },
        { " - ", "" },
        { "-", "-" },
        { "String", "String" },
        { "", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(ApplyExceptRules(definition, c.text), c.expected) << '"' << c.text << '"';
}

TEST(ConvertValue, StringsBooleansAndUnchangedTypes)
{
    const DateTimeSettings settings;
    const Clock clock = fixedClock(2024, 6, 15);
    // Type names are case sensitive: "String" trims, while "STRING" falls through with the text
    // unchanged, as an unknown type does. HebString also reorders, so the letters 80 81 before 12
    // become "12" followed by E1 E0. Boolean compares the whole untrimmed text, so "Y " is N, but
    // an empty text stays empty instead of becoming N.
    expectConversions(
        {
            { "  abc  ", "String", "abc" },
            { "\t abc \r\n", "String", "abc" },
            { "  a b  ", "String", "a b" },
            { "   ", "String", "" },
            { " \xE0\xA0 ", "String", "\xE0\xA0" }, // codes above 127 are never trimmed
            { "  abc  ", "STRING", "  abc  " },
            { "  abc  ", "string", "  abc  " },
            { "  1.50 ", "Real", "  1.50 " },
            { "  x ", "", "  x " },
            { "  x ", "Command", "  x " },
            { " \x80\x81 12 ", "HebString", "12 \xE1\xE0" },
            { " \x80 ", "HebString", "\xE0" },
            { "   ", "HebString", "" },
            { "y", "Boolean", "Y" },
            { "Y", "Boolean", "Y" },
            { "\xEB", "Boolean", "Y" },
            { "YES", "Boolean", "N" },
            { "n", "Boolean", "N" },
            { "Y ", "Boolean", "N" },
            { " Y", "Boolean", "N" },
            { "\x8A", "Boolean", "N" }, // kaf in DOS Hebrew is not a yes
            { "", "Boolean", "" },
            { "", "Integer", "" },
            { "", "Date", "" },
            { "", "Unknown", "" },
        },
        settings, clock);
}

TEST(ConvertValue, DatesAroundTheYearWindowAndImpossibleDates)
{
    // Two-digit years fall in the hundred years that begin 50 before the clock's year. For 2024
    // that is 1974 to 2073, so 74 gives 1974 and 73 gives 2073. The window depends on the number
    // of digits, not the value: "074" is taken literally as the year 74. One trailing separator is
    // tolerated, a second is not.
    DateTimeSettings settings;
    settings.shortDateFormat = "dd/mm/yyyy";
    settings.dateSeparator = '/';
    const Clock clock = fixedClock(2024, 6, 15);
    expectConversions(
        {
            { "31/12/99", "Date", "1999-12-31" },
            { "31/02/2024", "Date", "" },
            { "5/3", "Date", "2024-03-05" },
            { "2024-03-05", "Date", "" },
            { "1/1/74", "Date", "1974-01-01" },
            { "1/1/73", "Date", "2073-01-01" },
            { "1/1/0", "Date", "2000-01-01" },
            { "1/1/05", "Date", "2005-01-01" },
            { "1/1/074", "Date", "0074-01-01" },
            { "1/1/0000", "Date", "" },
            { "1/1/10000", "Date", "" },
            { "29/02/2024", "Date", "2024-02-29" },
            { "29/02/2023", "Date", "" },
            { "29/2/1900", "Date", "" },
            { "29/2/2000", "Date", "2000-02-29" },
            { "31/4/2024", "Date", "" },
            { "0/4/2024", "Date", "" },
            { "1/13/2024", "Date", "" },
            { "1/0/2024", "Date", "" },
            { "  5 / 3 / 24  ", "Date", "2024-03-05" },
            { "5/3/24/", "Date", "2024-03-05" },
            { "5/3/", "Date", "2024-03-05" },
            { "5/3//", "Date", "" },
            { "5/3/24/1", "Date", "" },
            { "5", "Date", "" },
            { "5/", "Date", "" },
            { "/5/3", "Date", "" },
            { "5/3/24x", "Date", "" },
            { "5.3.24", "Date", "" },
            { "99999999999/3", "Date", "" },
        },
        settings, clock);

    // The two-digit years follow the clock: in 2080 the window begins in 2030.
    expectConversions({ { "1/1/29", "Date", "2129-01-01" }, { "1/1/30", "Date", "2030-01-01" },
                          { "5/3", "Date", "2080-03-05" } },
        settings, fixedClock(2080, 1, 1));
}

TEST(ConvertValue, DateOrderFollowsTheFirstLetterOfTheShortDateFormat)
{
    // A date without a year takes it from this clock, so "3/5" becomes a day in 2024.
    const Clock clock = fixedClock(2024, 6, 15);
    const struct {
        const char* format;
        char separator;
        const char* text;
        const char* expected;
    } cases[] = {
        { "mm/dd/yyyy", '/', "12/31/1999", "1999-12-31" }, { "mm/dd/yyyy", '/', "3/5", "2024-03-05" },
        { "M/d/yy", '/', "31/12/99", "" }, { "yyyy-mm-dd", '-', "2024-03-05", "2024-03-05" },
        { "yy-mm-dd", '-', "24-3-5", "2024-03-05" },
        { "YYYY-MM-DD", '-', "3-5", "2024-03-05" }, // two numbers: month first unless day first
        { "dd.mm.yy", '.', "05.03.2024", "2024-03-05" }, { "dd.mm.yy", '.', "5.3", "2024-03-05" },
        { "", '/', "3/5/24", "2024-03-05" }, // no letter: month first
        { "'Date:' yyyy/mm/dd", '/', "3/5/24", "2024-05-03" }, // the first of D, M, Y wins, even quoted
    };
    // Settings are built afresh for each case, so no format or separator carries over from the
    // case before.
    for (const auto& c : cases) {
        DateTimeSettings settings;
        settings.shortDateFormat = c.format;
        settings.dateSeparator = c.separator;
        EXPECT_EQ(ConvertValue(c.text, "Date", settings, clock), c.expected) << c.format << " " << c.text;
    }
}

TEST(ConvertValue, TimesWithSeparatorsAndMarkers)
{
    // With a marker the hour must lie between 1 and 12: 12 AM becomes 00, 12 PM stays 12, and both
    // 0:30 AM and 13:00 PM are rejected. A fraction is accepted only after the seconds, up to 999,
    // and is dropped rather than rounded, so 10:20:30.999 gives 10:20:30.
    DateTimeSettings settings;
    settings.timeSeparator = ':';
    settings.decimalSeparator = '.';
    settings.amString = "AM";
    settings.pmString = "PM";
    const Clock clock = fixedClock(2024, 6, 15);
    expectConversions(
        {
            { "9:05", "Time", "09:05:00" },
            { "2:30 PM", "Time", "14:30:00" },
            { "2:30pm", "Time", "14:30:00" },
            { "PM 2:30", "Time", "14:30:00" },
            { "pm2:30:15", "Time", "14:30:15" },
            { "12:00 AM", "Time", "00:00:00" },
            { "12:00 PM", "Time", "12:00:00" },
            { "0:30 AM", "Time", "" },
            { "13:00 PM", "Time", "" },
            { "AM 9:05 PM", "Time", "" },
            { "25:00", "Time", "" },
            { "24:00", "Time", "" },
            { "23:59:59", "Time", "23:59:59" },
            { "23:60", "Time", "" },
            { "23:59:60", "Time", "" },
            { "10:20:30.999", "Time", "10:20:30" },
            { "10:20:30.1000", "Time", "" },
            { "10:20.5", "Time", "" },
            { "9", "Time", "09:00:00" },
            { "9:", "Time", "" },
            { " 9 : 05 ", "Time", "09:05:00" },
            { "9:05x", "Time", "" },
            { "9.05", "Time", "" },
            { "", "Time", "" },
        },
        settings, clock);

    // The settings' own marker texts and separator.
    settings.timeSeparator = '.';
    settings.amString = "\xEC\xF4\xF0\xE4\"\xF6";
    settings.pmString = "\xE0\xE7\xE4\"\xF6";
    expectConversions(
        {
            { "2.30 \xE0\xE7\xE4\"\xF6", "Time", "14.30.00" },
            { "12.15 \xEC\xF4\xF0\xE4\"\xF6", "Time", "00.15.00" },
            { "2.30 PM", "Time", "14.30.00" },
            { "2:30", "Time", "" },
        },
        settings, clock);
}

TEST(ConvertValue, IntegersRoundHalfToEven)
{
    // Ties go to the even neighbour, so 2.5 gives 2 and 3.5 gives 4. A digit far behind the tie
    // still decides: 2.50000000000000000001 gives 3, which a double would lose. Huge exponents
    // must neither overflow nor raise an error when the value is zero or rounds to it. Blanks
    // around the number are accepted, tabs and line ends are not.
    DateTimeSettings settings;
    settings.decimalSeparator = '.';
    const Clock clock = fixedClock(2024, 6, 15);
    expectConversions(
        {
            { "2.5", "Integer", "2" },
            { "3.5", "Integer", "4" },
            { "-2.5", "Integer", "-2" },
            { "-3.5", "Integer", "-4" },
            { "00012", "Integer", "12" },
            { "  -12.5  ", "Integer", "-12" },
            { "1.5", "Integer", "2" },
            { "0.5", "Integer", "0" },
            { "2.50000000000000000001", "Integer", "3" },
            { "2.49999999999999999999", "Integer", "2" },
            { "-0.4", "Integer", "0" },
            { ".5", "Integer", "0" },
            { ".51", "Integer", "1" },
            { "5.", "Integer", "5" },
            { "+7", "Integer", "7" },
            { "1e3", "Integer", "1000" },
            { "1.5E+1", "Integer", "15" },
            { "25e-1", "Integer", "2" },
            { "35E-1", "Integer", "4" },
            { "1e-999999999", "Integer", "0" },
            { "0e999999999", "Integer", "0" },
            { "123456789012345678.5", "Integer", "123456789012345678" },
            { "9223372036854775807", "Integer", "9223372036854775807" },
            { "9223372036854775807.4", "Integer", "9223372036854775807" },
            { "-9223372036854775808", "Integer", "-9223372036854775808" },
            { "-9223372036854775808.5", "Integer", "-9223372036854775808" },
            { "1,000", "Integer", "" },
            { "1 000", "Integer", "" },
            { "abc", "Integer", "" },
            { "12abc", "Integer", "" },
            { "\t5", "Integer", "" },
            { "5\r\n", "Integer", "" },
            { "-", "Integer", "" },
            { ".", "Integer", "" },
            { "E5", "Integer", "" },
            { "1e", "Integer", "" },
            { "1e+", "Integer", "" },
            { "--1", "Integer", "" },
            { " ", "Integer", "" },
            { "0x10", "Integer", "" },
            { "$10", "Integer", "" },
        },
        settings, clock);

    // Only the configured separator is a decimal point, so with a comma set "1.5" is no longer a
    // number.
    settings.decimalSeparator = ',';
    expectConversions(
        { { "1,5", "Integer", "2" }, { "2,5", "Integer", "2" }, { "1.5", "Integer", "" } }, settings, clock);
}

// The range is checked after rounding. 9223372036854775807.5 is a tie whose even neighbour ends in
// 808, one too many, so it throws. On the negative side, a fraction of .5 rounds back to the limit
// and is accepted above, while .51 goes past it.
TEST(ConvertValue, IntegersOutsideTheSigned64BitRangeRaiseTheFloatingPointError)
{
    const DateTimeSettings settings;
    const Clock clock = fixedClock(2024, 6, 15);
    for (const char* text : { "9223372036854775808", "9223372036854775807.5", "-9223372036854775809",
             "-9223372036854775808.51", "1e19", "-1e400", "99999999999999999999999" }) {
        // The message is compared as well as the type, because it is the text that reaches the
        // user. ADD_FAILURE covers the case where nothing is thrown, which the catch alone would
        // let pass.
        try {
            ConvertValue(text, "Integer", settings, clock);
            ADD_FAILURE() << text << " converted";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "Invalid floating point operation") << text;
        }
    }
}
