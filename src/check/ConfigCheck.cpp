/*
 * Turns a parsed configuration into a list of findings and a list of grid columns. readForCheck
 * and parseForCheck fill a CheckedFile: the INI reader produces the outline, and columnsOf derives
 * the columns from it. checkConfiguration hands that file to a Checker, which first groups the
 * outline into sections, then checks each section alone, then the sections against each other, and
 * sorts what it found by line. The later passes depend on the earlier ones, because they use the
 * sections and character ranges collected there. checkStatus reduces the findings to one number.
 */
#include "check/ConfigCheck.h"

#include "check/NearestName.h"
#include "db/ServerConnect.h"
#include "text/Blank.h"
#include "text/FileLookup.h"
#include "text/WholeNumber.h"

#include <QFileInfo>
#include <algorithm>
#include <map>
#include <optional>
#include <string_view>

namespace {

// Used only to suggest a name for an unknown section. FIELD and COMMAND are absent because they
// are prefixes, which checkWhole handles separately.
const std::vector<std::string> kSectionNames = { "SETUP", "PRIMARY", "HEADER" };
// Entries here and in kColumnKeys must be upper case: contains() raises only the name it is asked
// about, so a lower-case entry would never match.
const std::vector<std::string> kSetupKeys = { "TXTFILE", "SQLHOST", "SQLDB", "SQLUSER", "SQLPW", "DATEFORMAT",
    "TIMEFORMAT", "DATESEPARATOR", "TIMESEPARATOR", "MODE", "EXCLUDE", "DO", "SQLCHARSET", "REJECTFILE",
    "DONEDIR", "SQLCONNECTTIMEOUT", "SQLTIMEOUT", "SQLRECONNECTTIMEOUT", "BULK", "ALLORNOTHING" };
// checkColumnKey handles names beginning with EXCEPT before it looks here, but the entry still
// lets a misspelt one get EXCEPT as its suggestion.
const std::vector<std::string> kColumnKeys = { "NAME", "STARTCHAR", "ENDCHAR", "FIELDTYPE", "DEFAULT",
    "LEFTCONCAT", "RIGHTCONCAT", "EXCEPT", "IDENTIFY", "FIELDNAME", "UPDATE", "INSERT", "IFEMPTY", "TABLE" };
// Spelled as the record reader wants them, in mixed case, so contains() cannot be used on this
// list; compare exactly or raise both sides.
const std::vector<std::string> kFieldTypes
    = { "String", "HebString", "Integer", "Real", "Boolean", "Date", "Time", "Command" };
const std::vector<std::string> kDoValues = { "UPDATEONLY", "UPDATE&INSERT", "INSERTONLY" };

enum class Kind { Setup, Primary, Header, Field, Command, Other };

// SETUP, PRIMARY and HEADER match whole and in any letter case, while FIELD and COMMAND are
// prefixes that count only in capitals. So [primary] is Primary and [FIELD12] is Field, but
// [Field12] and [PRIMARY2] are Other.
Kind kindOf(std::string_view name)
{
    const std::string upper = text::toUpperAscii(name);
    if (upper == "SETUP")
        return Kind::Setup;
    if (upper == "PRIMARY")
        return Kind::Primary;
    if (upper == "HEADER")
        return Kind::Header;
    if (name.starts_with("FIELD"))
        return Kind::Field;
    if (name.starts_with("COMMAND"))
        return Kind::Command;
    return Kind::Other;
}

// SETUP and Other are the two kinds that give no column; checkWhole counts them to predict blank
// columns and a failed load.
bool makesColumn(Kind kind)
{
    return kind == Kind::Primary || kind == Kind::Header || kind == Kind::Field || kind == Kind::Command;
}

// Ignores the letter case of the name asked for, but not that of the list. Where case matters, the
// callers use std::find on the value itself instead.
bool contains(const std::vector<std::string>& names, std::string_view name)
{
    const std::string upper = text::toUpperAscii(name);
    return std::find(names.begin(), names.end(), upper) != names.end();
}

// A section that is read, with the keys it holds.
struct Section {
    std::string name;
    int line = 0;
    Kind kind = Kind::Other;
    // The pointers lead into CheckedFile::outline, so that vector must stay alive and unchanged
    // while a Section is in use.
    std::vector<const IniEntry*> keys; // read, in file order
    const IniEntry* key(std::string_view name) const
    {
        const std::string upper = text::toUpperAscii(name);
        for (const IniEntry* entry : keys)
            if (text::toUpperAscii(entry->name) == upper)
                return entry;
        return nullptr;
    }
    // The value the loader and the steps see: a key with an empty value counts as missing.
    std::string value(std::string_view name) const
    {
        const IniEntry* entry = key(name);
        return entry ? entry->value : std::string();
    }
    // Falls back to the section's own line when the key is missing or empty, so a finding about an
    // absent value still points at a place in the file.
    int lineOf(std::string_view name) const
    {
        const IniEntry* entry = key(name);
        return entry && !entry->value.empty() ? entry->line : line;
    }
};

// Holds the state of one check. m_file is a reference, m_sections points into its outline and
// m_ranges points into m_sections, so the file must outlive the checker and m_sections must not
// grow once ranges are being collected.
class Checker {
public:
    explicit Checker(const CheckedFile& file)
        : m_file(file)
    {
    }

