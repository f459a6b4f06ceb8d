/*
 * Writes a ReportSuggestion out as the text of a configuration file. suggestionText puts the notes
 * on the whole file first, then [SETUP], then one section for each field in the order given, and
 * passes every line through Writer, which collects them in one string. Values the proposal knows
 * become live keys; those left to a person are written commented out, empty or with a sample
 * value. iniValue looks at a value's first and last character, so a value has to be known as not
 * empty before it goes there.
 */
#include "config/IniFile.h"
#include "suggest/ReportSuggestion.h"
#include "text/Blank.h"

#include <string>

namespace {

class Writer {
public:
    void line(const std::string& text) { m_text += text + "\r\n"; }
    void comment(const std::string& text) { line("; " + text); }
    void key(const std::string& name, const std::string& value) { line(name + "=" + value); }
    // No blank follows the semicolon, unlike in comment: taking away that one character makes the
    // key live.
    void commentedKey(const std::string& name, const std::string& value) { line(";" + name + "=" + value); }
    std::string text() const { return m_text; }

private:
    std::string m_text;
};

// A value as the reader gives it back: quoted when blanks at an end or a pair of quotes around it
// would otherwise be taken off.
std::string iniValue(const std::string& value)
{
    // A separator that is a single blank is both front and back, and comes out as " " in quotes.
    // 'X' with its own quotes becomes "'X'", so the reader takes off only the outer pair. A lone
    // quote character is no pair and stays as it is.
    const bool blankEnd = text::isTrimmable(value.front()) || text::isTrimmable(value.back());
    const bool quoted = value.size() >= 2 && (value.front() == '"' || value.front() == '\'')
        && value.front() == value.back();
    return blankEnd || quoted ? "\"" + value + "\"" : value;
}

// A value the file can hold: no line end, no NUL, not beyond the reader's length.
bool writable(const std::string& value)
{
    // The length 3 is given because a string built from the literal alone would end at its NUL,
    // and NUL would then not be searched for.
    return !value.empty() && value.find_first_of(std::string("\r\n\0", 3)) == std::string::npos
        && value.size() <= IniFile::kMaxValueLength;
}

// The number counts only for the Field role: 2 gives FIELD2, while the other two roles have a
// fixed name and ignore it.
std::string sectionName(const SuggestedField& field, int number)
{
    switch (field.role) {
    case SuggestedField::Role::Primary:
        return "PRIMARY";
    case SuggestedField::Role::Header:
        return "HEADER";
    case SuggestedField::Role::Field:
        break;
    }
    return "FIELD" + std::to_string(number);
}

} // namespace

