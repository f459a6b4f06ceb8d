#pragma once

#include <string>
#include <string_view>

// The process-wide date and time settings. They start from the process locale and a
// configuration's SETUP section may change the date formats and separators.
struct DateTimeSettings {
    std::string shortDateFormat = "dd/mm/yyyy";
    char dateSeparator = '/';
    char timeSeparator = ':';
    std::string shortTimeFormat = "hh:nn";
    std::string longTimeFormat = "hh:nn:ss";
    std::string amString = "AM";
    std::string pmString = "PM";
    char decimalSeparator = '.';
    int twoDigitYearWindow = 50;

    // The settings the process locale gives (LC_TIME, LC_NUMERIC).
    static DateTimeSettings fromLocale();
    // The same from the locale's texts, already in code page 1255: the strftime formats of
    // the date, of the time and of the 12-hour time (what %r stands for), the AM and PM
    // strings and the radix character.
    static DateTimeSettings fromLocaleTexts(std::string_view dateFormat, std::string_view timeFormat,
        std::string_view timeFormatAmPm, std::string_view am, std::string_view pm, std::string_view radix);
};
