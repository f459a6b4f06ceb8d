/*
 * Reads dates, times and decimal numbers from text and writes dates and times back out, keeping no
 * state between calls. The date and time readers move one cursor over the text step by step, give
 * up at the first step that does not fit, and check field ranges only after the whole text has
 * been consumed. The number reader works on the digits themselves and does not use floating point.
 * Pattern output goes through a writer object that lives for one call and remembers the last
 * pattern letter, because the meaning of m depends on what came before it.
 */
#include "import/DateTimeText.h"

#include "text/Blank.h"
#include "text/Cp1255.h"

#include <QLocale>
#include <charconv>
#include <limits>
#include <stdexcept>

namespace {

// Compares against the ASCII digits directly, so the result does not depend on the C locale and
// bytes above 127, which may be negative as char, are simply not digits.
constexpr bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// A cursor over a text with the scanning steps the date and time rules use: blanks (spaces)
// are skipped before each number, separator and marker.
class Scanner {
public:
    explicit Scanner(std::string_view text)
        : m_text(text)
    {
    }

    void skipBlanks()
    {
        // Only the space character counts as blank here; a tab stays in place and makes the next
        // step fail.
        while (m_at < m_text.size() && m_text[m_at] == ' ')
            ++m_at;
    }

    // A run of decimal digits; values beyond any date or time field are held at a ceiling so
    // that long runs cannot overflow.
    bool number(int& value, int* digits = nullptr)
    {
        skipBlanks();
        const size_t start = m_at;
        long long v = 0;
        while (m_at < m_text.size() && isDigit(m_text[m_at])) {
            // The ceiling is applied after every digit, so v never exceeds 1,000,000,000 before
            // the next multiplication and the cast to int below always fits.
            v = std::min<long long>(v * 10 + (m_text[m_at] - '0'), 1'000'000'000);
            ++m_at;
        }
        // Without a digit, value and digits keep what the caller put there; only the blanks have
        // been passed.
        if (m_at == start)
            return false;
        value = static_cast<int>(v);
        // Leading zeros count as digits, which lets the date reader tell the year "0024" (four
        // digits) from "24" (two).
        if (digits)
            *digits = static_cast<int>(m_at - start);
        return true;
    }

    // A mismatch consumes nothing but blanks, so the caller may try another step at the same
    // place. This is what makes optional separators possible.
    bool character(char c)
    {
        skipBlanks();
        if (m_at < m_text.size() && m_text[m_at] == c) {
            ++m_at;
            return true;
        }
        return false;
    }

    // A marker text, compared without regard to ASCII case; an empty marker never matches.
    bool marker(std::string_view word)
    {
        skipBlanks();
        // m_at never passes the end of the text, so the subtraction cannot wrap around; the length
        // test also keeps substr from yielding a shorter piece.
        if (word.empty() || m_text.size() - m_at < word.size())
            return false;
        if (!text::equalsIgnoreCase(m_text.substr(m_at, word.size()), word))
            return false;
        m_at += word.size();
        return true;
    }

    // Skips blanks first, so trailing spaces do not make a text fail.
    bool atEnd()
    {
        skipBlanks();
        return m_at == m_text.size();
    }

private:
    std::string_view m_text;
    size_t m_at = 0;
};

constexpr bool isLeapYear(int year)
{
    // For example, 2000 and 2024 are leap years while 1900 is not.
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int daysInMonth(int year, int month)
{
    static constexpr int kDays[] = { 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
    // The month indexes the table, so it must already be known to lie in 1..12.
    return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

enum class DateOrder { MonthDayYear, DayMonthYear, YearMonthDay };

DateOrder dateOrderOf(std::string_view shortDateFormat)
{
    // The first d, m or y in the format decides alone: "dd/mm/yyyy" gives DayMonthYear,
    // "yyyy-mm-dd" gives YearMonthDay. A format with none of these letters falls through to month
    // first.
    for (char c : shortDateFormat) {
        switch (text::upperAscii(c)) {
        case 'D':
            return DateOrder::DayMonthYear;
        case 'Y':
            return DateOrder::YearMonthDay;
        case 'M':
            return DateOrder::MonthDayYear;
        default:
            break;
        }
    }
    return DateOrder::MonthDayYear;
}

// -1: no marker, 0: AM, 12: PM.
int scanAmPm(Scanner& scan, const DateTimeSettings& settings)
{
    // The configured text is tried before the plain English one. When the configured text is empty
    // it cannot match, so "AM" and "PM" still work. The return values are chosen so that they can
    // be added to an hour taken modulo 12.
    if (scan.marker(settings.amString) || scan.marker("AM"))
        return 0;
    if (scan.marker(settings.pmString) || scan.marker("PM"))
        return 12;
    return -1;
}

void appendTwoDigits(int value, std::string& out)
{
    // Only the last two decimal digits are written, so callers pass values from 0 to 99.
    out.push_back(static_cast<char>('0' + value / 10 % 10));
    out.push_back(static_cast<char>('0' + value % 10));
}

void appendNumber(long long value, int minDigits, std::string& out)
{
    // The longest 64-bit value takes 20 characters with its sign, so to_chars cannot run out of
    // room and its error code needs no check.
    char buffer[24];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    (void)ec;
    // Pads only up to minDigits and never shortens: 7 with three digits becomes "007", 12345 stays
    // as it is.
    for (int pad = minDigits - static_cast<int>(end - buffer); pad > 0; --pad)
        out.push_back('0');
    out.append(buffer, end);
}

} // namespace

std::optional<CalendarDate> readDateText(
    std::string_view text, const DateTimeSettings& settings, int currentYear)
{
    Scanner scan(text);
    int n1 = 0, n2 = 0, n3 = 0;
    int digits1 = 0, digits3 = 0;
    // The order of these steps is the grammar: number, separator, number. The digit count of the
    // second number is not kept because no order puts the year there.
    if (!scan.number(n1, &digits1) || !scan.character(settings.dateSeparator) || !scan.number(n2))
        return std::nullopt;
    bool threeNumbers = false;
    // A separator may also close the date. In "5/3/" the separator is taken but no number follows,
    // so the text still reads as two numbers; "5/3/2024/" reads as three.
    if (scan.character(settings.dateSeparator) && scan.number(n3, &digits3)) {
        threeNumbers = true;
        scan.character(settings.dateSeparator);
    }
    if (!scan.atEnd())
        return std::nullopt;

    const DateOrder order = dateOrderOf(settings.shortDateFormat);
    CalendarDate date;
    if (!threeNumbers) {
        date.year = currentYear;
        // With two numbers only the day-first order matters; a year-first format reads them as
        // month and day, the same as a month-first one.
        if (order == DateOrder::DayMonthYear)
            date.day = n1, date.month = n2;
        else
            date.month = n1, date.day = n2;
    } else {
        // The year is the last number except in the year-first order, and the window below needs
        // the digit count of whichever number it was.
        int yearDigits = digits3;
        switch (order) {
        case DateOrder::DayMonthYear:
            date = { n3, n2, n1 };
            break;
        case DateOrder::MonthDayYear:
            date = { n3, n1, n2 };
            break;
        case DateOrder::YearMonthDay:
            date = { n1, n2, n3 };
            yearDigits = digits1;
            break;
        }
        if (yearDigits <= 2) {
            // With currentYear 2024 and a window of 50, start is 1974 and the century added is
            // 1900. "74" becomes 1974, while "73" gives 1973, which lies before start and moves on
            // to 2073; "24" becomes 2024.
            const int start = currentYear - settings.twoDigitYearWindow;
            date.year += start / 100 * 100;
            if (date.year < start)
                date.year += 100;
        }
    }
    // The month is tested before daysInMonth is called, and the short circuit keeps a month such
    // as 13 from indexing past its table. The year is tested after the window step, so it is the
    // full year that must lie in 1..9999.
    if (date.year < 1 || date.year > 9999 || date.month < 1 || date.month > 12 || date.day < 1
        || date.day > daysInMonth(date.year, date.month))
        return std::nullopt;
    return date;
}

std::optional<TimeOfDay> readTimeText(std::string_view text, const DateTimeSettings& settings)
{
    Scanner scan(text);
    // Tried first because the marker may stand before the hour, as in "PM 3:15".
    int marker = scanAmPm(scan, settings);
    TimeOfDay time;
    if (!scan.number(time.hour))
        return std::nullopt;
    // Each further field is optional, but once its separator has been read a number must follow:
    // "12" reads as 12:00:00, "12:" does not read.
    if (scan.character(settings.timeSeparator)) {
        if (!scan.number(time.minute))
            return std::nullopt;
        if (scan.character(settings.timeSeparator)) {
            if (!scan.number(time.second))
                return std::nullopt;
            if (scan.character(settings.decimalSeparator) && !scan.number(time.millisecond))
                return std::nullopt;
        }
    }
    // A second marker is looked for only when none came first, so "AM 5 PM" leaves "PM" unread and
    // fails the end test.
    if (marker < 0)
        marker = scanAmPm(scan, settings);
    if (!scan.atEnd())
        return std::nullopt;
    if (marker >= 0) {
        if (time.hour < 1 || time.hour > 12)
            return std::nullopt;
        // The modulo turns 12 into 0 before the marker is added: 12 AM becomes 0, 12 PM becomes 12
        // and 3 PM becomes 15.
        time.hour = time.hour % 12 + marker;
    }
    // Without a marker the hour is a 24-hour one, so 0 to 23 pass. The scanner returns no negative
    // numbers, which is why only upper bounds are tested.
    if (time.hour >= 24 || time.minute >= 60 || time.second >= 60 || time.millisecond >= 1000)
        return std::nullopt;
    return time;
}

// First checks the syntax and notes where the digits lie, then builds the whole part digit by
// digit, and last rounds by looking at the digits that remain. "1.25E1" has the digits 125 with
// the point after two of them; the whole part is 12, the rest is exactly a half, and 12 is even,
// so the result is 12.
std::optional<std::int64_t> readRoundedInteger(std::string_view s, char decimalSeparator)
{
    const size_t n = s.size();
    size_t i = 0;
    while (i < n && s[i] == ' ')
        ++i;
    bool negative = false;
    if (i < n && (s[i] == '+' || s[i] == '-')) {
        negative = s[i] == '-';
        ++i;
    }
    const size_t intStart = i;
    while (i < n && isDigit(s[i]))
        ++i;
    const size_t intLength = i - intStart;
    size_t fracStart = i, fracLength = 0;
    if (i < n && s[i] == decimalSeparator) {
        fracStart = ++i;
        while (i < n && isDigit(s[i]))
            ++i;
        fracLength = i - fracStart;
    }
    // One side of the separator may be empty, so ".5" and "5." are numbers, but a lone sign or
    // separator is not.
    if (intLength + fracLength == 0)
        return std::nullopt;
    long long exponent = 0;
    if (i < n && (s[i] == 'E' || s[i] == 'e')) {
        ++i;
        bool negativeExponent = false;
        if (i < n && (s[i] == '+' || s[i] == '-')) {
            negativeExponent = s[i] == '-';
            ++i;
        }
        const size_t expStart = i;
        while (i < n && isDigit(s[i])) {
            // The ceiling keeps long exponents from overflowing, here and when the integer digit
            // count is added further down.
            exponent = std::min<long long>(exponent * 10 + (s[i] - '0'), 1'000'000'000'000LL);
            ++i;
        }
        if (i == expStart)
            return std::nullopt;
        if (negativeExponent)
            exponent = -exponent;
    }
    while (i < n && s[i] == ' ')
        ++i;
    if (i != n)
        return std::nullopt;

    // The digits d[0..count) with the decimal point after the first `point` of them.
    const long long count = static_cast<long long>(intLength + fracLength);
    // Treats the digits on both sides of the separator as one sequence, stepping over the
    // separator itself.
    auto digit = [&](long long k) {
        const size_t at = k < static_cast<long long>(intLength) ? intStart + k : fracStart + (k - intLength);
        return s[at] - '0';
    };
    const long long point = static_cast<long long>(intLength) + exponent;

    // The magnitude is built unsigned, and the negative side reaches one further: 2^63 against
    // 2^63 - 1.
    const std::uint64_t limit = negative ? std::uint64_t(1) << 63 : (std::uint64_t(1) << 63) - 1;
    auto fail = [] { return std::runtime_error("Invalid floating point operation"); };
    std::uint64_t value = 0;
    auto push = [&](int d) {
        // Testing before the multiplication keeps value * 10 within limit. Adding a digit can then
        // pass limit by at most 9, which an unsigned 64-bit number still holds, so the second test
        // sees the true sum.
        if (value > limit / 10)
            throw fail();
        value = value * 10 + static_cast<unsigned>(d);
        if (value > limit)
            throw fail();
    };
    // A negative exponent can make point negative; the loop then does not run and the whole part
    // stays 0.
    const long long whole = std::min(point, count);
    for (long long k = 0; k < whole; ++k)
        push(digit(k));
    // The exponent asks for more digits than were written, so zeros follow: "12E3" pushes three.
    // Zero is left out because it would loop as often as the exponent says; any other value soon
    // reaches the limit and throws.
    if (point > count && value != 0)
        for (long long k = count; k < point; ++k)
            push(0);

    // When point is negative the number is below 0.1 in size and rounds to 0, so no digit needs
    // looking at. When point equals count or lies beyond it, there is no fraction.
    if (point >= 0 && point < count) {
        const int first = digit(point);
        bool rest = false;
        for (long long k = point + 1; k < count && !rest; ++k)
            rest = digit(k) != 0;
        // Rounds up above a half, or at exactly a half when value is odd: 2.5 stays 2, 3.5 becomes
        // 4, and 2.51 becomes 3 because a nonzero digit follows the 5.
        if (first > 5 || (first == 5 && (rest || (value & 1)))) {
            if (value == limit)
                throw fail();
            ++value;
        }
    }
    if (!negative)
        return static_cast<std::int64_t>(value);
    // Zero must leave here, since value - 1 below would wrap around.
    if (value == 0)
        return 0;
    // Negates in two steps because 2^63 does not fit a signed 64-bit integer: 2^63 - 1 is negated
    // and one more is taken off, which gives the lowest value.
    return -static_cast<std::int64_t>(value - 1) - 1;
}

void appendIsoDate(const CalendarDate& date, std::string& out)
{
    appendNumber(date.year, 4, out);
    out.push_back('-');
    appendTwoDigits(date.month, out);
    out.push_back('-');
    appendTwoDigits(date.day, out);
}

// Milliseconds are not written, and the hour is always the 24-hour one.
void appendClockTime(const TimeOfDay& time, char timeSeparator, std::string& out)
{
    appendTwoDigits(time.hour, out);
    out.push_back(timeSeparator);
    appendTwoDigits(time.minute, out);
    out.push_back(timeSeparator);
    appendTwoDigits(time.second, out);
}

namespace {

// The AM/PM markers a pattern may hold, in the order they are tried.
enum class AmPmMarker { None, AmSlashPm, Ampm, ASlashP };

// The marker that begins the text (letter case ignored), and its length.
std::pair<AmPmMarker, size_t> amPmMarkerAt(std::string_view text)
{
    const auto startsWith = [&](std::string_view marker) {
        return text.size() >= marker.size() && text::equalsIgnoreCase(text.substr(0, marker.size()), marker);
    };
    if (startsWith("AM/PM"))
        return { AmPmMarker::AmSlashPm, 5 };
    if (startsWith("AMPM"))
        return { AmPmMarker::Ampm, 4 };
    if (startsWith("A/P"))
        return { AmPmMarker::ASlashP, 3 };
    return { AmPmMarker::None, 0 };
}

// Writes one moment by a pattern: each letter run reads as one field, quotes hold literal text.
class PatternWriter final {
public:
    PatternWriter(std::string_view pattern, const QDateTime& moment, const DateTimeSettings& settings)
        : m_pattern(pattern)
        , m_date(moment.date())
        , m_time(moment.time())
        , m_settings(settings)
    {
        // Hours run 1..12 when the pattern anywhere holds an AM/PM marker.
        for (size_t k = 0; k < pattern.size() && !m_twelveHour; ++k)
            m_twelveHour = amPmMarkerAt(pattern.substr(k)).first != AmPmMarker::None;
    }

    std::string write()
    {
        // Each branch moves m_at forward by at least one character, which is what ends the loop.
        while (m_at < m_pattern.size()) {
            const char c = m_pattern[m_at];
            const char upper = text::upperAscii(c);
            if (c == '"' || c == '\'')
                quoted(c);
            else if (upper == 'A')
                amPm(c);
            else
                field(c, upper);
            // Set only after the field is written, so a field sees the letter before its own run.
            // Separators and quoted text leave it alone, which is why the mm of "hh:mm" still
            // follows an H.
            if (upper >= 'A' && upper <= 'Z')
                m_lastLetter = upper;
        }
        return m_out;
    }

private:
    // The length of the run of this letter (either case) at the current place, which it passes.
    int runOf(char upper)
    {
        size_t count = 0;
        while (m_at + count < m_pattern.size() && text::upperAscii(m_pattern[m_at + count]) == upper)
            ++count;
        m_at += count;
        return static_cast<int>(count);
    }

    void quoted(char quote)
    {
        // Only the same kind of quote closes the text, so the other kind may stand inside it.
        // Without a closing quote everything up to the end of the pattern is literal.
        const size_t close = m_pattern.find(quote, m_at + 1);
        const size_t end = close == std::string_view::npos ? m_pattern.size() : close;
        m_out.append(m_pattern.substr(m_at + 1, end - m_at - 1));
        m_at = end == m_pattern.size() ? end : end + 1;
    }

    void amPm(char c)
    {
        const auto [marker, length] = amPmMarkerAt(m_pattern.substr(m_at));
        // The case of the marker's first letter picks the case of the output, except for AMPM,
        // which writes the strings of the settings as they are.
        const bool lower = c == 'a';
        const bool pm = m_time.hour() >= 12;
        switch (marker) {
        case AmPmMarker::AmSlashPm:
            m_out.append(pm ? (lower ? "pm" : "PM") : (lower ? "am" : "AM"));
            break;
        case AmPmMarker::Ampm:
            m_out.append(pm ? m_settings.pmString : m_settings.amString);
            break;
        case AmPmMarker::ASlashP:
            m_out.push_back(pm ? (lower ? 'p' : 'P') : (lower ? 'a' : 'A'));
            break;
        // An a that begins no marker is ordinary text and is copied by itself.
        case AmPmMarker::None:
            m_out.push_back(c);
            m_at += 1;
            return;
        }
        m_at += length;
    }

    void oneOrTwoDigits(int count, int value)
    {
        // A single letter means no leading zero, not a single digit: the hour 14 is "14" for h as
        // well as hh.
        count == 1 ? appendNumber(value, 1, m_out) : appendTwoDigits(value, m_out);
    }

    void field(char c, char upper)
    {
        switch (upper) {
        case 'D': {
            const int count = runOf('D');
            if (count <= 2)
                oneOrTwoDigits(count, m_date.day());
            else
                m_out += cp1255::encode(m_locale.dayName(
                    m_date.dayOfWeek(), count == 3 ? QLocale::ShortFormat : QLocale::LongFormat));
            break;
        }
        case 'M': {
            // Right after an hour, m and mm are the minutes.
            const int count = runOf('M');
            // In "hh:mm dd/mm" the first mm gives minutes and the second the month, because the
            // last letter before it is then D. Three or more letters give a month name even after
            // an hour.
            if (m_lastLetter == 'H' && count <= 2)
                oneOrTwoDigits(count, m_time.minute());
            else if (count <= 2)
                oneOrTwoDigits(count, m_date.month());
            else
                m_out += cp1255::encode(m_locale.monthName(
                    m_date.month(), count == 3 ? QLocale::ShortFormat : QLocale::LongFormat));
            break;
        }
        case 'Y':
            // For 2024, y and yy write "24", while three or more letters write "2024".
            if (runOf('Y') <= 2)
                appendTwoDigits(m_date.year() % 100, m_out);
            else
                appendNumber(m_date.year(), 4, m_out);
            break;
        case 'H': {
            const int count = runOf('H');
            int hour = m_time.hour();
            if (m_twelveHour) {
                // Maps 0 to 12 and 13 to 1; noon stays 12.
                hour %= 12;
                if (hour == 0)
                    hour = 12;
            }
            oneOrTwoDigits(count, hour);
            break;
        }
        case 'N':
            oneOrTwoDigits(runOf('N'), m_time.minute());
            break;
        case 'S':
            oneOrTwoDigits(runOf('S'), m_time.second());
            break;
        case 'Z':
            // At 7 milliseconds z writes "7" and zzz writes "007".
            appendNumber(m_time.msec(), runOf('Z') >= 3 ? 3 : 1, m_out);
            break;
        case '/':
            m_out.push_back(m_settings.dateSeparator);
            ++m_at;
            break;
        case ':':
            m_out.push_back(m_settings.timeSeparator);
            ++m_at;
            break;
        default:
            m_out.push_back(c);
            ++m_at;
            break;
        }
    }

    // A view, like the settings reference below, so both must outlive the writer.
    std::string_view m_pattern;
    QDate m_date;
    QTime m_time;
    const DateTimeSettings& m_settings;
    // Qt's default locale supplies the day and month names; separators and AM/PM strings come from
    // the settings instead.
    const QLocale m_locale;
    bool m_twelveHour = false;
    size_t m_at = 0;
    char m_lastLetter = 0;
    std::string m_out;
};

} // namespace

std::string formatDateTimePattern(
    std::string_view pattern, const QDateTime& moment, const DateTimeSettings& settings)
{
    return PatternWriter(pattern, moment, settings).write();
}
