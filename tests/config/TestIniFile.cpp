/*
 * Checks how IniFile turns INI text into sections and keys, and how it gets that text from disk.
 * The parsing tests hand byte strings to IniFile::parse and compare what sectionNames(), section()
 * and value() give; the loading tests put real files or directories below a QTemporaryDir and go
 * through IniFile::load. Limits are tried with sizes just inside and just outside them. The
 * outline tests also pass parse a vector of IniEntry, and check that the result stays the same and
 * what is reported for the lines. One test changes the working directory of the process and has to
 * put it back.
 */
#include "config/IniFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "text/Blank.h"

using namespace std::string_literals;

namespace {

// One lookup in one INI text. The text is a std::string, not a char pointer, so that it can hold
// NUL bytes.
struct LookupCase {
    const char* what;
    std::string ini;
    const char* section;
    const char* key;
    std::string expected; // empty: the key is missing
};

// The ASSERT leaves only this helper, so after a failed open the calling test still goes on. The
// file is closed when the QFile goes out of scope, so its bytes are written out before the caller
// loads it.
void writeFile(const QString& path, const std::string& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes.data(), static_cast<qint64>(bytes.size()));
}

std::vector<std::string> names(const std::string& ini)
{
    return IniFile::parse(ini).sectionNames();
}

// Names of the given length each, distinct and without regard to case.
std::string sectionsOfLength(int count, std::size_t length)
{
    // The length must leave room for S and the number: cut to 2, S1 and S10 would both become S1.
    // With padding they stay distinct, because an underscore is never a digit.
    std::string out;
    for (int i = 0; i < count; ++i) {
        std::string name = "S" + std::to_string(i);
        name.resize(length, '_');
        out += "[" + name + "]\n";
    }
    return out;
}

} // namespace

TEST(IniFile, ReadsKeysUnderTheSyntaxRules)
{
    // Rows with a NUL byte need the s suffix, since a plain literal would end at the NUL when it
    // becomes a std::string. A hex escape takes in every hex digit after it, so a letter from a to
    // f must not follow one directly; the x after \xA0 is fine.
    const LookupCase cases[] = {
        { "plain", "[A]\nK=v\n", "A", "K", "v" },
        { "names without regard to case", "[Setup]\nsqlDb=x\n", "SETUP", "SQLDB", "x" },
        { "blanks around names and values", "  [ A ]  \n \t K \t= \t v w \t\n", "A", "K", "v w" },
        { "double quotes removed, inner blanks kept", "[A]\nK=  \" v \"  \n", "A", "K", " v " },
        { "single quotes removed", "[A]\nK='v'\n", "A", "K", "v" },
        { "unlike quotes kept", "[A]\nK=\"v'\n", "A", "K", "\"v'" },
        { "a lone quote kept", "[A]\nK=\"\n", "A", "K", "\"" },
        { "only the outer pair removed", "[A]\nK=\"\"v\"\"\n", "A", "K", "\"v\"" },
        { "empty quotes are an empty value", "[A]\nK=\"\"\n", "A", "K", "" },
        { "empty value is a missing key", "[A]\nK=\n", "A", "K", "" },
        { "blank value is a missing key", "[A]\nK=   \n", "A", "K", "" },
        { "later = belong to the value", "[A]\nDEFAULT=a=b\n", "A", "DEFAULT", "a=b" },
        { "first of two equal keys", "[A]\nK=1\nk=2\n", "A", "K", "1" },
        { "first key counts even when empty", "[A]\nK=\nK=2\n", "A", "K", "" },
        { "first of two equal sections", "[A]\nK=1\n[a]\nK=2\nL=3\n", "A", "K", "1" },
        { "a repeated section is passed over whole", "[A]\nK=1\n[a]\nK=2\nL=3\n", "A", "L", "" },
        { "semicolon line is a comment", "[A]\n;K=1\nK=2\n", "A", "K", "2" },
        { "indented comment", "[A]\n   ; K=1\n", "A", "; K", "" },
        { "semicolon inside a value is kept", "[A]\nK=a;b\n", "A", "K", "a;b" },
        { "line without = is not a key", "[A]\nK\nK=2\n", "A", "K", "2" },
        { "line with an empty name is not a key", "[A]\n=x\n", "A", "", "" },
        { "header without ] is ignored, keys stay in the section", "[A]\n[B\nK=1\n", "A", "K", "1" },
        { "text after ] is ignored", "[A] trailing\nK=1\n", "A", "K", "1" },
        { "CR LF line ends", "[A]\r\nK=v\r\nL=w\r\n", "A", "L", "w" },
        { "lone CR line ends", "[A]\rK=v\rL=w", "A", "L", "w" },
        { "no line end at the end", "[A]\nK=v", "A", "K", "v" },
        { "NUL ends the line's text", "[A]\nK=ab\0cd\nL=e\n"s, "A", "K", "ab" },
        { "line after NUL is read", "[A]\nK=ab\0cd\nL=e\n"s, "A", "L", "e" },
        { "keys before any section belong to none", "K=1\n[A]\n", "A", "K", "" },
        { "code page 1255 bytes kept", "[A]\nNAME=\xF4\xF8\xE9\xE8\n", "A", "NAME", "\xF4\xF8\xE9\xE8" },
        { "byte 0xA0 is not a blank", "[A]\nK=\xA0x\xA0\n", "A", "K", "\xA0x\xA0" },
    };
    for (const LookupCase& c : cases) {
        SCOPED_TRACE(c.what);
        const IniFile ini = IniFile::parse(c.ini);
        // A missing key and an empty value both read as an empty string here, so these rows cannot
        // tell them apart; contains() and entries() do that in other tests.
        EXPECT_EQ(ini.section(c.section).value(c.key), c.expected);
    }
}

