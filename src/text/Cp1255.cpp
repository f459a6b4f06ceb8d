/*
 * Converts between code page 1255 bytes, Qt strings and UTF-8 with one table for the bytes from
 * 0x80 up; lower bytes are ASCII and pass unchanged. Decoding indexes the table, and encoding
 * searches a reverse map built from it. The UTF-8 functions go straight from bytes to UTF-8
 * without a QString between. utf8Length repeats the size rule of appendUtf8, so the two must
 * change together.
 */
#include "text/Cp1255.h"

#include <algorithm>
#include <array>
#include <unordered_map>

namespace {

// Upper half of code page 1255. Bytes the code page leaves undefined map to the Unicode
// code point of the same number, so that a cell decoded for the screen and encoded back
// keeps its bytes.
constexpr std::array<char16_t, 128> kUpperHalf = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, // 80
    0x02C6, 0x2030, 0x008A, 0x2039, 0x008C, 0x008D, 0x008E, 0x008F, // 88
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 90
    0x02DC, 0x2122, 0x009A, 0x203A, 0x009C, 0x009D, 0x009E, 0x009F, // 98
    0x00A0, 0x00A1, 0x00A2, 0x00A3, 0x20AA, 0x00A5, 0x00A6, 0x00A7, // A0
    0x00A8, 0x00A9, 0x00D7, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x00AF, // A8
    0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x00B4, 0x00B5, 0x00B6, 0x00B7, // B0
    0x00B8, 0x00B9, 0x00F7, 0x00BB, 0x00BC, 0x00BD, 0x00BE, 0x00BF, // B8
    0x05B0, 0x05B1, 0x05B2, 0x05B3, 0x05B4, 0x05B5, 0x05B6, 0x05B7, // C0
    0x05B8, 0x05B9, 0x05BA, 0x05BB, 0x05BC, 0x05BD, 0x05BE, 0x05BF, // C8
    0x05C0, 0x05C1, 0x05C2, 0x05C3, 0x05F0, 0x05F1, 0x05F2, 0x05F3, // D0
    0x05F4, 0x00D9, 0x00DA, 0x00DB, 0x00DC, 0x00DD, 0x00DE, 0x00DF, // D8
    0x05D0, 0x05D1, 0x05D2, 0x05D3, 0x05D4, 0x05D5, 0x05D6, 0x05D7, // E0
    0x05D8, 0x05D9, 0x05DA, 0x05DB, 0x05DC, 0x05DD, 0x05DE, 0x05DF, // E8
    0x05E0, 0x05E1, 0x05E2, 0x05E3, 0x05E4, 0x05E5, 0x05E6, 0x05E7, // F0
    0x05E8, 0x05E9, 0x05EA, 0x00FB, 0x00FC, 0x200E, 0x200F, 0x00FF, // F8
};

const std::unordered_map<char16_t, char>& reverseTable()
{
    // Built on the first call and kept for the program's life, so the returned reference stays
    // valid; C++ makes this initialization happen once even with several threads.
    static const auto table = [] {
        std::unordered_map<char16_t, char> map;
        for (int i = 0; i < 128; ++i)
            map.emplace(kUpperHalf[i], static_cast<char>(0x80 + i));
        return map;
    }();
    return table;
}

} // namespace

namespace cp1255 {

QString decode(std::string_view bytes)
{
    // Each byte gives exactly one UTF-16 unit, so the size is known beforehand and the loop fills
    // the whole uninitialized buffer.
    QString text(static_cast<qsizetype>(bytes.size()), Qt::Uninitialized);
    QChar* out = text.data();
    // The bytes are taken as unsigned char, because a negative char would pass the ASCII test and
    // miss the table.
    for (unsigned char c : bytes)
        *out++ = QChar(c < 0x80 ? char16_t(c) : kUpperHalf[c - 0x80]);
    return text;
}

std::string encode(const QString& text)
{
    std::string bytes;
    bytes.reserve(static_cast<size_t>(text.size()));
    const auto& reverse = reverseTable();
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        if (u < 0x80) {
            bytes += static_cast<char>(u);
            continue;
        }
        if (QChar::isHighSurrogate(u) && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i; // one character outside the code page, one "?"
        // For a surrogate pair u is still the high half, which the table does not hold, so the
        // lookup ends in "?".
        const auto found = reverse.find(u);
        bytes += found == reverse.end() ? '?' : found->second;
    }
    return bytes;
}

void appendUtf8(std::string& utf8, std::string_view bytes)
{
    // Most values are ASCII: copied whole up to the first byte that is not.
    const auto high = std::find_if(bytes.begin(), bytes.end(), [](char c) { return (c & 0x80) != 0; });
    utf8.append(bytes.begin(), high);
    // ASCII bytes can follow the first high one, so this loop handles both kinds.
    for (auto at = high; at != bytes.end(); ++at) {
        const unsigned char c = static_cast<unsigned char>(*at);
        const char16_t u = c < 0x80 ? char16_t(c) : kUpperHalf[c - 0x80];
        if (u < 0x80) {
            utf8 += static_cast<char>(u);
        } else if (u < 0x800) {
            // Two bytes: 0xE0 maps to U+05D0 and becomes D7 90.
            utf8 += static_cast<char>(0xC0 | (u >> 6));
            utf8 += static_cast<char>(0x80 | (u & 0x3F));
        } else {
            // Three bytes: 0x80 maps to U+20AC and becomes E2 82 AC. No table entry needs four.
            utf8 += static_cast<char>(0xE0 | (u >> 12));
            utf8 += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            utf8 += static_cast<char>(0x80 | (u & 0x3F));
        }
    }
}

std::string toUtf8(std::string_view bytes)
{
    std::string utf8;
    // An estimate only: Hebrew letters take two bytes each, and the string grows when the reserve
    // is too small.
    utf8.reserve(bytes.size() + bytes.size() / 2);
    appendUtf8(utf8, bytes);
    return utf8;
}

size_t utf8Length(std::string_view bytes)
{
    size_t length = 0;
    for (unsigned char c : bytes) {
        const char16_t u = c < 0x80 ? char16_t(c) : kUpperHalf[c - 0x80];
        // The bytes 0x41, 0xE0 and 0x80 count 1 + 2 + 3 = 6.
        length += u < 0x80 ? 1 : u < 0x800 ? 2 : 3;
    }
    return length;
}

} // namespace cp1255
