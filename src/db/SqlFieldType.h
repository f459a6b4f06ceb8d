#pragma once

#include <string>
#include <string_view>

// What a column's FIELDTYPE means for the statements, by the type in upper case: whether its
// values are written at all, whether they go inside quotes, and what a blank cell becomes under
// IFEMPTY "ZERO".
struct SqlFieldType {
    bool written = false;
    bool quoted = true;
};
SqlFieldType sqlFieldType(std::string_view upperType);

// The value a blank cell takes under IFEMPTY "ZERO". A type without a default gives the cell
// text back unchanged.
std::string TypeDefault(std::string_view cellText, std::string_view upperType);
