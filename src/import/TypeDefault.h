#pragma once

#include <string>
#include <string_view>

// The value a blank cell takes under IFEMPTY "ZERO", by the column's upper-case field type.
// A type without a default gives the cell text back unchanged.
std::string TypeDefault(std::string_view cellText, std::string_view upperType);