    // The order matters: walkOutline fills m_sections for everything after it, and the loop fills
    // m_ranges through checkPositions before checkOverlaps reads them. Call it once per Checker,
    // since a second call would append the same sections and findings again.
    std::vector<Finding> run()
    {
        if (!m_file.exists) {
            error(0, {}, {},
                "the file does not exist: step 1 would load an empty configuration without a word");
            return m_findings;
        }
        walkOutline();
        for (const Section& section : m_sections) {
            if (section.kind == Kind::Setup)
                checkSetup(section);
            else if (makesColumn(section.kind))
                checkColumn(section);
        }
        checkWhole();
        checkOverlaps();
        checkFieldNames();
        sortFindings(m_findings);
        return m_findings;
    }

private:
    void add(
        Severity severity, int line, const std::string& section, const std::string& key, std::string message)
    {
        m_findings.push_back({ line, severity, section, key, std::move(message) });
    }
    void warning(int line, const std::string& section, const std::string& key, std::string message)
    {
        add(Severity::Warning, line, section, key, std::move(message));
    }
    void error(int line, const std::string& section, const std::string& key, std::string message)
    {
        add(Severity::Error, line, section, key, std::move(message));
    }

    // Reports what the reader passed over and collects what it did read into m_sections, in file
    // order. It goes by the fate the reader gave each entry and does not work out again which
    // lines count.
    void walkOutline()
    {
        std::map<std::string, int> sectionLines; // upper-case name -> line of the one read
        std::map<std::string, std::map<std::string, int>> keyLines;
        std::map<std::string, bool> keysBeyondNoted;
        bool namesBeyondNoted = false;
        for (const IniEntry& entry : m_file.outline) {
            const std::string upperSection = text::toUpperAscii(entry.section);
            switch (entry.kind) {
            case IniEntry::Kind::Unread:
                warning(entry.line, entry.section, {},
                    "the line is not read: it is neither [SECTION], KEY=value nor a ; comment");
                break;
            case IniEntry::Kind::Section:
                if (entry.fate == IniEntry::Fate::Repeated) {
                    warning(entry.line, entry.name, {},
                        "[" + entry.name + "] repeated: only the first, on line "
                            + std::to_string(sectionLines[text::toUpperAscii(entry.name)])
                            + ", is read; this one is passed over");
                } else if (entry.fate == IniEntry::Fate::BeyondList) {
                    // One warning stands for this section and all later ones. Without the flag,
                    // each section past the limit would repeat it.
                    if (!namesBeyondNoted)
                        warning(entry.line, entry.name, {},
                            "[" + entry.name
                                + "] and every later section are not read: the section names fill the "
                                  "reader's "
                                  "list of 16,384 bytes");
                    namesBeyondNoted = true;
                } else {
                    sectionLines[text::toUpperAscii(entry.name)] = entry.line;
                    m_sections.push_back({ entry.name, entry.line, kindOf(entry.name), {} });
                }
                break;
            case IniEntry::Kind::Key:
                // A key with this fate is reported only when no section header came before it at
                // all. Others are passed over silently here and are not added to any section.
                if (entry.fate == IniEntry::Fate::OutsideSection) {
                    if (entry.section.empty() && entry.sectionLine == 0)
                        warning(entry.line, {}, entry.name,
                            entry.name + ": a key before the first section is not read");
                } else if (entry.fate == IniEntry::Fate::Repeated) {
                    warning(entry.line, entry.section, entry.name,
                        entry.name + " repeated: only the first, on line "
                            + std::to_string(keyLines[upperSection][text::toUpperAscii(entry.name)])
                            + ", is read");
                } else if (entry.fate == IniEntry::Fate::BeyondList) {
                    // Noted once per section, unlike the section limit, which is noted once per
                    // file: each section's key names fill a list of their own.
                    if (!keysBeyondNoted[upperSection])
                        warning(entry.line, entry.section, entry.name,
                            entry.name + " and every later key of [" + entry.section
                                + "] are not read: the key names fill the reader's list of 16,384 bytes");
                    keysBeyondNoted[upperSection] = true;
                } else {
                    // A cut value is still a value that is read, so after the warning the key is
                    // recorded like any other and the later checks see its shortened text.
                    if (entry.fate == IniEntry::Fate::ValueCut)
                        warning(entry.line, entry.section, entry.name,
                            entry.name + ": the value is longer than 2,047 characters and is cut there");
                    keyLines[upperSection][text::toUpperAscii(entry.name)] = entry.line;
                    // The key belongs to the section read last, as entries come in file order. The
                    // test guards back(), which is undefined on an empty vector.
                    if (!m_sections.empty())
                        m_sections.back().keys.push_back(&entry);
                }
                break;
            }
        }
    }