TEST(IniFile, ListsSectionNamesInFileOrderOnceEach)
{
    // Five names remain of ten lines: [setup] repeats SETUP, [] and [  ] have no name, [B is not
    // closed, and [C] stands in a comment. The blanks around Notes are trimmed.
    EXPECT_EQ(names("[SETUP]\n[PRIMARY]\n[FIELD2]\n[FIELD1]\n[setup]\n[]\n[  ]\n[B\n; [C]\n[ Notes ]\n"),
        (std::vector<std::string> { "SETUP", "PRIMARY", "FIELD2", "FIELD1", "Notes" }));
    EXPECT_TRUE(names("").empty());
    EXPECT_TRUE(names("K=1\nno sections here\n").empty());
    const IniFile ini = IniFile::parse("[Field1]\n");
    EXPECT_TRUE(ini.hasSection("FIELD1"));
    EXPECT_EQ(ini.sectionNames().front(), "Field1"); // spelled as in the file
    EXPECT_FALSE(ini.hasSection("FIELD2"));
    // Asking for an unknown section is allowed and gives an empty list, so callers need not call
    // hasSection first.
    EXPECT_TRUE(ini.section("FIELD2").entries().empty());
}

TEST(IniFile, KeepsKeyOrderAndSpelling)
{
    // Four key lines give three entries, because Excerpt2 style lines with nothing after the
    // equals sign are left out of the list. The section is asked for as "a" though the file says
    // [A].
    const KeyValueList list
        = IniFile::parse("[A]\nname=Total\nEXCEPT1=0\nExcept2=\nEXCEPT_B=x\n").section("a");
    ASSERT_EQ(list.entries().size(), 3u);
    EXPECT_EQ(list.names(), (std::vector<std::string> { "name", "EXCEPT1", "EXCEPT_B" }));
    EXPECT_EQ(list.value("NAME"), "Total");
}