std::string suggestionText(const ReportSuggestion& suggestion)
{
    Writer out;
    out.comment(
        "A configuration that plinth --suggest proposed from the report " + suggestion.reportFile + ":");
    out.comment(std::to_string(suggestion.recordLines.size()) + " of its " + std::to_string(suggestion.lines)
        + " lines read as records.");
    // Notes come without a full stop; it is added here and for the fields' notes below.
    for (const std::string& note : suggestion.notes)
        out.comment(note + ".");
    out.comment("Check it with plinth --check /I=FILE and see its fields on the report with plinth --layout "
                "/I=FILE.");
    out.comment("Before step 4 can write the table: name the TABLE in [PRIMARY] and a FIELDNAME in each");
    out.comment("section (they are written commented out below), and the server in [SETUP].");
    out.line("");

    out.line("[SETUP]");
    out.comment("The report step 2 reads; a relative path is taken from the working directory.");
    // A path the file cannot hold leaves TXTFILE present but empty.
    out.key("TXTFILE", writable(suggestion.reportFile) ? iniValue(suggestion.reportFile) : "");
    out.comment("The server (host or host:port, or several separated by commas), the database and the user");
    out.comment("step 3 connects with:");
    out.commentedKey("SQLHOST", "127.0.0.1");
    out.commentedKey("SQLDB", "");
    out.commentedKey("SQLUSER", "");
    out.comment(
        "The user's password, as plain text: better typed into the login window or kept in an option");
    out.comment("file ([plinth] group of my.cnf) than written here.");
    out.commentedKey("SQLPW", "");
    // The format alone decides for both date keys; the separator is not tested by itself, so
    // whoever fills the proposal has to set the two together.
    if (!suggestion.dateFormat.empty()) {
        out.comment(
            "How the report's dates are written: the order of day, month and year, and their separator.");
        out.key("DATEFORMAT", suggestion.dateFormat);
        out.key("DATESEPARATOR", iniValue(std::string(1, suggestion.dateSeparator)));
    } else {
        out.comment(
            "How dates are written (none of the fields is a Date): the order of day, month and year.");
        out.commentedKey("DATEFORMAT", "dd/mm/yy");
        out.commentedKey("DATESEPARATOR", "/");
    }
    // Without a Time field the key is left out altogether, not commented out as the date keys are.
    if (suggestion.timeSeparator != 0) {
        out.comment("The separator of hours, minutes and seconds in the report's times.");
        out.key("TIMESEPARATOR", iniValue(std::string(1, suggestion.timeSeparator)));
    }
    out.comment(
        "How step 4 writes a record: INSERTONLY inserts it; UPDATE&INSERT updates the row with its key and");
    out.comment("inserts it when there is none; UPDATEONLY only updates.");
    out.key("DO", suggestion.doValue);
    out.comment("Drops the record lines first..last (counted from 1) of every report:");
    out.commentedKey("EXCLUDE", "1..1");
    out.comment("Records that did not reach the table are appended to this file, ready to load again:");
    out.commentedKey("REJECTFILE", "rejected-%TODAY%.txt");
    out.comment("After an unattended run that wrote every record, the report moves into this directory:");
    out.commentedKey("DONEDIR", "done");
    out.comment("Writes this many records at a time in one statement:");
    out.commentedKey("BULK", "1000");
    out.comment(
        "Reads lines from a serial port (port, baud, data bits, parity, stop bits) instead of a report:");
    out.commentedKey("MODE", "COM1,9600,8,N,1");

    // Counts only sections of the Field role, so a primary field, a header field and two others
    // give PRIMARY, HEADER, FIELD1 and FIELD2.
    int number = 0;
    for (const SuggestedField& field : suggestion.fields) {
        const bool primary = field.role == SuggestedField::Role::Primary;
        const bool isField = field.role == SuggestedField::Role::Field;
        out.line("");
        // The number is raised here, before NAME is written, so that the fallback name below finds
        // this section's own number.
        out.line("[" + sectionName(field, isField ? ++number : 0) + "]");
        const std::string positions = std::to_string(field.start) + " to " + std::to_string(field.end);
        if (primary)
            out.comment("A line whose characters " + positions + " are not blank starts a record.");
        else if (field.role == SuggestedField::Role::Header)
            out.comment("A line that starts no record and whose characters " + positions
                + " are not blank is a header line: its value goes into the records after it.");
        else if (field.onContinuation)
            out.comment("Read from the lines that continue a record.");
        for (const std::string& note : field.notes)
            out.comment(note + ".");
        if (!field.namedByHeading)
            out.comment("No heading stands above this field: name it.");
        // An empty name, or one the file cannot hold, gives way to the section's name, for example
        // FIELD2, so that NAME always has a value.
        out.key("NAME", writable(field.name) ? iniValue(field.name) : sectionName(field, number));
        out.key("STARTCHAR", std::to_string(field.start));
        out.key("ENDCHAR", std::to_string(field.end));
        out.key("FIELDTYPE", field.type);
        if (primary) {
            out.comment("The table every record is written to:");
            // The test for empty comes first because iniValue cannot take an empty value; the same
            // goes for FIELDNAME below.
            if (suggestion.table.empty())
                out.commentedKey("TABLE", "");
            else
                out.key("TABLE", iniValue(suggestion.table));
        }
        out.comment(primary ? "The table's key column, which this field's value goes to:"
                            : "The table's column this field's value goes to:");
        // Unlike the notes, this text is written as it stands, with no full stop added.
        if (!field.fieldNameNote.empty())
            out.comment(field.fieldNameNote);
        if (field.fieldName.empty())
            out.commentedKey("FIELDNAME", "");
        else
            out.key("FIELDNAME", iniValue(field.fieldName));
        // The primary section gets none of UPDATE, INSERT and IFEMPTY. Elsewhere INSERT=Y is
        // always written, and UPDATE=Y joins it for every DO value but INSERTONLY.
        if (!primary) {
            if (suggestion.doValue != "INSERTONLY")
                out.key("UPDATE", "Y");
            out.key("INSERT", "Y");
            out.comment("A blank value: ZERO writes the type's zero, EXCLUDE leaves the column out, NOTHING "
                        "writes it.");
            out.commentedKey("IFEMPTY", "NOTHING");
        }
        if (!field.excepts.empty())
            out.comment(primary
                    ? "Texts that lines other than records put here: such a line starts no record."
                    : isField ? "Texts that other lines put here: such a line leaves the field alone."
                              : "Texts that other lines put here: such a line is no header line.");
        // Numbered apart from the position in the list, so that texts left out make no gap: of
        // three texts with the second not writable, the first becomes EXCEPT1 and the third
        // EXCEPT2.
        int except = 0;
        for (const std::string& value : field.excepts)
            if (writable(value))
                out.key("EXCEPT" + std::to_string(++except), iniValue(value));
        // Here except is the number of texts written, so the difference is the number left out: 3
        // - 2 = 1 in that case. The comment tells the person that some lines are not kept away
        // from this field by the file.
        if (except < static_cast<int>(field.excepts.size()))
            out.comment("unsure: " + std::to_string(field.excepts.size() - except)
                + " texts of other lines cannot be written here (a line feed or NUL in them)");
    }
    return out.text();
}