    // The suggestion is left out when nearestName returns an empty string. The list passed in
    // decides what can be suggested: SETUP keys for SETUP, column keys for a column section.
    void unknownKey(const Section& section, const IniEntry& key, const std::vector<std::string>& known)
    {
        const std::string nearest = nearestName(key.name, known);
        warning(key.line, section.name, key.name,
            key.name + ": unknown key"
                + (nearest.empty() ? std::string() : "; did you mean " + nearest + "?"));
    }

    void checkSetup(const Section& section)
    {
        for (const IniEntry* key : section.keys) {
            if (contains(kSetupKeys, key->name))
                continue;
            // A key that exists but stands in the wrong kind of section gets its own message,
            // before unknownKey would suggest some similar SETUP name. STARTCHAR in SETUP is one
            // such key.
            if (contains(kColumnKeys, key->name) || text::toUpperAscii(key->name).starts_with("EXCEPT"))
                warning(key->line, section.name, key->name,
                    key->name + " belongs in a column section; SETUP does not read it");
            else
                unknownKey(section, *key, kSetupKeys);
        }
        if (const IniEntry* key = section.key("DO"); key && !key->value.empty()) {
            const std::string& value = key->value;
            // The value must match exactly, so std::find decides whether it is an error and
            // contains() only explains it. DO=updateonly fails the first and passes the second,
            // which adds the hint about letter case; DO=UPDATE fails both.
            if (std::find(kDoValues.begin(), kDoValues.end(), value) == kDoValues.end()) {
                const bool caseOnly = contains(kDoValues, value);
                error(key->line, section.name, key->name,
                    "DO=" + value + ": not UPDATEONLY, UPDATE&INSERT or INSERTONLY as written"
                        + (caseOnly ? " (letter case counts)" : "") + "; step 4 sends nothing");
            }
        }
        if (const IniEntry* key = section.key("MODE");
            key && !key->value.empty() && !key->value.starts_with("COM"))
            warning(key->line, section.name, key->name,
                "MODE=" + key->value + ": does not begin with COM in capitals, so it sets no serial port");
        if (const IniEntry* key = section.key("EXCLUDE");
            key && !key->value.empty() && !excludeDrops(key->value))
            warning(key->line, section.name, key->name,
                "EXCLUDE=" + key->value
                    + ": drops nothing; it needs first..last, two whole numbers with first not above last");
        // value_or(-1) turns text that is not a number into a negative one, so a single comparison
        // covers both cases. BULK=0 gives no warning, and an empty value counts as missing.
        if (const IniEntry* key = section.key("BULK");
            key && !key->value.empty() && parseWholeNumber(key->value).value_or(-1) < 0)
            warning(key->line, section.name, key->name,
                "BULK=" + key->value + ": not a number of records; the records go one by one");
        if (const IniEntry* key = section.key("SQLRECONNECTTIMEOUT");
            key && !key->value.empty() && parseWholeNumber(key->value).value_or(-1) < 0)
            warning(key->line, section.name, key->name,
                "SQLRECONNECTTIMEOUT=" + key->value
                    + ": not a whole number of seconds, 0 or more; a run waits "
                    + std::to_string(kDefaultReconnectSeconds) + " s for its server");
        // An exact comparison: N and an empty value pass silently, while y or YES is reported
        // because it looks like consent but does not count.
        if (const IniEntry* key = section.key("ALLORNOTHING");
            key && !key->value.empty() && key->value != "Y" && key->value != "N")
            warning(key->line, section.name, key->name,
                "ALLORNOTHING=" + key->value
                    + ": only Y in capitals counts; each statement is its own transaction");
        // Nothing is said about an empty or one-character value. The size test also makes sure
        // there is a first character to quote: DATESEPARATOR=-- is reported as using only "-".
        for (const char* name : { "DATESEPARATOR", "TIMESEPARATOR" })
            if (const IniEntry* key = section.key(name); key && key->value.size() > 1)
                warning(key->line, section.name, key->name,
                    key->name + "=" + key->value + ": only the first character, " + key->value.substr(0, 1)
                        + ", is used");
        if (const IniEntry* key = section.key("TXTFILE"); key && !key->value.empty()) {
            const QString path
                = resolveFileName(QString::fromLatin1(key->value.data(), qsizetype(key->value.size())));
            if (!QFileInfo(path).isFile())
                error(key->line, section.name, key->name,
                    "TXTFILE=" + key->value + ": the report file does not exist; step 2 would stop");
        }
    }

