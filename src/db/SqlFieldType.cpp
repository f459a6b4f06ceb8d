/*
 * Maps a field type's name to how its values are written and to its default for a blank cell.
 * Names are compared exactly, so the caller must pass them in upper case.
 */
#include "db/SqlFieldType.h"

SqlFieldType sqlFieldType(std::string_view upperType)
{
    if (upperType == "STRING" || upperType == "HEBSTRING" || upperType == "DATE" || upperType == "TIME"
        || upperType == "BOOLEAN")
        return { true, true };
    if (upperType == "INTEGER" || upperType == "REAL")
        return { true, false };
    // An unknown type is not written at all.
    return {};
}

std::string TypeDefault(std::string_view cellText, std::string_view upperType)
{
    if (upperType == "STRING" || upperType == "HEBSTRING")
        return {};
    if (upperType == "INTEGER")
        return "0";
    if (upperType == "REAL")
        return "0.00";
    if (upperType == "DATE")
        return "2000-01-01";
    // Colons whatever the time separator: this is the server's form, not the screen's.
    if (upperType == "TIME")
        return "00:00:00";
    // BOOLEAN is a quoted text here, so its default is a letter, not 0.
    if (upperType == "BOOLEAN")
        return "N";
    return std::string(cellText);
}