TEST(IniFile, CutsValuesAt2047Characters)
{
    // The digits repeat in tens, so a cut at the wrong place shows in the last character: 2,047
    // characters end in 6, 2,048 would end in 7.
    const std::string digits = [] {
        std::string s;
        for (int i = 0; i < 3000; ++i)
            s += static_cast<char>('0' + i % 10);
        return s;
    }();
    // The rows fix the order of the steps. Blanks and quotes go first and the cut comes last:
    // 3,000 quoted digits give 2,047 digits, not a quote and 2,046. A quote without a partner
    // counts as a character. Nothing is trimmed after the cut: 2,000 digits, 100 blanks and "end"
    // keep 47 blanks at their end.
    struct Case {
        const char* what;
        std::string value;
        std::string expected;
    } cases[] = {
        { "3,000 characters", digits, digits.substr(0, 2047) },
        { "exactly 2,047", digits.substr(0, 2047), digits.substr(0, 2047) },
        { "2,048", digits.substr(0, 2048), digits.substr(0, 2047) },
        { "quoted 3,000", "\"" + digits + "\"", digits.substr(0, 2047) },
        { "quoted 2,047", "'" + digits.substr(0, 2047) + "'", digits.substr(0, 2047) },
        { "quote only in front of a long value", "\"" + digits, ("\"" + digits).substr(0, 2047) },
        { "short value, long trailing blanks", "x" + std::string(5000, ' '), "x" },
        { "quoted value, long trailing blanks", "'x y'" + std::string(5000, '\t'), "x y" },
        { "long value, blanks inside", digits.substr(0, 2000) + std::string(100, ' ') + "end",
            (digits.substr(0, 2000) + std::string(100, ' ')).substr(0, 2047) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(IniFile::parse("[A]\nK=" + c.value + "\nL=next\n").section("A").value("K"), c.expected);
        // The key after the long line must still be found, which shows that the part cut off is
        // skipped and not taken for a new line.
        EXPECT_EQ(IniFile::parse("[A]\nK=" + c.value + "\nL=next\n").section("A").value("L"), "next");
    }
}

// Names fit, each with one terminating byte, into 16,384 bytes; the first that does not
// fit and everything after it is not seen.
TEST(IniFile, SeesSectionNamesAsFarAsTheyFit)
{
    // 1,024 names of 15 bytes fill the list exactly.
    std::string ini = sectionsOfLength(1024, 15);
    // A name takes 15 bytes and its terminator, so 1,024 names use 1,024 * 16 = 16,384 bytes and
    // leave no room even for the two bytes of X.
    EXPECT_EQ(names(ini).size(), 1024u);
    ini += "[X]\nK=1\n[Y]\n";
    const IniFile full = IniFile::parse(ini);
    EXPECT_EQ(full.sectionNames().size(), 1024u);
    EXPECT_FALSE(full.hasSection("X"));
    EXPECT_FALSE(full.hasSection("Y"));

    // The limit for a single name: 16,383 bytes and the terminator just fit, one byte more does
    // not, and the list is then empty.
    EXPECT_EQ(names("[" + std::string(16383, 'N') + "]\n").size(), 1u);
    EXPECT_TRUE(names("[" + std::string(16384, 'N') + "]\n").empty());
    // A name that does not fit still starts a section: its keys do not join the one before.
    const IniFile tooLong = IniFile::parse("[A]\n[" + std::string(20000, 'N') + "]\nK=1\n");
    EXPECT_EQ(tooLong.sectionNames(), std::vector<std::string> { "A" });
    EXPECT_FALSE(tooLong.section("A").contains("K"));
    // A repeated name costs nothing.
    EXPECT_EQ(names(sectionsOfLength(1023, 15) + "[S0" + std::string(13, '_') + "]\n[Z]\n").size(), 1024u);
}

TEST(IniFile, SeesKeyNamesOfOneSectionAsFarAsTheyFit)
{
    // The same arithmetic as for section names: 1,024 keys of 15 bytes and a terminator fill the
    // 16,384 bytes of the section's list.
    std::string ini = "[A]\n";
    for (int i = 0; i < 1024; ++i) {
        std::string name = "K" + std::to_string(i);
        name.resize(15, '_');
        ini += name + "=v\n";
    }
    // Must equal the last name the loop builds: K1023 is 5 characters, and 10 underscores bring it
    // to 15.
    const std::string lastFitting = "K1023" + std::string(10, '_');
    EXPECT_EQ(IniFile::parse(ini).section("A").entries().size(), 1024u);
    const IniFile full = IniFile::parse(ini + "X=1\n[B]\nX=2\n");
    EXPECT_EQ(full.section("A").value(lastFitting), "v");
    EXPECT_FALSE(full.section("A").contains("X"));
    EXPECT_EQ(full.section("B").value("X"), "2"); // each section has its own list
    // Keys with empty values and repeated keys take their place in the list too.
    EXPECT_FALSE(IniFile::parse("[A]\n" + std::string(16382, 'E') + "=\nX=1\n").section("A").contains("X"));
    // 16,381 bytes and a terminator leave 2 bytes, just enough for X and its own terminator. With
    // 16,382, one byte is left and X is lost.
    EXPECT_EQ(IniFile::parse("[A]\n" + std::string(16381, 'E') + "=\nX=1\n").section("A").value("X"), "1");
}

// Whatever the bytes, reading ends, and what it gives keeps the promises of the format.
TEST(IniFile, SurvivesNastyInput)
{
    // A fixed seed gives the same bytes on each run, because the standard lays down the sequence
    // of mt19937. A failure can therefore be repeated.
    std::mt19937 random(1255);
    // An empty alphabet stands for the whole range of byte values; otherwise characters are picked
    // from the given ones.
    const auto junk = [&](std::size_t size, std::string_view alphabet) {
        std::string s(size, '\0');
        for (char& c : s)
            c = alphabet.empty() ? static_cast<char>(random() & 0xFF) : alphabet[random() % alphabet.size()];
        return s;
    };
    std::string allBytes;
    // The counter is an int, since an unsigned char would wrap from 255 to 0 and never end the
    // loop.
    for (int b = 0; b < 256; ++b)
        allBytes += static_cast<char>(b);
    // Far more names than the list can hold. By the fitting rule it ends after FIELD1748: 10 * 7 +
    // 90 * 8 + 900 * 9 + 749 * 10 = 16,380 bytes, and the next name needs 10 more.
    std::string manySections;
    for (int i = 0; i < 20000; ++i)
        manySections += "[FIELD" + std::to_string(i) + "]\nNAME=n" + std::to_string(i) + "\n";

    // The rows are built from top to bottom and draw on one generator, so a junk row put in or
    // resized changes the junk in the rows below it.
    const struct {
        const char* what;
        std::string bytes;
    } inputs[] = {
        { "binary junk", junk(200000, {}) },
        { "junk of INI characters", junk(200000, "[]=;\"' \t\r\nAaZz0") },
        { "NUL bytes", std::string(10000, '\0') + "[A]\0\nK=\0v\n"s },
        { "every byte value", "[A]\nK=" + allBytes + "\n[" + allBytes + "]\n" + allBytes },
        { "20,000 sections", manySections },
        { "one megabyte line", std::string(1 << 20, 'x') },
        { "one megabyte name", "[A]\n" + std::string(1 << 20, 'k') + "=v\n" },
        { "one megabyte section header", "[" + std::string(1 << 20, 's') },
        { "brackets", std::string(100000, '[') + std::string(100000, ']') },
        { "equals signs", "[A]\n" + std::string(100000, '=') },
        { "lines without =", "[A]\n" + junk(100000, "abc \n") },
    };
    for (const auto& input : inputs) {
        SCOPED_TRACE(input.what);
        const IniFile ini = IniFile::parse(input.bytes);
        // Adds up what the listed names take, with one terminating byte for each, to compare with
        // the size of the list at the end.
        std::size_t used = 0;
        std::set<std::string> seen;
        for (const std::string& name : ini.sectionNames()) {
            used += name.size() + 1;
            EXPECT_FALSE(name.empty());
            EXPECT_EQ(name, std::string(text::trimmed(name)));
            // The s suffix matters here too: with a plain literal the search set would end before
            // the NUL, and a NUL in a name would go unnoticed.
            EXPECT_EQ(name.find_first_of("\r\n\0"s), std::string::npos);
            // insert() reports false for a name already in the set. Upper case makes names that
            // differ only in ASCII case count as the same.
            EXPECT_TRUE(seen.insert(text::toUpperAscii(name)).second);
            const KeyValueList section = ini.section(name);
            for (const KeyValueList::Entry& entry : section.entries()) {
                // Keys with empty values may use up room in the list, but must not come out as
                // entries.
                EXPECT_FALSE(entry.value.empty());
                EXPECT_LE(entry.value.size(), IniFile::kMaxValueLength);
                EXPECT_EQ(entry.value.find_first_of("\r\n\0"s), std::string::npos);
            }
        }
        EXPECT_LE(used, IniFile::kNameListBytes);
    }
}

TEST(IniFile, MissingFileIsAnEmptyConfiguration)
{
    QTemporaryDir dir;
    // The names are an absent file, an absent directory, a null string and a name with a NUL
    // inside. The length 7 keeps that last one whole; without it the text would end after the a.
    for (const QString& name : { dir.path() + QStringLiteral("/nothing.ini"),
             dir.path() + QStringLiteral("/no/dir/x.ini"), QString(), QString::fromUtf8("a\0b.ini", 7) }) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_TRUE(IniFile::load(name).sectionNames().empty());
    }
}