    // True for a range that can drop something: 3..7 and 5..5 do, 7..3 does not, nor does a value
    // without "..". Since find() has matched both dots, dots + 2 is at most the length and substr
    // cannot throw.
    static bool excludeDrops(std::string_view value)
    {
        const std::size_t dots = value.find("..");
        if (dots == std::string_view::npos)
            return false;
        const std::optional<int> first = parseWholeNumber(value.substr(0, dots));
        const std::optional<int> last = parseWholeNumber(value.substr(dots + 2));
        return first && last && *first <= *last;
    }

    void checkColumnKey(const Section& section, const IniEntry& key)
    {
        const std::string upper = text::toUpperAscii(key.name);
        // Comes before the list lookup because any suffix is allowed: EXCEPT and EXCEPT2 both pass
        // here. The prefix counts only in capitals, so except2 is reported as not read, and
        // neither goes on to the unknown-key test.
        if (upper.starts_with("EXCEPT")) {
            if (!key.name.starts_with("EXCEPT"))
                warning(key.line, section.name, key.name,
                    key.name
                        + ": only keys beginning with EXCEPT in capitals give exception values; this one "
                          "is not read");
            return;
        }
        if (contains(kColumnKeys, key.name)) {
            // These warnings depend on the key being present, not on its value, so an empty TABLE=
            // in a FIELD section is reported too.
            if (upper == "TABLE" && section.kind != Kind::Primary)
                warning(
                    key.line, section.name, key.name, "TABLE is read only in PRIMARY; here it has no effect");
            if ((upper == "UPDATE" || upper == "INSERT") && section.kind == Kind::Primary)
                warning(key.line, section.name, key.name,
                    key.name
                        + " has no effect in PRIMARY: the key column is never assigned and always inserted");
            if (upper == "DEFAULT" && section.kind == Kind::Primary)
                warning(key.line, section.name, key.name, "DEFAULT has no effect in PRIMARY");
            return;
        }
        if (contains(kSetupKeys, key.name))
            warning(key.line, section.name, key.name,
                key.name + " belongs in SETUP; a column section does not read it");
        else
            unknownKey(section, key, kColumnKeys);
    }

