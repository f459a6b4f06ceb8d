#include "db/StoredKey.h"

#include <algorithm>
#include <array>

namespace {

// Up to 15 significant digits a number compares exactly: the server compares a number column
// with a text as floating-point numbers.
constexpr size_t kExactDigits = 15;

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool allDigits(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), isDigit);
}

int number(std::string_view digits)
{
    int value = 0;
    for (const char c : digits)
        value = value * 10 + (c - '0');
    return value;
}

bool isOneOf(std::string_view type, std::initializer_list<std::string_view> types)
{
    return std::find(types.begin(), types.end(), type) != types.end();
}

bool isIntegerType(std::string_view type)
{
    return isOneOf(type, { "tinyint", "smallint", "mediumint", "int", "bigint" });
}

bool isTextType(std::string_view type)
{
    return isOneOf(type, { "char", "varchar", "tinytext", "text", "mediumtext", "longtext" });
}

// A decimal number as the server prints one: an optional minus, no leading zero before other
// digits, an optional fraction; not minus zero. The integer and fraction digits through the
// pointers.
bool isCanonicalNumber(std::string_view text, std::string_view* whole, std::string_view* fraction)
{
    std::string_view rest = text;
    const bool negative = !rest.empty() && rest.front() == '-';
    if (negative)
        rest.remove_prefix(1);
    const size_t point = rest.find('.');
    *whole = rest.substr(0, point);
    *fraction = point == std::string_view::npos ? std::string_view() : rest.substr(point + 1);
    if (!allDigits(*whole) || (whole->size() > 1 && whole->front() == '0'))
        return false;
    if (point != std::string_view::npos && !allDigits(*fraction))
        return false;
    const bool zero = std::all_of(rest.begin(), rest.end(), [](char c) { return c == '0' || c == '.'; });
    return !(negative && zero);
}

// The fraction's trailing zeros dropped, and its point when nothing is left of it.
std::string withoutTrailingZeros(std::string_view text)
{
    std::string out(text);
    if (out.find('.') == std::string::npos)
        return out;
    while (out.back() == '0')
        out.pop_back();
    if (out.back() == '.')
        out.pop_back();
    return out;
}

std::optional<std::string> integerIdentity(const ColumnTraits& column, std::string_view key)
{
    std::string_view whole, fraction;
    if (!isCanonicalNumber(key, &whole, &fraction) || key.find('.') != std::string_view::npos
        || whole.size() > kExactDigits)
        return std::nullopt;
    const bool negative = key.front() == '-';
    struct Range {
        std::string_view type;
        long long low, high, unsignedHigh;
    };
    static constexpr std::array<Range, 4> ranges { {
        { "tinyint", -128, 127, 255 },
        { "smallint", -32768, 32767, 65535 },
        { "mediumint", -8388608, 8388607, 16777215 },
        { "int", -2147483648LL, 2147483647LL, 4294967295LL },
    } };
    const long long value = std::stoll(std::string(key));
    if (column.isUnsigned && negative)
        return std::nullopt;
    for (const Range& range : ranges)
        if (range.type == column.type
            && (value < (column.isUnsigned ? 0 : range.low)
                || value > (column.isUnsigned ? range.unsignedHigh : range.high)))
            return std::nullopt;
    return std::string(key);
}

std::optional<std::string> decimalIdentity(const ColumnTraits& column, std::string_view key)
{
    std::string_view whole, fraction;
    if (!isCanonicalNumber(key, &whole, &fraction))
        return std::nullopt;
    if (static_cast<int>(fraction.size()) > column.scale
        || static_cast<int>(whole.size()) > std::max(1, column.precision - column.scale)
        || whole.size() + fraction.size() > kExactDigits)
        return std::nullopt;
    if (key.front() == '-' && column.isUnsigned)
        return std::nullopt;
    return withoutTrailingZeros(key);
}

