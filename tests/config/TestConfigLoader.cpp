/*
 * Checks what Workflow::ReadINIFile makes of an INI file: grid columns and titles, the definitions
 * attached to them, the settings list, front-end fields, date and time formats, serial port and
 * poll flag. Each test builds one or more Program objects, which own their workflow, recording
 * front end and temporary directory, so cases share no state. Text given in a test is written to a
 * file first and then takes the same way as a fixture: the path goes into the IniFileName field
 * and ReadINIFile picks it up there. After a successful load the same Program takes another file
 * once Button3Click has reset it; after a refused load it needs no reset.
 */
#include "app/Workflow.h"
#include "support/RecordingUi.h"
#include "text/Cp1255.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

QString fixture(const char* name)
{
    // PLINTH_TEST_DATA has to be a string literal, because it is joined to the next literal at
    // compile time.
    return QStringLiteral(PLINTH_TEST_DATA "/config/") + QString::fromLatin1(name);
}

// One program run: a workflow with a recording front end, and a place for INI files.
struct Program {
    RecordingUi ui;
    // Members are built in the order they are declared and destroyed in reverse, so ui exists
    // before workflow takes it and is still there when workflow goes.
    Workflow workflow { ui };
    QTemporaryDir dir;

    RecordModel& model() { return workflow.model(); }
    RecordGrid& grid() { return workflow.model().grid; }

    bool loadFile(const QString& path)
    {
        // A true result does not prove that this file was read: ReadINIFile also returns true when
        // it declines because a configuration is loaded already. Tests that care look at the
        // state, the titles or the messages too.
        ui.fields[Field::IniFileName] = path;
        return workflow.ReadINIFile();
    }
    bool loadText(const std::string& ini)
    {
        // The name is the same for every call, so a second text in one Program replaces the first;
        // Truncate keeps no tail of a longer one.
        const QString path = dir.path() + QStringLiteral("/test.ini");
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        // The size is passed explicitly because some inputs hold NUL bytes, at which a plain C
        // string would end.
        file.write(ini.data(), static_cast<qint64>(ini.size()));
        // Closing flushes the text to disk before the loader opens the file by its path.
        file.close();
        return loadFile(path);
    }

    std::vector<std::string> titles()
    {
        // Row 0 of the grid holds the titles; records start at row 1.
        std::vector<std::string> out;
        for (int c = 0; c < grid().columnCount(); ++c)
            out.emplace_back(grid().cell(c, 0));
        return out;
    }
    // Which columns carry a definition, by the definition's NAME or "-" for none.
    std::vector<std::string> definitionNames()
    {
        std::vector<std::string> out;
        for (int c = 0; c < grid().columnCount(); ++c) {
            const ColumnDefinition* definition = grid().definition(c);
            // The pointer is null for a column that no section filled, so it is tested before the
            // lookup.
            out.push_back(definition ? definition->value("NAME") : "-");
        }
        return out;
    }
};

using Strings = std::vector<std::string>;

} // namespace

