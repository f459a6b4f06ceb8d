#pragma once

#include "check/Finding.h"
#include "config/IniFile.h"

#include <QString>
#include <map>
#include <string>
#include <vector>

// Where a grid column comes from: its section's name as written and the line of its [NAME].
struct ColumnSource {
    std::string section;
    int line = 0;
    std::map<std::string, int> keyLines; // upper-case key name -> line of the key that is read

    // The line of a key, or of the section when the key is not there.
    int lineOf(const std::string& upperKey) const
    {
        const auto found = keyLines.find(upperKey);
        return found == keyLines.end() ? line : found->second;
    }
};

// A configuration file as a checker sees it: what the reader made of it, with every line.
struct CheckedFile {
    bool exists = false;
    IniFile ini;
    std::vector<IniEntry> outline;
    // The columns step 1 makes, in grid order (PRIMARY, HEADER, then FIELD and COMMAND sections
    // in file order).
    std::vector<ColumnSource> columns;
};

// Reads the file the way step 1 does; throws as IniFile::load does for a file that exists but
// cannot be read.
CheckedFile readForCheck(const QString& fileName);
CheckedFile parseForCheck(std::string_view bytes);

// Everything the file itself shows: unknown sections and keys, values without effect, fields
// without positions or overlapping, missing PRIMARY or TABLE, repeated names, the reader's limits.
// A TXTFILE is looked for relative to the working directory, as step 2 looks for it.
std::vector<Finding> checkConfiguration(const CheckedFile& file);
