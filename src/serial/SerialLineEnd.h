#pragma once

#include <string_view>

// A serial line ends with CR LF or LF CR; a lone CR or LF is a character of the line.
constexpr bool endsWithSerialLineEnd(std::string_view text)
{
    if (text.size() < 2)
        return false;
    const std::string_view end = text.substr(text.size() - 2);
    return end == "\r\n" || end == "\n\r";
}
