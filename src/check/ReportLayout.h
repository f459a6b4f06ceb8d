#pragma once

#include "import/RecordReader.h"
#include "model/RecordModel.h"

#include <QString>
#include <string>
#include <vector>

// Where each configured field sits on a report line, for a person who writes a configuration:
// what a layout view shades and what the terminal layout marks.
struct LayoutField {
    enum class Role { Primary, Header, Field, Command };
    int column = 0; // in the grid
    std::string title; // code page 1255
    Role role = Role::Field;
    int first = 0; // positions, counted from 1, both included
    int last = 0;
    // The lines it is read on: record lines for the primary field, header lines for the header
    // field, record and continuation lines for the others.
    bool readOn(LineRole role) const;
};

struct ReportLayout {
    std::vector<LayoutField>
        fields; // in grid order; fields without positions, tags or a DEFAULT are left out
    std::vector<PreviewLine> lines;
    int width = 0; // the longest line or the last field position, whichever is larger
};

// A line's mark in the margin: R a record, + more of the record, - a line before the first record
// (what it fills goes to the row the first record then takes over), H a header line, X a record
// that EXCLUDE drops; a blank for an empty line.
char lineMark(LineRole role, bool beforeFirstRecord);

// The fields of a configured model, and the lines of its report when there is a preview.
ReportLayout layoutOf(const RecordModel& configured, const ReportPreview* preview);

// A report line as the screen of the DOS program showed it: DOS Hebrew letters as Hebrew
// letters, left to right as stored; every byte one character.
QString dosScreenText(std::string_view line);

// A field on one line, for a person: its settings, the text it cuts from the line and the value
// its record got in the grid. lineIndex -1: the settings only.
std::string fieldDescription(const LayoutField& field, const ColumnDefinition* definition,
    const ReportPreview* preview, int lineIndex);

// For a terminal (UTF-8): a ruler of positions, then each line with the fields read on it marked
// under it by their column numbers, and a legend of the fields.
std::string layoutText(const ReportLayout& layout);
