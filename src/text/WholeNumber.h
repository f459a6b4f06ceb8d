#pragma once

#include <optional>
#include <string_view>

// Reads a whole number as the configuration writes it: leading blanks, an optional sign, then
// decimal digits, or hexadecimal digits after a "$", "x" or "0x" prefix in either case.
// Anything else, trailing blanks and the empty text included, is not a whole number; neither
// is a value outside the signed 32-bit range.
std::optional<int> parseWholeNumber(std::string_view text);
