#include "app/CommandLine.h"
#include "app/Workflow.h"
#include "support/RecordingUi.h"

#include <gtest/gtest.h>

namespace {

QStringList argumentList(const std::vector<const char*>& arguments)
{
    QStringList list;
    for (const char* argument : arguments)
        list << QString::fromUtf8(argument);
    return list;
}

struct OptionCase {
    std::vector<const char*> arguments;
    bool autorun;
    bool autoconnect;
    std::optional<QString> iniFileName;
    std::optional<QString> txtFileName = std::nullopt;
};

} // namespace

TEST(CommandLine, OptionsAreReadWithTheirLettersUpperCased)
{
    const OptionCase cases[] = {
        { {}, false, false, std::nullopt },
        { { "/autorun" }, true, false, std::nullopt },
        { { "/AutoConnect" }, false, true, std::nullopt },
        // Only an argument equal to the option counts.
        { { "/AUTORUNX", "/AUTORUN ", "AUTORUN", "-autorun", "/AUTO" }, false, false, std::nullopt },
        { { "/i=stock.ini" }, false, false, QStringLiteral("STOCK.INI") },
        { { "/I=examples/Stock.ini" }, false, false, QStringLiteral("EXAMPLES/STOCK.INI") },
        // Only a-z change: other letters keep their case.
        { { "/i=\xc3\xa9t\xc3\xa9.ini" }, false, false, QStringLiteral("\u00e9T\u00e9.INI") },
        { { "/I=" }, false, false, std::nullopt },
        { { "/I=first.ini", "/I=", "/i=second.ini" }, false, false, QStringLiteral("SECOND.INI") },
        { { "/I=a b.ini" }, false, false, QStringLiteral("A B.INI") },
        { { "/AUTOCONNECT", "/I=x.ini", "/AUTORUN", "--batch", "stray" }, true, true,
            QStringLiteral("X.INI") },
        // The report keeps the name as written: it is the operator's file of tonight, not a
        // name from the configuration's world.
        { { "/t=In/Night.txt" }, false, false, std::nullopt, QStringLiteral("In/Night.txt") },
        { { "/T=a.txt", "/T=", "/t=b.txt", "/I=c.ini" }, false, false, QStringLiteral("C.INI"),
            QStringLiteral("b.txt") },
        { { "/T", "/TXT=x", "/T =x" }, false, false, std::nullopt, std::nullopt },
    };
    for (const OptionCase& c : cases) {
        const QStringList arguments = argumentList(c.arguments);
        SCOPED_TRACE(arguments.join(QStringLiteral(" | ")).toStdString());
        const CommandLineOptions options = parseCommandLine(arguments);
        EXPECT_EQ(options.autorun, c.autorun);
        EXPECT_EQ(options.autoconnect, c.autoconnect);
        EXPECT_EQ(options.iniFileName, c.iniFileName);
        EXPECT_EQ(options.txtFileName, c.txtFileName);
    }
}

TEST(CommandLine, AFileNameAloneOnlySetsTheField)
{
    RecordingUi ui;
    Workflow workflow(ui);
    ui.fields[Field::IniFileName] = QStringLiteral("typed.ini");
    workflow.FormShow({ QStringLiteral("/i=report.ini") });
    EXPECT_EQ(ui.fields[Field::IniFileName], QStringLiteral("REPORT.INI"));
    EXPECT_EQ(ui.log, std::vector<std::string> { "PLINTH LOG:" });
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_EQ(workflow.state(), WorkflowState::NothingLoaded);

    // Each activation writes the field again, over what was typed since.
    ui.fields[Field::IniFileName] = QStringLiteral("typed.ini");
    workflow.FormShow({ QStringLiteral("/i=report.ini") });
    EXPECT_EQ(ui.fields[Field::IniFileName], QStringLiteral("REPORT.INI"));
}

TEST(CommandLine, WithoutOptionsAnActivationDoesNothing)
{
    RecordingUi ui;
    Workflow workflow(ui);
    workflow.FormShow({ QStringLiteral("/I="), QStringLiteral("whatever") });
    EXPECT_EQ(ui.fields[Field::IniFileName], QStringLiteral("QUORVANE.INI"));
    EXPECT_EQ(ui.log.size(), 1u);
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_TRUE(ui.errors.empty());
    EXPECT_EQ(ui.exitRequests, 0);
}