// The grid gets one column less than the file has sections, but at least one. PRIMARY goes first,
// HEADER next, then the FIELD and COMMAND sections in file order, wherever SETUP stands. A section
// that is none of these still counts: SETUP, NOTES, PRIMARY and FIELD1 make 4 - 1 = 3 columns, of
// which two are filled and the last stays blank. PRIMARY, HEADER and SETUP are known in any case,
// while the FIELD and COMMAND prefixes must be in capitals.
TEST(ConfigLoader, PlacesColumnsBySectionOrder)
{
    const struct {
        const char* what;
        std::string ini;
        Strings titles;
        // Expected column index, or -1 when the file has no such section.
        int primary;
        int header;
    } cases[] = {
        { "SETUP first", "[SETUP]\n[PRIMARY]\n[HEADER]\n[FIELD1]\n[COMMAND1]\n[FIELD2]\n",
            { "PRIMARY", "HEADER", "FIELD1", "COMMAND1", "FIELD2" }, 0, 1 },
        { "SETUP in the middle", "[FIELD1]\n[COMMAND1]\n[SETUP]\n[HEADER]\n[FIELD2]\n[PRIMARY]\n",
            { "PRIMARY", "HEADER", "FIELD1", "COMMAND1", "FIELD2" }, 0, 1 },
        { "no HEADER", "[SETUP]\n[PRIMARY]\n[COMMAND_A]\n[FIELD_B]\n", { "PRIMARY", "COMMAND_A", "FIELD_B" },
            0, -1 },
        { "no PRIMARY", "[SETUP]\n[HEADER]\n[FIELD1]\n", { "HEADER", "FIELD1" }, -1, 0 },
        { "lower-case prefixes leave blank columns",
            "[setup]\n[Primary]\n[header]\n[Field1]\n[command2]\n[FIELD3]\n",
            { "PRIMARY", "HEADER", "FIELD3", "", "" }, 0, 1 },
        { "a further non-column section leaves a blank column", "[SETUP]\n[NOTES]\n[PRIMARY]\n[FIELD1]\n",
            { "PRIMARY", "FIELD1", "" }, 0, -1 },
        { "prefix alone", "[SETUP]\n[FIELD]\n[COMMAND]\n", { "FIELD", "COMMAND" }, -1, -1 },
        { "a single column section fits the one column", "[FIELD1]\n", { "FIELD1" }, -1, -1 },
        { "a single SETUP section", "[SETUP]\n", { "" }, -1, -1 },
        { "no sections", "K=1\n", { "" }, -1, -1 },
        { "empty file", "", { "" }, -1, -1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Program run;
        ASSERT_TRUE(run.loadText(c.ini));
        EXPECT_TRUE(run.ui.messages.empty());
        EXPECT_TRUE(run.ui.errors.empty());
        EXPECT_EQ(run.workflow.state(), WorkflowState::ConfigurationLoaded);
        EXPECT_EQ(run.titles(), c.titles);
        EXPECT_EQ(run.model().primaryColumn, c.primary);
        EXPECT_EQ(run.model().headerColumn, c.header);
        EXPECT_EQ(run.model().currentRow, 1);
        // A title and a definition come together: a blank column must have neither, so code that
        // walks the columns has to expect a null definition.
        for (int col = 0; col < run.grid().columnCount(); ++col)
            EXPECT_EQ(run.grid().definition(col) != nullptr, !c.titles[col].empty()) << "column " << col;
    }
}

// Each definition is recognised by its own NAME, so a list attached to the neighbouring column,
// say by an index that counts SETUP as a column, would show up as a shifted name. The second load
// expects the same result from a file with SETUP in another place.
TEST(ConfigLoader, AttachesEachSectionsOwnListAndSettings)
{
    Program run;
    ASSERT_TRUE(run.loadFile(fixture("order.ini")));
    EXPECT_EQ(run.titles(), (Strings { "Order", "Customer", "Line", "Notes", "Amount" }));
    EXPECT_EQ(run.definitionNames(), (Strings { "Order", "Customer", "Line", "Notes", "Amount" }));
    ASSERT_TRUE(run.model().settings);
    EXPECT_EQ(run.model().settings->value("SQLDB"), "orders");

    Program last;
    ASSERT_TRUE(last.loadFile(fixture("order-setup-last.ini")));
    EXPECT_EQ(last.titles(), run.titles());
    EXPECT_EQ(last.definitionNames(), run.definitionNames());
    EXPECT_EQ(last.model().settings->value("SQLDB"), "orders");
}

TEST(ConfigLoader, LoadsTheStockExample)
{
    Program run;
    // Filled in beforehand to show that a user name from the file replaces what the operator
    // typed.
    run.ui.fields[Field::Username] = QStringLiteral("typed by hand");
    ASSERT_TRUE(run.loadFile(fixture("stock.ini")));
    EXPECT_EQ(run.workflow.state(), WorkflowState::ConfigurationLoaded);
    EXPECT_EQ(run.titles(), (Strings { "Item", "Description", "Loaded" }));
    EXPECT_EQ(run.grid().definition(0)->value("TABLE"), "stock");
    // The key is asked for in lower case on purpose: lookups in a definition ignore case.
    EXPECT_EQ(run.grid().definition(1)->value("fieldtype"), "HebString");
    EXPECT_EQ(run.grid().definition(2)->value("DEFAULT"), "%TODAY%");
    EXPECT_EQ(run.grid().columnWidth(1), 29 * 8);
    EXPECT_EQ(run.ui.fields[Field::TxtFile], QStringLiteral("C:\\REPORTS\\STOCK.TXT"));
    EXPECT_EQ(run.ui.fields[Field::DbName], QStringLiteral("shop"));
    EXPECT_EQ(run.ui.fields[Field::Hostname], QStringLiteral("db.example.net"));
    EXPECT_EQ(run.ui.fields[Field::Username], QStringLiteral("loader"));
    EXPECT_EQ(run.ui.fields[Field::Password], QStringLiteral("secret"));
    EXPECT_EQ(run.workflow.dateTime().shortDateFormat, "dd/mm/yy");
    // A port number above 0 read from MODE is also what switches the poll on, as the next check
    // shows.
    EXPECT_EQ(run.workflow.serialPort().comNumber(), 2);
    EXPECT_TRUE(run.workflow.isPollEnabled());
    EXPECT_EQ(run.model().settings->value("DO"), "UPDATE&INSERT");
    // A load that succeeds leaves nothing in the log but this heading.
    EXPECT_EQ(run.ui.log, Strings { "PLINTH LOG:" });
}

// The title is NAME once its outer blanks are removed, and quotes protect blanks that belong to
// it. A missing or empty NAME falls back to the section: PRIMARY and HEADER come out in capitals
// however they were written, while FIELD and COMMAND names keep their spelling, as in COMMANDx.
TEST(ConfigLoader, TitlesFallBackToTheSectionName)
{
    const struct {
        const char* what;
        std::string ini;
        Strings titles;
    } cases[] = {
        { "no NAME", "[SETUP]\n[primary]\n[Header]\n[FIELD7]\n[COMMANDx]\n",
            { "PRIMARY", "HEADER", "FIELD7", "COMMANDx" } },
        { "empty NAME", "[SETUP]\n[PRIMARY]\nNAME=\n[FIELD7]\nNAME=  \n", { "PRIMARY", "FIELD7" } },
        { "key in another case", "[SETUP]\n[FIELD1]\nname=Total\n", { "Total" } },
        { "quoted NAME keeps its blanks", "[SETUP]\n[FIELD1]\nNAME=\" Total \"\n", { " Total " } },
        { "first NAME wins", "[SETUP]\n[FIELD1]\nNAME=One\nNAME=Two\n", { "One" } },
        { "section name as written, blanks removed", "[SETUP]\n[ FIELD_price ]\n", { "FIELD_price" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Program run;
        ASSERT_TRUE(run.loadText(c.ini));
        EXPECT_EQ(run.titles(), c.titles);
    }
}

// A field column is 8 wide for each character of the longest of three things: its NAME, ENDCHAR
// minus STARTCHAR, and the shown form of a Date (10) or Time (8). Description with 8 to 37 gives
// 37 - 8 = 29 against 11 letters, so 29 * 8 = 232. The span counts when both positions are
// numbers, a negative one gives 0, and a result too large for int stops at 2147483647.
TEST(ConfigLoader, SetsFieldColumnWidthsOnly)
{
    const struct {
        const char* what;
        std::string keys;
        int width;
    } cases[] = {
        { "span wins", "NAME=Description\nSTARTCHAR=8\nENDCHAR=37\n", 29 * 8 },
        { "name wins", "NAME=Quantity on hand\nSTARTCHAR=1\nENDCHAR=5\n", 16 * 8 },
        { "positions not numbers", "NAME=Quantity\nSTARTCHAR=x\nENDCHAR=37\n", 8 * 8 },
        { "one position missing", "NAME=Qty\nENDCHAR=37\n", 3 * 8 },
        { "no NAME: the fallback title does not count", "STARTCHAR=1\nENDCHAR=3\n", 2 * 8 },
        { "neither", "FIELDTYPE=String\n", 0 },
        { "end before start", "STARTCHAR=9\nENDCHAR=1\n", 0 },
        { "hexadecimal positions", "STARTCHAR=$10\nENDCHAR=0x20\n", 16 * 8 },
        { "extreme positions do not overflow", "STARTCHAR=-2147483648\nENDCHAR=2147483647\n", 2147483647 },
        // The grid shows a Date as yyyy-mm-dd and a Time as hh:mm:ss, whatever the report held.
        { "a dd/mm/yy date shows as yyyy-mm-dd", "NAME=Counted\nSTARTCHAR=35\nENDCHAR=42\nFIELDTYPE=Date\n",
            10 * 8 },
        { "a date from a tag", "NAME=On\nFIELDTYPE=Date\nIDENTIFY=ON=\n", 10 * 8 },
        { "a wider date field keeps its span", "STARTCHAR=1\nENDCHAR=13\nFIELDTYPE=Date\n", 12 * 8 },
        { "a longer title still wins", "NAME=Date of the count\nFIELDTYPE=Date\n", 17 * 8 },
        { "an hh:mm time shows as hh:mm:ss", "STARTCHAR=1\nENDCHAR=5\nFIELDTYPE=Time\n", 8 * 8 },
        { "a type in another case is taken unchanged", "STARTCHAR=1\nENDCHAR=5\nFIELDTYPE=date\n", 4 * 8 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Program run;
        // FIELD1 stands last so that the keys of the case are appended to it, and it lands in
        // column 2 behind PRIMARY and COMMAND1. Those two carry a span of 59, which would give 472
        // if they were sized like a field.
        ASSERT_TRUE(run.loadText("[SETUP]\n[PRIMARY]\nNAME=Some long primary title\nSTARTCHAR=1\nENDCHAR=60\n"
                                 "[COMMAND1]\nSTARTCHAR=1\nENDCHAR=60\n[FIELD1]\n"
            + c.keys));
        EXPECT_EQ(run.grid().columnWidth(2), c.width);
        // Primary and command columns keep the grid's widths.
        EXPECT_EQ(run.grid().columnWidth(0), 64);
        EXPECT_EQ(run.grid().columnWidth(1), 82);
    }
}

// Section and key names match in any case, and blanks around key and value are dropped. Quotes are
// taken off but keep a blank inside them, which is how a blank can be a time separator. Of a
// longer separator the first character counts, so \".-\" gives a dot.
TEST(ConfigLoader, AppliesSetupKeysToFieldsAndDateTimeSettings)
{
    Program run;
    run.ui.fields[Field::TxtFile] = QStringLiteral("old.txt");
    run.ui.fields[Field::DbName] = QStringLiteral("olddb");
    // Set to something other than 50, so that the last check proves the load itself puts the
    // window to 50, though no key in the text asks for it.
    run.workflow.dateTime().twoDigitYearWindow = 30;
    ASSERT_TRUE(run.loadText("[setup]\ntxtfile = /data/report.txt \nDateFormat=yyyy-mm-dd\nTIMEFORMAT=hh.nn\n"
                             "DATESEPARATOR=.-\nTIMESEPARATOR=\" \"\nSQLPW='pass word'\nSQLDB=\n"));
    EXPECT_EQ(run.ui.fields[Field::TxtFile], QStringLiteral("/data/report.txt"));
    EXPECT_EQ(run.ui.fields[Field::DbName], QStringLiteral("olddb")); // empty value: missing
    EXPECT_EQ(run.ui.fields[Field::Password], QStringLiteral("pass word"));
    // Looked up with count because reading through the index operator would create the entry.
    // Without a host in the file, the field is not touched at all.
    EXPECT_EQ(run.ui.fields.count(Field::Hostname), 0u);
    const DateTimeSettings& dt = run.workflow.dateTime();
    EXPECT_EQ(dt.shortDateFormat, "yyyy-mm-dd");
    EXPECT_EQ(dt.shortTimeFormat, "hh.nn");
    EXPECT_EQ(dt.dateSeparator, '.');
    EXPECT_EQ(dt.timeSeparator, ' ');
    EXPECT_EQ(dt.twoDigitYearWindow, 50);
}

TEST(ConfigLoader, SetupWithoutKnownKeysStillMakesASettingsListAndChangesNothing)
{
    Program run;
    // A copy taken before the load, so the checks compare with the earlier values and do not
    // depend on what the defaults are.
    const DateTimeSettings before = run.workflow.dateTime();
    run.ui.fields[Field::TxtFile] = QStringLiteral("kept.txt");
    ASSERT_TRUE(run.loadText("[SETUP]\nCOLOUR=blue\n[PRIMARY]\n"));
    ASSERT_TRUE(run.model().settings);
    // Keys the loader has no use for stay in the list, where other code can still ask for them.
    EXPECT_EQ(run.model().settings->value("COLOUR"), "blue");
    EXPECT_EQ(run.ui.fields[Field::TxtFile], QStringLiteral("kept.txt"));
    EXPECT_EQ(run.workflow.dateTime().shortDateFormat, before.shortDateFormat);
    EXPECT_EQ(run.workflow.dateTime().dateSeparator, before.dateSeparator);
    EXPECT_EQ(run.workflow.serialPort().comNumber(), 0);
    EXPECT_FALSE(run.workflow.isPollEnabled());
}

// MODE must start with COM in capitals and a readable port number, or all of it is ignored. The
// rest is applied from left to right and stops at the first number that cannot be read:
// \"COM1,9600,x,N,1\" sets port and speed and leaves data bits, parity and stop bits alone. Parity
// is one letter in either case; an unknown one is skipped without stopping, so \"COM2,9600,8,Q,1\"
// keeps odd parity but still sets 1 stop bit. Port 0 takes its parameters but starts no poll.
TEST(ConfigLoader, ReadsMode)
{
    const struct {
        const char* mode;
        int com, baud, dataBits;
        Parity parity;
        int stopBits;
        bool poll;
    } cases[] = {
        // Before each load the port is COM0, 19200 baud, 7 bits, odd parity, 2 stop bits.
        { "COM2,9600,8,N,2", 2, 9600, 8, Parity::None, 2, true },
        { "COM2,9600,8,Q,1", 2, 9600, 8, Parity::Odd, 1, true },
        { "COM2,9600,8,e,1", 2, 9600, 8, Parity::Even, 1, true },
        { "COM2,9600,8,m,1", 2, 9600, 8, Parity::Mark, 1, true },
        { "COM2,9600,8,NONE,1", 2, 9600, 8, Parity::Odd, 1, true },
        { "COM2,9600,8,,1", 2, 9600, 8, Parity::Odd, 1, true },
        { "COM3,fast", 3, 19200, 7, Parity::Odd, 2, true },
        { "COM1", 1, 19200, 7, Parity::Odd, 2, true },
        { "COM1,9600,x,N,1", 1, 9600, 7, Parity::Odd, 2, true },
        { "COM1,9600,8,N", 1, 9600, 8, Parity::None, 2, true },
        { "COM1,9600,8,N,1 ", 1, 9600, 8, Parity::None, 1, true }, // the trailing blank is trimmed
        { "COM 4,9600", 4, 9600, 7, Parity::Odd, 2, true }, // leading blanks are allowed
        { "COM4 ,9600", 0, 19200, 7, Parity::Odd, 2, false }, // trailing blanks are not
        { "COM$10,0x2580", 16, 9600, 7, Parity::Odd, 2, true },
        { "COM0,9600,8,N,1", 0, 9600, 8, Parity::None, 1, false },
        { "COM,9600", 0, 19200, 7, Parity::Odd, 2, false },
        { "COMx", 0, 19200, 7, Parity::Odd, 2, false },
        { "com2,9600,8,N,1", 0, 19200, 7, Parity::Odd, 2, false }, // not "COM": ignored
        { "2,9600,8,N,1", 0, 19200, 7, Parity::Odd, 2, false },
        { "TTY2,9600", 0, 19200, 7, Parity::Odd, 2, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        Program run;
        SerialPort& port = run.workflow.serialPort();
        // These values differ from most of those in the cases, so a parameter that MODE left alone
        // can be told from one it set. The load does not put the port back to defaults first.
        port.setDataBits(7);
        port.setParity(Parity::Odd);
        port.setStopBits(2);
        // The s suffix makes the literal a std::string; two plain character pointers could not be
        // joined with a plus sign.
        ASSERT_TRUE(run.loadText("[SETUP]\nMODE="s + c.mode + "\n"));
        EXPECT_EQ(port.comNumber(), c.com);
        EXPECT_EQ(port.baud(), c.baud);
        EXPECT_EQ(port.dataBits(), c.dataBits);
        EXPECT_EQ(port.parity(), c.parity);
        EXPECT_EQ(port.stopBits(), c.stopBits);
        EXPECT_EQ(run.workflow.isPollEnabled(), c.poll);
        EXPECT_EQ(run.workflow.state(), WorkflowState::ConfigurationLoaded);
    }
}

TEST(ConfigLoader, PollIsNeverSwitchedOffAndNeedsMode)
{
    Program run;
    ASSERT_TRUE(run.loadText("[SETUP]\nMODE=COM2\n"));
    EXPECT_TRUE(run.workflow.isPollEnabled());
    // Needed for the second load to be accepted; the reset leaves the poll on, and so does the
    // COM0 that follows.
    run.workflow.Button3Click();
    ASSERT_TRUE(run.loadText("[SETUP]\nMODE=COM0\n"));
    EXPECT_EQ(run.workflow.serialPort().comNumber(), 0);
    EXPECT_TRUE(run.workflow.isPollEnabled());

    // A port number from elsewhere does not start the poll without MODE.
    Program other;
    other.workflow.serialPort().setComNumber(3);
    ASSERT_TRUE(other.loadText("[SETUP]\nSQLDB=x\n"));
    EXPECT_FALSE(other.workflow.isPollEnabled());
}

// The text is cut at the first \"..\" and the left number is read first; if it fails, both ends
// stay -1. An unreadable right end leaves the left one set, so \"2..x\" and \"2..4..6\" give 2 and
// -1, while a range that runs backwards, such as \"4..2\", is dropped whole. Blanks may stand
// before a number but not after it. Since negative numbers are accepted, -1 can also be a value
// that was read, as in \"-3..-1\".
TEST(ConfigLoader, ReadsExclude)
{
    const struct {
        const char* exclude;
        int first, last;
    } cases[] = {
        { "2..4", 2, 4 },
        { "4..2", -1, -1 },
        { "x..4", -1, -1 },
        { "2..x", 2, -1 },
        { "3", -1, -1 },
        { "5..3", -1, -1 },
        { "3..3", 3, 3 },
        { "2.. 4", 2, 4 },
        { "2 ..4", -1, -1 },
        { "-3..-1", -3, -1 },
        { "2..-1", -1, -1 },
        { "..4", -1, -1 },
        { "2..", 2, -1 },
        { "2..4..6", 2, -1 },
        { "$A..0x10", 10, 16 },
        { "2.4", -1, -1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.exclude);
        Program run;
        ASSERT_TRUE(run.loadText("[SETUP]\nEXCLUDE="s + c.exclude + "\n"));
        EXPECT_EQ(run.model().excludeFirst, c.first);
        EXPECT_EQ(run.model().excludeLast, c.last);
    }
}

TEST(ConfigLoader, ResetsTheModelScalarsOnEveryLoad)
{
    Program run;
    ASSERT_TRUE(run.loadText("[SETUP]\nEXCLUDE=2..4\n[PRIMARY]\n[HEADER]\n"));
    EXPECT_EQ(run.model().excludeLast, 4);
    // None of these three values is what a load leaves behind, so each check after the second load
    // can fail if its reset is missing.
    run.model().firstRowToUpload = 7;
    run.model().incrementalUpload = true;
    run.model().currentRow = 5;
    run.workflow.Button3Click();
    // NOTES makes room here: three sections give two columns, enough for both fields without a
    // SETUP section.
    ASSERT_TRUE(run.loadText("[FIELD1]\n[FIELD2]\n[NOTES]\n"));
    EXPECT_FALSE(run.model().settings); // no SETUP: the earlier list is gone
    EXPECT_EQ(run.model().excludeFirst, -1);
    EXPECT_EQ(run.model().excludeLast, -1);
    EXPECT_EQ(run.model().firstRowToUpload, 1);
    EXPECT_FALSE(run.model().incrementalUpload);
    EXPECT_EQ(run.model().currentRow, 1);
    EXPECT_EQ(run.model().primaryColumn, -1);
    EXPECT_EQ(run.model().headerColumn, -1);
    EXPECT_EQ(run.titles(), (Strings { "FIELD1", "FIELD2" }));
}

TEST(ConfigLoader, MissingFileLoadsWithoutSectionsOrMessage)
{
    Program run;
    // A list left from earlier, to show that it is dropped even when there is no file to take its
    // place.
    run.model().settings = KeyValueList::fromLines({ "DO=INSERTONLY" });
    // A missing file counts as an empty one: the load succeeds and leaves one blank column. A
    // wrong path therefore shows in the titles and not in the result.
    ASSERT_TRUE(run.loadFile(run.dir.path() + QStringLiteral("/no-such.ini")));
    EXPECT_EQ(run.workflow.state(), WorkflowState::ConfigurationLoaded);
    EXPECT_EQ(run.grid().columnCount(), 1);
    EXPECT_EQ(run.titles(), Strings { "" });
    EXPECT_EQ(run.grid().definition(0), nullptr);
    EXPECT_FALSE(run.model().settings);
    EXPECT_TRUE(run.ui.messages.empty());
    EXPECT_TRUE(run.ui.errors.empty());
}

TEST(ConfigLoader, UnreadableConfigurationShowsTheReasonAndStaysInState0)
{
    Program run;
    // The path names a directory, so it exists but cannot be read as a file. That is an error,
    // unlike a path that does not exist.
    EXPECT_FALSE(run.loadFile(run.dir.path()));
    ASSERT_EQ(run.ui.errors.size(), 1u);
    // The end of the message is the reason in the system's own words, so this text depends on the
    // platform and its language.
    EXPECT_EQ(run.ui.errors[0],
        "Cannot read configuration file " + run.dir.path().toStdString() + ": Is a directory.");
    EXPECT_EQ(run.workflow.state(), WorkflowState::NothingLoaded);
}

TEST(ConfigLoader, FileOfColumnSectionsOnlyIsRefusedAndARetryStartsClean)
{
    Program run;
    // With nothing but column sections, the grid is one column short and the last section has no
    // place to go. A file with a single section is the exception, as the grid has at least one
    // column.
    EXPECT_FALSE(run.loadFile(fixture("all-columns.ini")));
    ASSERT_EQ(run.ui.errors.size(), 1u);
    EXPECT_EQ(run.ui.errors[0], "Grid index out of range.");
    EXPECT_EQ(run.workflow.state(), WorkflowState::NothingLoaded);
    // What was set up before the refusal stays: PRIMARY in the one column.
    EXPECT_EQ(run.titles(), Strings { "Item" });
    EXPECT_NE(run.grid().definition(0), nullptr);

    // The operator adds a SETUP section and loads again without RESET.
    ASSERT_TRUE(run.loadText("[FIELD1]\nNAME=Description\n[SETUP]\n[NOTES]\n"));
    // The retry is accepted because the refusal left the state at NothingLoaded.
    EXPECT_EQ(run.workflow.state(), WorkflowState::ConfigurationLoaded);
    EXPECT_EQ(run.titles(), (Strings { "Description", "" }));
    EXPECT_EQ(run.grid().cell(0, 1), "");
    // The dash shows that no definition from the refused file is left behind in the blank column,
    // and the next check that its PRIMARY is forgotten.
    EXPECT_EQ(run.definitionNames(), (Strings { "Description", "-" }));
    EXPECT_EQ(run.model().primaryColumn, -1);
}

// Once something is loaded, another load must change nothing: a record in the grid, the settings
// and the port all have to survive, and the operator gets a message. The state is set directly, so
// the steps that normally lead to it are not run.
TEST(ConfigLoader, RefusedInStates1To4AndAcceptedAfterReset)
{
    for (int state = 1; state <= 4; ++state) {
        SCOPED_TRACE(state);
        Program run;
        ASSERT_TRUE(run.loadFile(fixture("order.ini")));
        run.workflow.setState(static_cast<WorkflowState>(state));
        run.grid().setRowCount(3);
        run.grid().setCell(0, 1, "record");
        run.model().currentRow = 1;
        // A different file from the one loaded, so that reading it by mistake would change the
        // titles, the database name and the port.
        run.ui.fields[Field::IniFileName] = fixture("stock.ini");
        EXPECT_TRUE(run.workflow.ReadINIFile());
        EXPECT_EQ(run.ui.messages, Strings { "Already Read INI File" });
        EXPECT_EQ(run.workflow.state(), static_cast<WorkflowState>(state));
        EXPECT_EQ(run.titles(), (Strings { "Order", "Customer", "Line", "Notes", "Amount" }));
        EXPECT_EQ(run.grid().cell(0, 1), "record");
        EXPECT_EQ(run.model().settings->value("SQLDB"), "orders");
        EXPECT_EQ(run.workflow.serialPort().comNumber(), 0);

        run.workflow.Button3Click();
        // The path is not set again: the reset keeps the IniFileName field, and stock.ini is read
        // from there.
        ASSERT_TRUE(run.workflow.ReadINIFile());
        EXPECT_EQ(run.workflow.state(), WorkflowState::ConfigurationLoaded);
        EXPECT_EQ(run.titles(), (Strings { "Item", "Description", "Loaded" }));
        // Still the one message from the declined load; the accepted one added none.
        EXPECT_EQ(run.ui.messages.size(), 1u);
    }
}

TEST(ConfigLoader, KeepsHebrewTitlesAsCodePage1255Bytes)
{
    Program run;
    ASSERT_TRUE(run.loadFile(fixture("hebrew.ini")));
    // Cells hold code page 1255 bytes, one for each Hebrew letter, and have to be decoded for
    // display: byte 0xF4 becomes U+05E4.
    EXPECT_EQ(run.grid().cell(0, 0), "\xF4\xF8\xE9\xE8");
    EXPECT_EQ(run.grid().cell(1, 0), "\xFA\xE9\xE0\xE5\xF8");
    EXPECT_EQ(cp1255::decode(run.grid().cell(0, 0)), QStringLiteral(u"\u05e4\u05e8\u05d9\u05d8"));
    EXPECT_EQ(cp1255::decode(run.grid().cell(1, 0)), QStringLiteral(u"\u05ea\u05d9\u05d0\u05d5\u05e8"));
    // Front-end fields, unlike cells, hold Unicode text, so the loader has already decoded this
    // value.
    EXPECT_EQ(run.ui.fields[Field::DbName], QStringLiteral(u"\u05de\u05dc\u05d0\u05d9"));
    // Five letters, one byte each: the title sets the width.
    EXPECT_EQ(run.grid().columnWidth(1), 5 * 8);
}

TEST(ConfigLoader, FindsTheFileWithoutRegardToCaseAndNeverWritesIt)
{
    Program run;
    const QString path = run.dir.path() + QStringLiteral("/Shop.Ini");
    ASSERT_TRUE(QFile::copy(fixture("stock.ini"), path));
    const QFileInfo before(path);
    const QDateTime modified = before.lastModified();
    QFile original(path);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    // Content and time of change are noted before the load, to compare with the file afterwards.
    const QByteArray bytes = original.readAll();
    original.close();

    const QString here = QDir::currentPath();
    // The bare name below is looked up in the current directory, which belongs to the whole
    // process and so has to be put back for the other tests.
    ASSERT_TRUE(QDir::setCurrent(run.dir.path()));
    // The result is kept and checked after the directory is restored, because a failing ASSERT
    // returns at once and would skip that step.
    const bool done = run.loadFile(QStringLiteral("SHOP.INI"));
    QDir::setCurrent(here);
    ASSERT_TRUE(done);
    EXPECT_EQ(run.titles(), (Strings { "Item", "Description", "Loaded" }));

    QFile after(path);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), bytes);
    EXPECT_EQ(QFileInfo(path).lastModified(), modified);
    // A single entry, in its first spelling, shows that no second file was created under the name
    // in capitals.
    EXPECT_EQ(QDir(run.dir.path()).entryList(QDir::Files), QStringList { QStringLiteral("Shop.Ini") });
}

// Any bytes load without a crash or a hang; the grid and the model stay consistent.
TEST(ConfigLoader, SurvivesNastyFiles)
{
    std::string manySections;
    // Every third section is not a column: of 20000 sections 6667 are X and 13333 are FIELD, so
    // the grid has 19999 columns with blank ones at the end.
    for (int i = 0; i < 20000; ++i)
        manySections
            += (i % 3 ? "[FIELD" : "[X") + std::to_string(i) + "]\nNAME=n\nSTARTCHAR=1\nENDCHAR=99999\n";
    std::string junk(100000, '\0');
    // A fixed seed gives the same bytes in each run, so a failure can be repeated. Unsigned
    // arithmetic wraps by definition, and the shift takes the higher bits because the low ones of
    // such a generator repeat quickly.
    unsigned seed = 1255;
    for (char& c : junk)
        c = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 16);
    // Besides plain noise and NUL bytes these hold numbers far beyond int, an empty and an
    // unclosed quoted separator, a title of 3000 characters, a section without its closing bracket
    // and a long run of opening ones.
    const std::string inputs[] = {
        junk,
        std::string(5000, '\0'),
        "[SETUP]\nMODE=COM" + std::string(3000, '9') + "\nEXCLUDE=" + std::string(3000, '1') + "..2\n",
        "[SETUP]\nDATESEPARATOR=\"\"\nTIMESEPARATOR='\n[FIELD1]\nNAME=" + std::string(3000, 'n') + "\n",
        manySections,
        "[SETUP]\n[PRIMARY\nNAME=x\n[FIELD1]\nno equals sign\n",
        "[SETUP]\n" + std::string(100000, '['),
    };
    for (const std::string& ini : inputs) {
        SCOPED_TRACE(ini.substr(0, 40));
        Program run;
        // The result is left unchecked because both outcomes are allowed: a load, or a refusal
        // with the one error named below.
        run.loadText(ini);
        EXPECT_TRUE(run.workflow.state() == WorkflowState::ConfigurationLoaded
            || run.ui.errors == Strings { "Grid index out of range." });
        RecordGrid& grid = run.grid();
        for (int c = 0; c < grid.columnCount(); ++c) {
            // Titles are limited to 2047 bytes, so the one of 3000 characters has to come out
            // shorter.
            EXPECT_LE(grid.cell(c, 0).size(), 2047u);
            // A width that ran past the range of int would typically show up here as a negative
            // number.
            EXPECT_GE(grid.columnWidth(c), 0);
        }
    }
}
