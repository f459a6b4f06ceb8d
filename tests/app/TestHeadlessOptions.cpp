#include "app/HeadlessRun.h"
#include "support/PseudoTerminal.h"

#include <gtest/gtest.h>

namespace {

QStringList args(std::initializer_list<const char*> list)
{
    QStringList out;
    for (const char* a : list)
        out << QString::fromUtf8(a);
    return out;
}

class HeadlessOptions : public testing::Test {
protected:
    static void SetUpTestSuite() { ensureCoreApplication(); }
};

} // namespace

TEST_F(HeadlessOptions, TheWindowsStartUnlessTheRunNeedsNone)
{
    // With a display, only --batch, --preview, --help and --version keep the windows away;
    // the rest is for the main window's activation, which ignores what it does not know.
    EXPECT_FALSE(runHeadless({}).status);
    EXPECT_FALSE(runHeadless(args({ "/AUTORUN", "/I=x.ini" })).status);
    EXPECT_FALSE(runHeadless(args({ "/autoconnect" })).status);
    EXPECT_FALSE(runHeadless(args({ "/I=x.ini", "/bogus" })).status);
}

TEST_F(HeadlessOptions, HelpAndVersionPrintAndSucceed)
{
    const HeadlessRun help = runHeadless(args({ "/AUTORUN", "--help" }));
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(contains(help.out, "Usage: plinth")) << help.out;
    EXPECT_TRUE(contains(help.out, "--batch")) << help.out;
    EXPECT_TRUE(help.err.empty());

    const HeadlessRun version = runHeadless(args({ "--version" }));
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "plinth " PLINTH_VERSION "\n");
}

TEST_F(HeadlessOptions, UnusableOptionsEndWithStatusTwoAndSayWhy)
{
    struct Case {
        QStringList arguments;
        bool display;
        const char* reason;
    };
    const Case cases[] = {
        { args({ "--batch" }), true, "--batch needs /AUTORUN or /AUTOCONNECT" },
        { args({ "--batch", "/I=x.ini" }), true, "--batch needs /AUTORUN or /AUTOCONNECT" },
        { args({ "--batch", "--preview", "/AUTORUN" }), true,
            "--batch and --preview cannot be used together" },
        { args({ "--preview", "/AUTOCONNECT" }), true, "--preview runs no procedure" },
        { args({ "--check", "--sql" }), true,
            "--check, --sql, --layout, --suggest, --batch and --preview cannot be used together" },
        { args({ "--layout", "--preview" }), true,
            "--check, --sql, --layout, --suggest, --batch and --preview cannot be used together" },
        { args({ "--sql", "--json" }), true, "--json and --connect go with --check" },
        { args({ "--connect", "/I=x.ini" }), true, "--json and --connect go with --check" },
        { args({ "--check", "/AUTORUN" }), true, "--check, --sql, --layout and --suggest run no procedure" },
        { args({ "--suggest", "--report=r.txt", "/AUTORUN" }), true,
            "--check, --sql, --layout and --suggest run no procedure" },
        { args({ "--suggest", "--check", "--report=r.txt" }), true,
            "--check, --sql, --layout, --suggest, --batch and --preview cannot be used together" },
        { args({ "--suggest", "--json", "--report=r.txt" }), true, "--json and --connect go with --check" },
        { args({ "--suggest" }), true,
            "--suggest needs the report to propose from: --suggest --report=FILE" },
        { args({ "--batch", "/AUTORUN", "--frobnicate" }), true, "unknown option --frobnicate" },
        // Without a display the procedure options alone choose the run without windows.
        { args({ "/AUTORUN", "--frobnicate" }), false, "unknown option --frobnicate" },
        // An unknown option is an error in every mode, the windows' included.
        { args({ "--frobnicate" }), true, "unknown option --frobnicate" },
        { args({ "--preview", "--frobnicate" }), true, "unknown option --frobnicate" },
        // The front ends' own options with values they cannot use.
        { args({ "--batch", "/AUTORUN", "--output=loud" }), true, "--output takes log, failures or summary" },
        { args({ "--log-window-lines=5" }), true, "--log-window-lines takes a number of at least 100" },
        { args({ "--log-window-lines=many" }), true, "--log-window-lines takes a number of at least 100" },
        { args({ "--batch", "/AUTORUN", "--log-file=" }), true, "--log-file needs a file name" },
        { args({ "--log-limit=10K" }), true,
            "--log-limit takes a size of at least 1M (a number, then K, M or G)" },
        { args({ "--batch", "/AUTORUN", "--log-limit=much" }), true,
            "--log-limit takes a size of at least 1M (a number, then K, M or G)" },
        { args({ "--batch", "/AUTORUN", "--log-file=/nonexistent-dir/run.log" }), true,
            "Cannot open the log file /nonexistent-dir/run.log: No such file or directory" },
        // The service serves its metrics; a run writes them into a file.
        { args({ "--batch", "/AUTOCONNECT", "--metrics=metrics.example.org:9464" }), true,
            "--metrics takes PORT, ADDRESS:PORT or [IPv6 ADDRESS]:PORT, the address written as numbers" },
        { args({ "--batch", "/AUTORUN", "--metrics=9464" }), true,
            "--metrics serves the serial service: it goes with --batch /AUTOCONNECT" },
        { args({ "--batch", "/AUTOCONNECT", "/AUTORUN", "--metrics=9464" }), true,
            "--metrics serves the serial service: it goes with --batch /AUTOCONNECT" },
        { args({ "/AUTOCONNECT", "--metrics=9464" }), true,
            "--metrics serves the serial service: it goes with --batch /AUTOCONNECT" },
        { args({ "--batch", "/AUTOCONNECT", "--metrics-file=run.prom" }), true,
            "--metrics-file is written by a run: it goes with --batch /AUTORUN" },
        { args({ "--preview", "--metrics-file=run.prom" }), true,
            "--metrics-file is written by a run: it goes with --batch /AUTORUN" },
        { args({ "--batch", "/AUTORUN", "--metrics-file=" }), true, "--metrics-file needs a file name" },
        // The windows without a display say so instead of letting the toolkit abort.
        { {}, false,
            "no display to open the windows on: use --batch or --preview, or set DISPLAY; the windows come "
            "with the package plinth-desktop" },
        { args({ "/I=x.ini" }), false, "no display to open the windows on" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(QStringLiteral(" ")).toStdString());
        const HeadlessRun run = runHeadless(c.arguments, c.display);
        EXPECT_EQ(run.status, 2);
        EXPECT_TRUE(contains(run.err, std::string("Plinth: ") + c.reason)) << run.err;
        EXPECT_TRUE(run.out.empty()) << run.out;
    }
}

// The address a unit's NAME.env gives is checked as the option is, before the service connects.
TEST_F(HeadlessOptions, AnAddressFromTheEnvironmentThatIsNoneEndsWithStatusTwo)
{
    qputenv("PLINTH_METRICS", "9464:127.0.0.1");
    const HeadlessRun run = runHeadless(args({ "--batch", "/AUTOCONNECT", "/I=/nonexistent/x.ini" }));
    qunsetenv("PLINTH_METRICS");
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err,
        "Plinth: PLINTH_METRICS takes PORT, ADDRESS:PORT or [IPv6 ADDRESS]:PORT, the address written as "
        "numbers\n");
    EXPECT_TRUE(run.out.empty()) << run.out;
}
