/*
 * Checks how locale formats turn into the date and time settings that parsing and formatting use.
 * One test goes through the process locale with setlocale and fromLocale; the other hands strftime
 * formats straight to fromLocaleTexts, so it needs none of those locales installed. Both compare
 * every resulting pattern, separator and marker, including the fallbacks for formats that are
 * empty or can't be translated.
 */
#include "import/DateTimeSettings.h"

#include <clocale>
#include <gtest/gtest.h>
#include <string>

TEST(LocaleDateTimeSettings, CLocaleGivesUsFormats)
{
    for (const char* name : { "C", "POSIX", "C.UTF-8" }) {
        SCOPED_TRACE(name);
        if (!std::setlocale(LC_ALL, name))
            continue; // C.UTF-8 is not everywhere
        // fromLocale takes no argument and depends on the locale set just above, so setlocale has
        // to come first.
        const DateTimeSettings dt = DateTimeSettings::fromLocale();
        EXPECT_EQ(dt.shortDateFormat, "mm/dd/yy");
        EXPECT_EQ(dt.dateSeparator, '/');
        EXPECT_EQ(dt.longTimeFormat, "hh:nn:ss");
        EXPECT_EQ(dt.shortTimeFormat, "hh:nn");
        EXPECT_EQ(dt.timeSeparator, ':');
        EXPECT_EQ(dt.amString, "AM");
        EXPECT_EQ(dt.pmString, "PM");
        EXPECT_EQ(dt.decimalSeparator, '.');
        EXPECT_EQ(dt.twoDigitYearWindow, 50);
    }
    // The locale belongs to the whole process. Setting "C" again, which is also what a C program
    // starts with, keeps the last name tried from reaching later tests.
    std::setlocale(LC_ALL, "C");
}

// The strftime formats of real locales (as glibc defines them) in the pattern notation.
TEST(LocaleDateTimeSettings, TranslatesLocaleFormats)
{
    // The first seven members are the label and the six input texts; the rest is the expected
    // result. The separator found in a format is written as '/' or ':' in the pattern and kept
    // apart: "%Y. %m. %d." gives "yyyy/ mm/ dd/" with '.'. The short time is the long one without
    // seconds.
    const struct {
        // Serves only as a label in the failure trace; no locale of this name is loaded.
        const char* locale;
        const char *dFmt, *tFmt, *tFmtAmPm, *am, *pm, *radix;
        const char* date;
        char dateSeparator;
        const char* longTime;
        const char* shortTime;
        char timeSeparator;
        const char *amString, *pmString;
        // One char, so a radix of several bytes can't be held, and '.' is expected in its place.
        char decimal;
    } cases[] = {
        { "en_US", "%m/%d/%Y", "%r", "%I:%M:%S %p", "AM", "PM", ".", "mm/dd/yyyy", '/', "hh:nn:ss AM/PM",
            "hh:nn AM/PM", ':', "AM", "PM", '.' },
        { "de_DE", "%d.%m.%Y", "%T", "", "", "", ",", "dd/mm/yyyy", '.', "hh:nn:ss", "hh:nn", ':', "AM", "PM",
            ',' },
        { "cs_CZ", "%-d.%-m.%Y", "%H:%M:%S", "%I:%M:%S", "dop.", "odp.", ",", "d/m/yyyy", '.', "hh:nn:ss",
            "hh:nn", ':', "dop.", "odp.", ',' },
        { "sv_SE", "%Y-%m-%d", "%H:%M:%S", "", "", "", ",", "yyyy/mm/dd", '-', "hh:nn:ss", "hh:nn", ':', "AM",
            "PM", ',' },
        { "fi_FI", "%d.%m.%Y", "%H.%M.%S", "", "", "", ",", "dd/mm/yyyy", '.', "hh:nn:ss", "hh:nn", '.', "AM",
            "PM", ',' },
        { "hu_HU", "%Y. %m. %d.", "%H:%M:%S", "", "", "", ",", "yyyy/ mm/ dd/", '.', "hh:nn:ss", "hh:nn", ':',
            "AM", "PM", ',' },
        { "he_IL", "%d/%m/%y", "%H:%M:%S", "%I:%M:%S %P", "\xEC\xF4\xF0\xE4\"\xF6", "\xE0\xE7\xE4\"\xF6", ".",
            "dd/mm/yy", '/', "hh:nn:ss", "hh:nn", ':', "\xEC\xF4\xF0\xE4\"\xF6", "\xE0\xE7\xE4\"\xF6", '.' },
        { "literal letters are quoted", "%d.%m.%Y r.", "%Hh%M", "", "", "", ".", "dd/mm/yyyy \"r\"/", '.',
            "hh:nn", "hh:nn", 'h', "AM", "PM", '.' },
        { "a slash that is not the separator", "%d-%m-%Y/%a", "%k:%M", "", "", "", ".", "dd/mm/yyyy\"/\"ddd",
            '-', "h:nn", "h:nn", ':', "AM", "PM", '.' },
        { "composite conversions", "%D", "%R", "", "", "", ".", "mm/dd/yy", '/', "hh:nn", "hh:nn", ':', "AM",
            "PM", '.' },
        { "empty formats", "", "", "", "", "", "", "mm/dd/yy", '/', "hh:nn:ss", "hh:nn", ':', "AM", "PM",
            '.' },
        { "multi-byte radix", "%d/%m/%Y", "%H:%M:%S", "", "", "", "\xD9\xAB", "dd/mm/yyyy", '/', "hh:nn:ss",
            "hh:nn", ':', "AM", "PM", '.' },
        { "%r naming itself", "%d/%m/%Y", "%r", "%r", "", "", ".", "dd/mm/yyyy", '/', "hh:nn:ss", "hh:nn",
            ':', "AM", "PM", '.' },
        { "nothing the notation can write", "%G-W%V", "%Ec", "", "", "", ".", "mm/dd/yy", '/', "hh:nn:ss",
            "hh:nn", ':', "AM", "PM", '.' },
    };
    for (const auto& c : cases) {
        // Names the case in every failure below, since the comparisons themselves don't show which
        // row they belong to.
        SCOPED_TRACE(c.locale);
        const DateTimeSettings dt
            = DateTimeSettings::fromLocaleTexts(c.dFmt, c.tFmt, c.tFmtAmPm, c.am, c.pm, c.radix);
        EXPECT_EQ(dt.shortDateFormat, c.date);
        EXPECT_EQ(dt.dateSeparator, c.dateSeparator);
        EXPECT_EQ(dt.longTimeFormat, c.longTime);
        EXPECT_EQ(dt.shortTimeFormat, c.shortTime);
        EXPECT_EQ(dt.timeSeparator, c.timeSeparator);
        EXPECT_EQ(dt.amString, c.amString);
        EXPECT_EQ(dt.pmString, c.pmString);
        EXPECT_EQ(dt.decimalSeparator, c.decimal);
    }
}
