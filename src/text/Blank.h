#pragma once

#include <string>
#include <string_view>

// A text is blank when nothing is left after removing leading and trailing characters
// with codes 0 to 32; trimming removes exactly those. Codes above 127 are never trimmed.
namespace text {

constexpr bool isTrimmable(char c)
{
    return static_cast<unsigned char>(c) <= 32;
}

constexpr std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && isTrimmable(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isTrimmable(s.back()))
        s.remove_suffix(1);
    return s;
}

constexpr bool isBlank(std::string_view s)
{
    return trimmed(s).empty();
}

// ASCII-only case handling, as the configuration's names and the command line compare.
constexpr char upperAscii(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

inline std::string toUpperAscii(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        c = upperAscii(c);
    return out;
}

constexpr bool equalsIgnoreCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (upperAscii(a[i]) != upperAscii(b[i]))
            return false;
    return true;
}

} // namespace text