TEST(IniFile, FindsANameWithoutDirectoryInTheWorkingDirectoryWithoutRegardToCase)
{
    QTemporaryDir dir;
    writeFile(dir.path() + QStringLiteral("/Stock.ini"), "[SETUP]\r\nSQLDB=shop\r\n");
    // The working directory belongs to the whole process, so it is remembered here for putting
    // back.
    const QString here = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    const IniFile exact = IniFile::load(QStringLiteral("Stock.ini"));
    const IniFile other = IniFile::load(QStringLiteral("STOCK.INI"));
    // Both loads use relative names and must come before this line. The checks come after it, and
    // so does the removal of the temporary directory, so later tests do not run in a directory
    // that is gone.
    QDir::setCurrent(here);
    EXPECT_EQ(exact.section("SETUP").value("SQLDB"), "shop");
    EXPECT_EQ(other.section("SETUP").value("SQLDB"), "shop");
}

TEST(IniFile, ReadsLargeFilesAcrossBlockBoundaries)
{
    QTemporaryDir dir;
    // A key line that straddles the 64 KiB blocks the file is read in.
    const std::string ini = "[A]\n" + std::string(65530, ';') + "\nKEY=\"value\"\n";
    // The header takes 4 bytes, the comment 65,530 and its line end 1, so KEY starts at offset
    // 65,535: its K is the last byte of the first block and the rest lies in the second.
    writeFile(dir.path() + QStringLiteral("/big.ini"), ini);
    EXPECT_EQ(IniFile::load(dir.path() + QStringLiteral("/big.ini")).section("A").value("KEY"), "value");
}

