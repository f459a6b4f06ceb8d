#include "config/IniFile.h"

#include "text/Blank.h"
#include "text/Cp1255.h"
#include "text/FileLookup.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>

namespace {

constexpr bool isQuote(char c)
{
    return c == '"' || c == '\'';
}

std::string_view trimmedRight(std::string_view s)
{
    while (!s.empty() && text::isTrimmable(s.back()))
        s.remove_suffix(1);
    return s;
}

// The text of one name or value, leading blanks skipped, stored up to a bound. Beyond the
// bound only two facts are kept: whether a non-blank byte followed, and the last non-blank
// byte of all, which is all a value's quotes need. So a line of any length costs little.
class BoundedText {
public:
    void reset(std::size_t bound)
    {
        m_bound = bound;
        m_text.clear();
        m_longer = false;
        m_lastNonBlank = 0;
    }

    void push(char c)
    {
        const bool blank = text::isTrimmable(c);
        if (!blank)
            m_lastNonBlank = c;
        if (m_text.empty() && blank)
            return;
        if (m_text.size() < m_bound)
            m_text.push_back(c);
        else if (!blank)
            m_longer = true;
    }

    // True when the trimmed text is longer than the bound; the stored text is then its start.
    bool longer() const { return m_longer; }
    // The trimmed text when it fits the bound, else its first bound bytes.
    std::string_view trimmed() const { return m_longer ? std::string_view(m_text) : trimmedRight(m_text); }
    char lastNonBlank() const { return m_lastNonBlank; }

private:
    std::size_t m_bound = 0;
    std::string m_text;
    bool m_longer = false;
    char m_lastNonBlank = 0;
};

// A value read the way the configuration writes it: quotes of an enclosing pair removed,
// then cut at the value limit.
std::string valueOf(const BoundedText& value)
{
    std::string_view s = value.trimmed();
    if (value.longer()) {
        if (isQuote(s.front()) && value.lastNonBlank() == s.front())
            s.remove_prefix(1);
    } else if (s.size() >= 2 && isQuote(s.front()) && s.back() == s.front()) {
        s = s.substr(1, s.size() - 2);
    }
    return std::string(s.substr(0, IniFile::kMaxValueLength));
}

// The length of a value once an enclosing pair of quotes is removed, before the cut.
std::size_t unquotedLength(const BoundedText& value)
{
    const std::string_view s = value.trimmed();
    if (s.size() >= 2 && isQuote(s.front()) && s.back() == s.front())
        return s.size() - 2;
    return s.size();
}

[[noreturn]] void throwUnreadable(const QString& fileName, const char* reason)
{
    throw std::runtime_error("Cannot read configuration file " + cp1255::encode(fileName) + ": " + reason);
}

// Closes a descriptor on every way out.
struct FileDescriptor {
    int fd;
    ~FileDescriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

// Turns bytes into sections one byte at a time, so the file can be read in blocks.
class IniFile::Parser {
public:
    Parser(IniFile& file, std::vector<IniEntry>* outline)
        : m_file(file)
        , m_outline(outline)
    {
    }

    void feed(const char* data, std::size_t size)
    {
        for (std::size_t i = 0; i < size; ++i)
            take(data[i]);
    }

    void finish() { endLine(); }

private:
    enum class State { LineStart, Section, Key, Value, Skip };
    static constexpr std::size_t kNoSection = static_cast<std::size_t>(-1);

    void take(char c)
    {
        if (c == '\n' || c == '\r') {
            endLine();
            m_state = State::LineStart;
            // CR LF ends one line, as LF and a lone CR do.
            if (c == '\r' || !m_afterCarriageReturn)
                ++m_line;
            m_afterCarriageReturn = c == '\r';
            return;
        }
        m_afterCarriageReturn = false;
        if (c == '\0') {
            // The text of the line ends here, as it would for any reader of C strings.
            endLine();
            m_state = State::Skip;
            return;
        }
        switch (m_state) {
        case State::LineStart:
            if (text::isTrimmable(c))
                return;
            if (c == '[') {
                m_name.reset(kNameListBytes);
                m_state = State::Section;
            } else if (c == ';') {
                m_state = State::Skip;
            } else {
                m_name.reset(kNameListBytes);
                if (c == '=') {
                    m_state = startValue();
                } else {
                    m_name.push(c);
                    m_state = State::Key;
                }
            }
            return;
        case State::Section:
            if (c == ']') {
                startSection();
                m_state = State::Skip;
            } else {
                m_name.push(c);
            }
            return;
        case State::Key:
            if (c == '=')
                m_state = startValue();
            else
                m_name.push(c);
            return;
        case State::Value:
            m_value.push(c);
            return;
        case State::Skip:
            return;
        }
    }

    State startValue()
    {
        // Two bytes beyond the limit tell a value's closing quote from its cut.
        m_value.reset(kMaxValueLength + 2);
        return State::Value;
    }

    // A "[" line without "]" and a line without "=" are not read.
    void endLine()
    {
        if (m_state == State::Value)
            addKey();
        else if (m_outline && (m_state == State::Section || m_state == State::Key))
            note(IniEntry::Kind::Unread, IniEntry::Fate::Read, m_name.trimmed(), {});
        m_state = State::Skip;
    }

