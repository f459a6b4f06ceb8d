#pragma once

#include <string>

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
};