// An existing file that cannot be read is reported with the system's reason: loading it as
// an empty configuration would look like success.
TEST(IniFile, ExistingButUnreadableFileThrowsTheSystemsReason)
{
    QTemporaryDir dir;
    // The std::string return type copies the message. A bare pointer from what() would dangle, as
    // the exception is gone once the handler ends.
    const auto reason = [](const QString& name) -> std::string {
        try {
            IniFile::load(name);
        } catch (const std::runtime_error& error) {
            return error.what();
        }
        return "no error";
    };
    EXPECT_EQ(reason(dir.path()),
        "Cannot read configuration file " + dir.path().toStdString() + ": Is a directory");

    // Nobody writes to this pipe, so a plain blocking open for reading would wait forever. The
    // load has to refuse it by its type; mode 0600 rules out a lack of permission as the reason.
    const QString fifo = dir.path() + QStringLiteral("/pipe.ini");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_EQ(reason(fifo), "Cannot read configuration file " + fifo.toStdString() + ": Not a regular file");

    // Root may read a file whatever its permission bits say, so the load would succeed and the
    // check would fail.
    if (::geteuid() != 0) {
        const QString locked = dir.path() + QStringLiteral("/locked.ini");
        writeFile(locked, "[A]\n");
        ASSERT_TRUE(QFile::setPermissions(locked, QFileDevice::WriteOwner));
        EXPECT_EQ(
            reason(locked), "Cannot read configuration file " + locked.toStdString() + ": Permission denied");
    }
}