    // Checks one column section by itself, first key by key, then the values that depend on one
    // another. Clashes with other columns are left to checkOverlaps and checkFieldNames, once all
    // sections are done.
    void checkColumn(const Section& section)
    {
        for (const IniEntry* key : section.keys)
            checkColumnKey(section, *key);

        const std::string fieldName = section.value("FIELDNAME");
        for (const char* flag : { "UPDATE", "INSERT" }) {
            const IniEntry* key = section.key(flag);
            // PRIMARY is skipped because checkColumnKey has already said that these flags have no
            // effect there.
            if (!key || key->value.empty() || section.kind == Kind::Primary)
                continue;
            // N is a plain way to switch the flag off and gives no warning. Anything else but Y,
            // such as y, is reported; the test for a missing FIELDNAME applies only to a flag that
            // counts.
            if (key->value != "Y" && key->value != "N")
                warning(key->line, section.name, key->name,
                    key->name + "=" + key->value
                        + ": only Y in capitals counts; the column is left out of every " + flag);
            else if (key->value == "Y" && fieldName.empty())
                warning(key->line, section.name, key->name,
                    key->name + "=Y without FIELDNAME: the value is not written");
        }

        const std::string type = section.value("FIELDTYPE");
        // Exact spelling is tested first, so only a type the reader would not recognise gets here.
        // A non-empty type also means that section.key("FIELDTYPE") below cannot be null.
        if (!type.empty() && std::find(kFieldTypes.begin(), kFieldTypes.end(), type) == kFieldTypes.end()) {
            const IniEntry* key = section.key("FIELDTYPE");
            // Tells a type with wrong letter case from an unknown one. This list must name the
            // same types as kFieldTypes in capitals: a type found only here would leave the search
            // below at end(), which is then dereferenced. For FIELDTYPE=date the search finds Date
            // and the message names it.
            if (contains(std::vector<std::string> { "STRING", "HEBSTRING", "INTEGER", "REAL", "BOOLEAN",
                             "DATE", "TIME", "COMMAND" },
                    type)) {
                const auto known = std::find_if(kFieldTypes.begin(), kFieldTypes.end(),
                    [&](const std::string& t) { return text::toUpperAscii(t) == text::toUpperAscii(type); });
                warning(key->line, section.name, key->name,
                    "FIELDTYPE=" + type + ": the record reader knows only " + *known
                        + " as written and takes the value unchanged");
            } else {
                const std::string nearest = nearestName(type, kFieldTypes);
                warning(key->line, section.name, key->name,
                    "FIELDTYPE=" + type + ": unknown type; the value is taken unchanged and never written"
                        + (nearest.empty() ? std::string() : "; did you mean " + nearest + "?"));
            }
        }
        // A missing type matters only for a column that would be written: one with a FIELDNAME
        // that is in PRIMARY or has UPDATE or INSERT set to exactly Y. A section read only for
        // other uses gets no warning.
        const bool takesPart = !fieldName.empty()
            && (section.kind == Kind::Primary || section.value("UPDATE") == "Y"
                || section.value("INSERT") == "Y");
        if (type.empty() && takesPart)
            warning(section.line, section.name, {}, "no FIELDTYPE: the value is never written");

        // contains() raises the value first, so zero is accepted as well as ZERO, unlike the Y
        // flags and FIELDTYPE.
        if (const IniEntry* key = section.key("IFEMPTY"); key && !key->value.empty()
            && !contains(std::vector<std::string> { "ZERO", "EXCLUDE", "NOTHING" }, key->value))
            warning(key->line, section.name, key->name,
                "IFEMPTY=" + key->value
                    + ": not ZERO, EXCLUDE or NOTHING; the column is left out of every statement");

        checkPositions(section);

        if (section.kind == Kind::Primary) {
            if (section.value("TABLE").empty())
                error(section.line, section.name, {}, "no TABLE: step 4 passes over every record");
            if (fieldName.empty()) {
                // A key column without a name stops every UPDATE but not a plain insert, so the
                // finding drops to a warning only when DO is exactly INSERTONLY. A missing or
                // differently spelled DO leaves it an error.
                const bool insertOnly = setupValue("DO") == "INSERTONLY";
                add(insertOnly ? Severity::Warning : Severity::Error, section.line, section.name, {},
                    insertOnly ? "no FIELDNAME: the key value is not inserted"
                               : "no FIELDNAME: no UPDATE can be keyed, so no record is written");
            }
        }
    }

