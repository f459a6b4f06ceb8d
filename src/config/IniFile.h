#pragma once

#include "model/KeyValueList.h"

#include <QString>
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// A configuration file as the loader sees it: the section names in file order and the
// key=value list of each section. The file is read once, as code page 1255 text, and never
// written.
//
// Lines end with LF, CR LF or a lone CR; a NUL byte ends the text of its line. A line whose
// first non-blank character is "[" names a section up to the first "]" (the rest of the line
// is ignored; a line without "]" is ignored); one starting with ";" is a comment; any other
// line with an "=" is KEY=value. Blanks (codes 0 to 32) around names and values are removed,
// and a value enclosed in a pair of double or single quotes loses them.
//
// Names match without regard to case. Of two sections with the same name only the first is
// read (the later one is passed over whole), and of two equal keys in one section only the
// first, even when its value is empty. Like the profile reader operators know, the section
// names are seen only as far as they fit, each with one terminating byte, into a list of
// 16,384 bytes, and so are the key names of one section; a value is cut at 2,047 characters.
// Where a name or a line of the file stands and what the reader made of it, for a reader that
// explains the file to a person. Loading does not need it.
struct IniEntry {
    enum class Kind {
        Section, // a [NAME] line
        Key, // a KEY=value line
        Unread, // a line that is neither, nor a comment: a "[" without "]", a line without "="
    };
    enum class Fate {
        Read,
        Repeated, // a section or key of the same name came earlier; this one is passed over
        BeyondList, // its name did not fit into the 16,384-byte list of names
        ValueCut, // read, but the value was longer than 2,047 characters and is cut
        OutsideSection, // a key before the first section, or in a section that is not read
    };
    int line = 0; // counted from 1
    Kind kind = Kind::Section;
    Fate fate = Fate::Read;
    std::string name; // as written, trimmed
    std::string value; // a key's value as read (quotes removed, cut)
    std::string section; // a key's section as written in its [NAME] line; empty when none
    int sectionLine = 0; // the line of that [NAME]
};

class IniFile final {
public:
    static constexpr std::size_t kNameListBytes = 16384;
    static constexpr std::size_t kMaxValueLength = 2047;

    IniFile() = default;

    // Reads the named file; a name without a directory is looked for in the working
    // directory, and each path component is found without regard to case when it does not
    // exist as written. A file that does not exist is an empty configuration. A file that
    // exists but cannot be read (a directory, a device, no permission) throws
    // std::runtime_error with the system's reason, because an empty load would hide it.
    // With an outline, every section line, key line and unread line is also appended to it.
    static IniFile load(const QString& fileName, std::vector<IniEntry>* outline = nullptr);
    static IniFile parse(std::string_view bytes, std::vector<IniEntry>* outline = nullptr);

    const std::vector<std::string>& sectionNames() const { return m_names; }
    bool hasSection(std::string_view name) const;
    // The key=value list of the named section; empty when there is none.
    KeyValueList section(std::string_view name) const;

private:
    class Parser;
    friend class Parser;

    std::vector<std::string> m_names;
    std::vector<KeyValueList> m_sections; // parallel to m_names
    std::unordered_map<std::string, std::size_t> m_index; // upper-case name -> position
};