namespace {

// Flattens a file into lines of text, in the order of sections and entries, so that two parses can
// be compared with one EXPECT_EQ and a difference is readable.
std::vector<std::string> everything(const IniFile& file)
{
    std::vector<std::string> out;
    for (const std::string& name : file.sectionNames()) {
        out.push_back("[" + name + "]");
        const KeyValueList section = file.section(name);
        for (const KeyValueList::Entry& entry : section.entries())
            out.push_back(entry.name + "=" + entry.value);
    }
    return out;
}

} // namespace

// The outline a checker asks for changes nothing of what the reader gives.
TEST(IniFileOutline, LeavesWhatIsReadAsItWas)
{
    // Texts where keeping an outline could disturb the reading: repeated keys and sections, an
    // unclosed header, values at and over the length limit, a NUL in a line, and lone or doubled
    // CRs.
    const std::vector<std::string> inputs = {
        "[A]\nK=1\nk=2\n[a]\nK=3\n[B]\r\nX = ' q '\r\n=v\n[C\nY=2\n",
        "K=before\n[S]\nV=\"" + std::string(3000, 'x') + "\"\nW=" + std::string(2047, 'y') + "\n",
        "[S]\nA=1\0B=2\nC=3\n"s,
        "\r\r\n[S]\rA=1\n\rB=2",
    };
    for (const std::string& input : inputs) {
        std::vector<IniEntry> outline;
        EXPECT_EQ(everything(IniFile::parse(input, &outline)), everything(IniFile::parse(input)));
        // Without this check the comparison would also pass if parse ignored the outline pointer.
        EXPECT_FALSE(outline.empty());
    }
}

TEST(IniFileOutline, NamesEachLineAndWhatBecameOfIt)
{
    std::vector<IniEntry> outline;
    IniFile::parse("[A]\r\nK=1\rk=2\n\n[a]\nV=" + std::string(2100, 'v') + "\n[B]\nno equals\n", &outline);
    using Kind = IniEntry::Kind;
    using Fate = IniEntry::Fate;
    // Carries the fields to compare, with an operator== that EXPECT_EQ needs for the vectors.
    struct Seen {
        int line;
        Kind kind;
        Fate fate;
        std::string name;
        std::string section;
        bool operator==(const Seen&) const = default;
    };
    std::vector<Seen> seen;
    for (const IniEntry& e : outline)
        seen.push_back({ e.line, e.kind, e.fate, e.name, e.section });
    // V is OutsideSection because its header repeats A, yet it still names "a" as its section.
    // Headers carry an empty section. For the line without an equals sign the kind says Unread,
    // while the fate stays Read.
    EXPECT_EQ(seen,
        (std::vector<Seen> { { 1, Kind::Section, Fate::Read, "A", "" },
            { 2, Kind::Key, Fate::Read, "K", "A" }, { 3, Kind::Key, Fate::Repeated, "k", "A" },
            { 5, Kind::Section, Fate::Repeated, "a", "" }, { 6, Kind::Key, Fate::OutsideSection, "V", "a" },
            { 7, Kind::Section, Fate::Read, "B", "" }, { 8, Kind::Unread, Fate::Read, "no equals", "B" } }));
}