    // Gives an empty string both when there is no SETUP and when the key is missing. It searches
    // m_sections, which is complete by then, so SETUP may stand after PRIMARY in the file.
    std::string setupValue(std::string_view key) const
    {
        for (const Section& section : m_sections)
            if (section.kind == Kind::Setup)
                return section.value(key);
        return {};
    }

    // Where a section reads its field: positions, unless a DEFAULT or a tag gives the value.
    void checkPositions(const Section& section)
    {
        if (!section.value("IDENTIFY").empty())
            return;
        // DEFAULT does not excuse PRIMARY from having positions, in keeping with checkColumnKey,
        // which reports it as having no effect there. IDENTIFY excuses every kind of section.
        if (section.kind != Kind::Primary && !section.value("DEFAULT").empty())
            return;
        // The same mistake weighs more in PRIMARY, where no record can start, than in another
        // section, where one field stays empty.
        const Severity severity = section.kind == Kind::Primary ? Severity::Error : Severity::Warning;
        const std::string consequence
            = section.kind == Kind::Primary ? "no record can start" : "the field is always empty";
        const std::string start = section.value("STARTCHAR");
        const std::string end = section.value("ENDCHAR");
        // With both missing, one finding on the section's line is enough; with one missing, the
        // loop below names that key.
        if (start.empty() && end.empty()) {
            add(severity, section.line, section.name, {}, "no STARTCHAR and ENDCHAR: " + consequence);
            return;
        }
        for (const auto& [name, value] : { std::pair { "STARTCHAR", start }, std::pair { "ENDCHAR", end } }) {
            if (value.empty())
                add(severity, section.line, section.name, name,
                    std::string("no ") + name + ": " + consequence);
            else if (!parseWholeNumber(value))
                add(severity, section.lineOf(name), section.name, name,
                    std::string(name) + "=" + value + ": not a whole number; " + consequence);
        }
        const std::optional<int> first = parseWholeNumber(start);
        const std::optional<int> last = parseWholeNumber(end);
        // Whatever failed to parse was reported in the loop above, so this returns without a
        // second finding.
        if (!first || !last)
            return;
        // Positions count from 1 and both ends are included, so STARTCHAR=5 with ENDCHAR=5 is a
        // one-character field. At most one of the two errors is given: 0 to -1 would be reported
        // for its start only. STARTCHAR=10 with ENDCHAR=8 is reported at ENDCHAR.
        if (*first < 1)
            add(severity, section.lineOf("STARTCHAR"), section.name, "STARTCHAR",
                "STARTCHAR=" + start + ": positions count from 1; " + consequence);
        else if (*last < *first)
            add(severity, section.lineOf("ENDCHAR"), section.name, "ENDCHAR",
                "ENDCHAR=" + end + " is below STARTCHAR=" + start + ": " + consequence);
        else if (section.kind != Kind::Header)
            m_ranges.push_back({ &section, *first, *last });
    }

