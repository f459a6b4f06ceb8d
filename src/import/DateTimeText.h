#pragma once

#include "import/DateTimeSettings.h"

#include <QDateTime>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Reading dates, times and numbers as the report writes them, and writing dates and times by
// the patterns of the date and time settings. Failures to read are plain "no value".

struct CalendarDate {
    int year = 0;
    int month = 0;
    int day = 0;
};

struct TimeOfDay {
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
};

// Day, month and year (or two of them, the year then being the current one) in the order that
// the short date format gives, between date separators. Years of one or two digits fall into
// the hundred years that begin the two-digit-year window before the current year. A date that
// does not exist does not read.
std::optional<CalendarDate> readDateText(
    std::string_view text, const DateTimeSettings& settings, int currentYear);

// Hours, then optionally minutes, seconds and milliseconds, with an AM or PM marker before or
// after.
std::optional<TimeOfDay> readTimeText(std::string_view text, const DateTimeSettings& settings);

// A decimal number (spaces around it, sign, decimal separator, exponent; no thousands
// separators) rounded to the nearest integer, halves to the even neighbour. The rounding is
// done on the decimal digits, so every value of the 64-bit range comes out exactly.
// Throws std::runtime_error("Invalid floating point operation") when the rounded value lies
// outside the signed 64-bit range.
std::optional<std::int64_t> readRoundedInteger(std::string_view text, char decimalSeparator);

// "yyyy-mm-dd" and "hh<sep>mm<sep>ss", appended.
void appendIsoDate(const CalendarDate& date, std::string& out);
void appendClockTime(const TimeOfDay& time, char timeSeparator, std::string& out);

// Writes a moment by a date or time pattern: d dd ddd dddd, m mm mmm mmmm (minutes after an h),
// y yy yyy yyyy, h hh, n nn, s ss, z zzz, AM/PM A/P AMPM, "/" and ":" as the separators, quoted
// text as itself; letters in either case.
std::string formatDateTimePattern(
    std::string_view pattern, const QDateTime& moment, const DateTimeSettings& settings);