    void note(IniEntry::Kind kind, IniEntry::Fate fate, std::string_view name, std::string_view value)
    {
        if (!m_outline)
            return;
        IniEntry entry;
        entry.line = m_line;
        entry.kind = kind;
        entry.fate = fate;
        entry.name = name;
        entry.value = value;
        if (kind != IniEntry::Kind::Section) {
            entry.section = m_sectionName;
            entry.sectionLine = m_sectionLine;
        }
        m_outline->push_back(std::move(entry));
    }

    void startSection()
    {
        m_current = kNoSection;
        const std::string_view name = m_name.trimmed();
        m_sectionName = name;
        m_sectionLine = m_line;
        if (name.empty())
            return;
        if (m_name.longer() || m_namesFull || m_namesUsed + name.size() + 1 > kNameListBytes) {
            m_namesFull = true;
            note(IniEntry::Kind::Section, IniEntry::Fate::BeyondList, name, {});
            return;
        }
        std::string upper = text::toUpperAscii(name);
        if (m_file.m_index.contains(upper)) {
            note(IniEntry::Kind::Section, IniEntry::Fate::Repeated, name, {});
            return; // a repeated section is passed over; the first one is read
        }
        note(IniEntry::Kind::Section, IniEntry::Fate::Read, name, {});
        m_namesUsed += name.size() + 1;
        m_current = m_file.m_names.size();
        m_file.m_index.emplace(std::move(upper), m_current);
        m_file.m_names.emplace_back(name);
        m_file.m_sections.emplace_back();
        m_keysUsed = 0;
        m_keysFull = false;
        m_keysSeen.clear();
    }

    void addKey()
    {
        using Fate = IniEntry::Fate;
        constexpr auto kKey = IniEntry::Kind::Key;
        const std::string_view name = m_name.trimmed();
        if (m_current == kNoSection) {
            note(kKey, Fate::OutsideSection, name, m_outline ? valueOf(m_value) : std::string());
            return;
        }
        if (name.empty())
            return;
        if (m_name.longer() || m_keysFull || m_keysUsed + name.size() + 1 > kNameListBytes) {
            m_keysFull = true;
            note(kKey, Fate::BeyondList, name, m_outline ? valueOf(m_value) : std::string());
            return;
        }
        m_keysUsed += name.size() + 1;
        if (!m_keysSeen.insert(text::toUpperAscii(name)).second) {
            note(kKey, Fate::Repeated, name, m_outline ? valueOf(m_value) : std::string());
            return; // of two equal keys the first is read, even when its value is empty
        }
        std::string value = valueOf(m_value);
        if (m_outline) {
            const bool cut = m_value.longer() || unquotedLength(m_value) > IniFile::kMaxValueLength;
            note(kKey, cut ? Fate::ValueCut : Fate::Read, name, value);
        }
        m_file.m_sections[m_current].add(name, value);
    }

    IniFile& m_file;
    std::vector<IniEntry>* m_outline;
    int m_line = 1;
    bool m_afterCarriageReturn = false;
    std::string m_sectionName;
    int m_sectionLine = 0;
    State m_state = State::LineStart;
    BoundedText m_name;
    BoundedText m_value;
    std::size_t m_current = kNoSection;
    std::size_t m_namesUsed = 0;
    bool m_namesFull = false;
    std::size_t m_keysUsed = 0;
    bool m_keysFull = false;
    std::unordered_set<std::string> m_keysSeen;
};

IniFile IniFile::parse(std::string_view bytes, std::vector<IniEntry>* outline)
{
    IniFile file;
    Parser parser(file, outline);
    parser.feed(bytes.data(), bytes.size());
    parser.finish();
    return file;
}

IniFile IniFile::load(const QString& fileName, std::vector<IniEntry>* outline)
{
    const QString path = resolveFileName(fileName);
    if (path.isEmpty() || path.contains(QChar(0)))
        return {};
    FileDescriptor file { ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) };
    if (file.fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR || errno == ENAMETOOLONG)
            return {};
        throwUnreadable(fileName, std::strerror(errno));
    }
    // A directory, a pipe or a device would fail, block or never end.
    struct stat status { };
    if (::fstat(file.fd, &status) != 0)
        throwUnreadable(fileName, std::strerror(errno));
    if (S_ISDIR(status.st_mode))
        throwUnreadable(fileName, std::strerror(EISDIR));
    if (!S_ISREG(status.st_mode))
        throwUnreadable(fileName, "Not a regular file");

    IniFile ini;
    Parser parser(ini, outline);
    char block[65536];
    for (;;) {
        const ssize_t got = ::read(file.fd, block, sizeof block);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throwUnreadable(fileName, std::strerror(errno));
        }
        if (got == 0)
            break;
        parser.feed(block, static_cast<std::size_t>(got));
    }
    parser.finish();
    return ini;
}

bool IniFile::hasSection(std::string_view name) const
{
    return m_index.contains(text::toUpperAscii(name));
}

KeyValueList IniFile::section(std::string_view name) const
{
    const auto found = m_index.find(text::toUpperAscii(name));
    return found == m_index.end() ? KeyValueList() : m_sections[found->second];
}