    // Looks at which sections exist together. Findings about something absent have no line to
    // point at and use 0.
    void checkWhole()
    {
        const bool hasSetup = std::any_of(
            m_sections.begin(), m_sections.end(), [](const Section& s) { return s.kind == Kind::Setup; });
        const bool hasPrimary = std::any_of(
            m_sections.begin(), m_sections.end(), [](const Section& s) { return s.kind == Kind::Primary; });
        // Returns at once, as the missing SETUP and PRIMARY would only repeat that the file is
        // empty.
        if (m_sections.empty()) {
            error(0, {}, {}, "the file has no sections: step 1 would load an empty configuration");
            return;
        }
        if (!hasSetup)
            error(0, {}, {}, "no SETUP section: step 4 makes no statement");
        if (!hasPrimary)
            error(0, {}, {}, "no PRIMARY section: no record starts, and nothing can be written");

        // Of the sections that make no column the first costs nothing; each further one leaves a
        // blank column, and a file with none of them cannot be loaded.
        int withoutColumn = 0;
        for (const Section& section : m_sections)
            withoutColumn += makesColumn(section.kind) ? 0 : 1;
        // Can hold only without a SETUP section. [PRIMARY] with [FIELD1] is reported; one section
        // of an unknown kind beside them makes the count 1 and the error goes away, as does a file
        // with a single section.
        if (m_sections.size() >= 2 && withoutColumn == 0)
            error(0, {}, {},
                "every section makes a column: step 1 stops with \"Grid index out of range\"; add a SETUP "
                "section");
        bool firstPassed = false;
        for (const Section& section : m_sections) {
            if (section.kind != Kind::Other)
                continue;
            // SETUP is the one that costs nothing when there is one.
            const bool blankColumn = hasSetup || firstPassed;
            firstPassed = true;
            const std::string upper = text::toUpperAscii(section.name);
            std::string message;
            // A section of kind Other whose raised name has this prefix can only have failed on
            // letter case, as [Field1] does, so the message says that instead of suggesting a
            // name.
            if (upper.starts_with("FIELD") || upper.starts_with("COMMAND")) {
                message = "[" + section.name + "] makes no column: only names beginning with "
                    + (upper.starts_with("FIELD") ? "FIELD" : "COMMAND") + " in capitals do";
            } else {
                const std::string nearest = nearestName(section.name, kSectionNames);
                message = "[" + section.name + "]: unknown section"
                    + (nearest.empty() ? std::string() : "; did you mean " + nearest + "?");
            }
            // Joins the remark to either ending: after a suggestion's question mark a new sentence
            // begins with "It", otherwise the sentence goes on after a semicolon.
            if (blankColumn)
                message += (message.back() == '?' ? " It" : "; it")
                    + std::string(" leaves a blank column in the grid");
            warning(section.line, section.name, {}, message);
        }
    }

    // Compares each pair of ranges once and reports it at the section that comes later in the
    // file, naming the earlier one. Three fields that share a character give three findings.
    void checkOverlaps()
    {
        for (std::size_t i = 0; i < m_ranges.size(); ++i)
            for (std::size_t j = 0; j < i; ++j) {
                const Range& a = m_ranges[j];
                const Range& b = m_ranges[i];
                // The shared part runs from the larger start to the smaller end. For 1 to 10 and 8
                // to 12 that is 8 to 10; for 1 to 7 and 8 to 12 it would be 8 to 7, so adjacent
                // fields do not overlap.
                const int from = std::max(a.first, b.first);
                const int to = std::min(a.last, b.last);
                if (from > to)
                    continue;
                warning(b.section->lineOf("STARTCHAR"), b.section->name, "STARTCHAR",
                    "characters " + std::to_string(from) + " to " + std::to_string(to) + " are also read by ["
                        + a.section->name + "] (line " + std::to_string(a.section->line) + ")");
            }
    }

    // A statement that names a column twice is rejected by the server.
    void checkFieldNames()
    {
        std::map<std::string, const Section*> seen;
        for (const Section& section : m_sections) {
            if (!makesColumn(section.kind))
                continue;
            const std::string name = section.value("FIELDNAME");
            const bool takesPart = section.kind == Kind::Primary || section.value("UPDATE") == "Y"
                || section.value("INSERT") == "Y";
            if (name.empty() || !takesPart)
                continue;
            // emplace keeps the first section for a name, so each later one is reported against
            // that first one. Names are compared in capitals: Name and NAME count as the same
            // column.
            const auto [at, added] = seen.emplace(text::toUpperAscii(name), &section);
            if (!added)
                error(section.lineOf("FIELDNAME"), section.name, "FIELDNAME",
                    "FIELDNAME=" + name + " is also the column of [" + at->second->name
                        + "]: the server rejects a statement that names a column twice");
        }
    }