// "yyyy-mm-dd", a day that exists, years 1000 to 9999.
bool isDate(std::string_view text)
{
    if (text.size() != 10 || text[4] != '-' || text[7] != '-' || !allDigits(text.substr(0, 4))
        || !allDigits(text.substr(5, 2)) || !allDigits(text.substr(8, 2)))
        return false;
    const int year = number(text.substr(0, 4));
    const int month = number(text.substr(5, 2));
    const int day = number(text.substr(8, 2));
    if (year < 1000 || month < 1 || month > 12 || day < 1)
        return false;
    static constexpr std::array<int, 12> days { 31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return day <= days[static_cast<size_t>(month - 1)] && (month != 2 || day < 29 || leap);
}

// "hh:mm:ss" (hours up to maxHour, three digits without a leading zero) with at most
// fractionDigits digits of a second after a point.
bool isClockTime(std::string_view text, int maxHour, int fractionDigits)
{
    const size_t colon = text.find(':');
    if (colon == std::string_view::npos || colon < 2 || colon > 3)
        return false;
    const std::string_view hours = text.substr(0, colon);
    if (!allDigits(hours) || (hours.size() == 3 && hours.front() == '0') || number(hours) > maxHour)
        return false;
    std::string_view rest = text.substr(colon);
    if (rest.size() < 6 || rest[0] != ':' || rest[3] != ':' || !allDigits(rest.substr(1, 2))
        || !allDigits(rest.substr(4, 2)) || number(rest.substr(1, 2)) > 59 || number(rest.substr(4, 2)) > 59)
        return false;
    rest.remove_prefix(6);
    if (rest.empty())
        return true;
    return rest.front() == '.' && allDigits(rest.substr(1))
        && static_cast<int>(rest.size()) - 1 <= fractionDigits;
}

std::optional<std::string> textIdentity(
    const ColumnTraits& column, std::string_view key, bool quoted, const ConnectionCharset& charset)
{
    if (!quoted) {
        // A plain number goes unquoted, and the column stores the server's own writing of it.
        std::string_view whole, fraction;
        if (!isCanonicalNumber(key, &whole, &fraction) || whole.size() + fraction.size() > 30
            || (key.find('.') != std::string_view::npos && fraction.empty()))
            return std::nullopt;
    }
    // Trailing blanks: a CHAR column drops them when it stores a value, and a collation without
    // padding compares them.
    if (key.back() == ' ')
        return std::nullopt;
    // Every byte of code page 1255 is one character, on either form of connection.
    if (column.maxCharacters && key.size() > *column.maxCharacters)
        return std::nullopt;
    const bool ascii
        = std::all_of(key.begin(), key.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    // A character that the column's set cannot hold is stored as "?", but compared as itself.
    const bool holdsEveryCharacter = column.charset == charset.name
        || (charset.form == TextForm::Utf8
            && isOneOf(
                column.charset, { "utf8mb3", "utf8mb4", "utf8", "ucs2", "utf16", "utf16le", "utf32" }));
    const auto hebrewLetter = [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x80 || (byte >= 0xE0 && byte <= 0xFA);
    };
    const bool holdsItsCharacters = holdsEveryCharacter
        || (charset.form == TextForm::Utf8 && column.charset == "hebrew"
            && std::all_of(key.begin(), key.end(), hebrewLetter));
    if (!ascii && !holdsItsCharacters)
        return std::nullopt;
    // Letters compare by the column's collation: without regard to case, usually. Outside
    // printable ASCII the text cannot tell which keys the collation joins.
    const bool plain = std::all_of(key.begin(), key.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
    if (!plain)
        return std::string();
    std::string identity(key);
    for (char& c : identity)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return identity;
}

} // namespace

bool keyTypeJudged(const ColumnTraits& column)
{
    return isIntegerType(column.type) || isTextType(column.type)
        || isOneOf(column.type, { "decimal", "date", "datetime", "time", "year" });
}

std::optional<std::string> storedKeyIdentity(
    const ColumnTraits& column, std::string_view key, bool quoted, const ConnectionCharset& charset)
{
    if (key.empty())
        return std::nullopt;
    if (isIntegerType(column.type))
        return integerIdentity(column, key);
    if (column.type == "decimal")
        return decimalIdentity(column, key);
    if (isTextType(column.type))
        return textIdentity(column, key, quoted, charset);
    if (!quoted)
        return std::nullopt;
    if (column.type == "year") {
        if (key.size() != 4 || !allDigits(key) || number(key) < 1901 || number(key) > 2155)
            return std::nullopt;
        return std::string(key);
    }
    if (column.type == "date")
        return isDate(key) ? std::optional<std::string>(key) : std::nullopt;
    if (column.type == "datetime") {
        if (key.size() < 19 || key[10] != ' ' || !isDate(key.substr(0, 10))
            || !isClockTime(key.substr(11), 23, column.fractionDigits))
            return std::nullopt;
        return withoutTrailingZeros(key);
    }
    if (column.type == "time") {
        if (!isClockTime(key, 838, column.fractionDigits))
            return std::nullopt;
        return withoutTrailingZeros(key);
    }
    return std::nullopt;
}