    struct Range {
        // Points into m_sections and would dangle if that vector grew; it is filled completely in
        // walkOutline, before the first range is added.
        const Section* section;
        int first;
        int last;
    };

    const CheckedFile& m_file;
    std::vector<Section> m_sections;
    std::vector<Range> m_ranges;
    std::vector<Finding> m_findings;
};

// Builds the grid order by sorting sections into three lists and joining them, so a PRIMARY at the
// end of the file still comes first while FIELD and COMMAND sections keep their file order among
// themselves.
std::vector<ColumnSource> columnsOf(const std::vector<IniEntry>& outline)
{
    std::vector<ColumnSource> primary, header, others;
    ColumnSource* current = nullptr;
    for (const IniEntry& entry : outline) {
        // Comparing sectionLine ties the key to this very section and not just to one of the same
        // name. A key with an empty value also gets its own line here, unlike in Section::lineOf.
        if (entry.kind == IniEntry::Kind::Key && current && entry.sectionLine == current->line
            && (entry.fate == IniEntry::Fate::Read || entry.fate == IniEntry::Fate::ValueCut)) {
            current->keyLines.emplace(text::toUpperAscii(entry.name), entry.line);
            continue;
        }
        if (entry.kind != IniEntry::Kind::Section)
            continue;
        // Cleared at every section header, read or not, so keys under a section that makes no
        // column are not given to the column before it. It also drops the pointer before a
        // push_back can move the vector's elements.
        current = nullptr;
        if (entry.fate != IniEntry::Fate::Read)
            continue;
        const Kind kind = kindOf(entry.name);
        std::vector<ColumnSource>* into = kind == Kind::Primary ? &primary
            : kind == Kind::Header                              ? &header
            : kind == Kind::Field || kind == Kind::Command      ? &others
                                                                : nullptr;
        if (into) {
            into->push_back({ entry.name, entry.line, {} });
            current = &into->back();
        }
    }
    primary.insert(primary.end(), header.begin(), header.end());
    primary.insert(primary.end(), others.begin(), others.end());
    return primary;
}

} // namespace

// 0 means no findings, 1 nothing worse than a warning, 2 at least one error. Taking the maximum
// makes the result independent of the order of the findings.
int checkStatus(const std::vector<Finding>& findings)
{
    int status = 0;
    for (const Finding& finding : findings)
        status = std::max(status, finding.severity == Severity::Error ? 2 : 1);
    return status;
}

void sortFindings(std::vector<Finding>& findings)
{
    std::stable_sort(
        findings.begin(), findings.end(), [](const Finding& a, const Finding& b) { return a.line < b.line; });
}

CheckedFile readForCheck(const QString& fileName)
{
    CheckedFile file;
    const QString path = resolveFileName(fileName);
    // Recorded separately because an empty outline alone would not tell a missing file from an
    // empty one, and Checker::run words the two differently.
    file.exists = !path.isEmpty() && QFileInfo::exists(path);
    file.ini = IniFile::load(fileName, &file.outline);
    // Must follow the load, which fills the outline that the columns are taken from.
    file.columns = columnsOf(file.outline);
    return file;
}

CheckedFile parseForCheck(std::string_view bytes)
{
    CheckedFile file;
    // There is no file to look for, but without this Checker::run would report a missing file and
    // check nothing.
    file.exists = true;
    file.ini = IniFile::parse(bytes, &file.outline);
    file.columns = columnsOf(file.outline);
    return file;
}

std::vector<Finding> checkConfiguration(const CheckedFile& file)
{
    // The checker lives only for this call, so its pointers into the caller's outline end with it.
    return Checker(file).run();
}
