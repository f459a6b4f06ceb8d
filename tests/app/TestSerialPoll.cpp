#include "app/Workflow.h"
#include "support/PseudoTerminal.h"
#include "support/RecordingUi.h"
#include "support/SteadyClocks.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtGlobal>
#include <gtest/gtest.h>
#include <memory>

namespace {

// The poll after RESET: state 0, so each complete line is logged and refused by step 2 with
// one box, and stays pending. What the loop does with the characters shows in the log lines,
// the boxes and the pending line, without a configuration or a server.
class SerialPollTest : public testing::Test {
protected:
    static void SetUpTestSuite() { ensureCoreApplication(); }

    void SetUp() override
    {
        ASSERT_TRUE(pty.isValid());
        qputenv("PLINTH_COM1", pty.slaveName().toLocal8Bit());
        workflow.serialPort().setComNumber(1);
        workflow.enablePoll();
        workflow.setSteadyClock(frozenSteadyClock());
    }
    void TearDown() override { qunsetenv("PLINTH_COM1"); }

    std::vector<std::string> comLines() const
    {
        std::vector<std::string> lines;
        for (const std::string& line : ui.log)
            if (line.rfind("COM ATTN: ", 0) == 0)
                lines.push_back(line);
        return lines;
    }
    bool tickUntilLines(size_t count)
    {
        return tickUntil([this] { workflow.Timer1Timer(); }, [&] { return comLines().size() >= count; });
    }

    PseudoTerminal pty;
    RecordingUi ui;
    Workflow workflow { ui };
};

struct LineCase {
    const char* name;
    std::string bytes;
    std::vector<std::string> logLines;
    std::string pending;
    std::string leftInBuffer;
};

} // namespace

TEST_F(SerialPollTest, OnlyAPairOfLineEndCharactersEndsALine)
{
    const LineCase cases[] = {
        { "CR LF", "AB\r\n", { "COM ATTN: AB" }, "AB\r\n", "" },
        { "LF CR", "AB\n\r", { "COM ATTN: AB" }, "AB\n\r", "" },
        { "CR CR LF", "AB\r\r\n", { "COM ATTN: AB\r" }, "AB\r\r\n", "" },
        { "line end alone", "\r\n", { "COM ATTN: " }, "\r\n", "" },
        { "lone CR and LF inside", "A\rB\nC\r\n", { "COM ATTN: A\rB\nC" }, "A\rB\nC\r\n", "" },
        { "LF CR, then LF begins the next line", "A\n\r\n", { "COM ATTN: A" }, "A\n\r", "\n" },
        { "Hebrew bytes", "\xf9\xec\xe5\xed\r\n", { "COM ATTN: \xf9\xec\xe5\xed" }, "\xf9\xec\xe5\xed\r\n",
            "" },
        { "no line end yet", "AB\r", {}, "", "AB\r" },
        // Two lines in one tick: each is read on its own; the second replaces the first,
        // which step 2 refused and left pending.
        { "two lines", "L1\r\nL2\r\n", { "COM ATTN: L1", "COM ATTN: L2" }, "L2\r\n", "" },
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.name);
        PseudoTerminal device;
        ASSERT_TRUE(device.isValid());
        qputenv("PLINTH_COM1", device.slaveName().toLocal8Bit());
        RecordingUi caseUi;
        Workflow poll(caseUi);
        poll.serialPort().setComNumber(1);
        poll.enablePoll();
        poll.setSteadyClock(frozenSteadyClock());
        poll.Timer1Timer(); // opens the port
        ASSERT_TRUE(device.send(QByteArray::fromStdString(c.bytes)));
        tickUntil([&] { poll.Timer1Timer(); },
            [&] {
                return caseUi.log.size() == c.logLines.size() + 1
                    && poll.serialLineBuffer() == c.leftInBuffer;
            });

        std::vector<std::string> expectedLog { "PLINTH LOG:" };
        expectedLog.insert(expectedLog.end(), c.logLines.begin(), c.logLines.end());
        EXPECT_EQ(caseUi.log, expectedLog);
        EXPECT_EQ(poll.pendingSerialLine(), c.pending);
        EXPECT_EQ(poll.serialLineBuffer(), c.leftInBuffer);
        EXPECT_EQ(caseUi.messages, std::vector<std::string>(c.logLines.size(), "First load .INI file"));
        EXPECT_TRUE(caseUi.errors.empty());
    }
}

TEST_F(SerialPollTest, ALineSplitAcrossTicksIsKeptInTheBuffer)
{
    workflow.Timer1Timer();
    ASSERT_TRUE(pty.send("AB\r"));
    ASSERT_TRUE(tickUntil(
        [this] { workflow.Timer1Timer(); }, [this] { return workflow.serialLineBuffer() == "AB\r"; }));
    EXPECT_TRUE(comLines().empty());
    ASSERT_TRUE(pty.send("\nC"));
    ASSERT_TRUE(tickUntilLines(1));
    tickUntil([this] { workflow.Timer1Timer(); }, [this] { return workflow.serialLineBuffer() == "C"; });
    EXPECT_EQ(comLines(), std::vector<std::string> { "COM ATTN: AB" });
    EXPECT_EQ(workflow.pendingSerialLine(), "AB\r\n");
    EXPECT_EQ(workflow.serialLineBuffer(), "C");
}

TEST_F(SerialPollTest, NothingIsTakenWhileThePollIsOff)
{
    RecordingUi idleUi;
    Workflow idle(idleUi);
    idle.serialPort().setComNumber(1);
    ASSERT_TRUE(pty.send("AB\r\n"));
    idle.Timer1Timer();
    EXPECT_FALSE(idle.serialPort().isOpen());
    EXPECT_EQ(idle.serialLineBuffer(), "");
    EXPECT_EQ(idleUi.log.size(), 1u);
}

// A box opened inside a tick runs an event loop that delivers further ticks; they must not
// take the next line while the first one is still being handled.
TEST_F(SerialPollTest, NoTickStartsInsideARunningTick)
{
    std::vector<size_t> comLinesAtBox;
    ui.onMessage = [&](const std::string&) {
        workflow.Timer1Timer();
        comLinesAtBox.push_back(comLines().size());
    };
    workflow.Timer1Timer();
    ASSERT_TRUE(pty.send("L1\r\nL2\r\n"));
    ASSERT_TRUE(tickUntilLines(2));
    EXPECT_EQ(comLinesAtBox, (std::vector<size_t> { 1, 2 }));
    EXPECT_EQ(workflow.pendingSerialLine(), "L2\r\n");
}

TEST_F(SerialPollTest, APortThatCannotBeOpenedIsReportedOnceUntilItWorks)
{
    qputenv("PLINTH_COM1", "/nonexistent/ttyPLINTH");
    int boxesDuringBox = -1;
    int nested = 0;
    ui.onError = [&](const std::string&) {
        // Ticks keep coming while the error box is open (bounded, should they nest).
        if (++nested < 3)
            workflow.Timer1Timer();
        boxesDuringBox = static_cast<int>(ui.errors.size());
    };
    for (int tick = 0; tick < 5; ++tick)
        workflow.Timer1Timer();
    ASSERT_EQ(ui.errors.size(), 1u);
    EXPECT_EQ(boxesDuringBox, 1);
    const std::string& text = ui.errors[0];
    EXPECT_NE(text.find("COM1 (/nonexistent/ttyPLINTH)"), std::string::npos) << text;
    EXPECT_EQ(text.back(), '.');

    // The device appears: the port opens and lines flow.
    qputenv("PLINTH_COM1", pty.slaveName().toLocal8Bit());
    ASSERT_TRUE(pty.send("X\r\n"));
    ASSERT_TRUE(tickUntilLines(1));
    EXPECT_EQ(ui.errors.size(), 1u);

    // It goes away again: reported once more, then quiet.
    qputenv("PLINTH_COM1", "/nonexistent/ttyPLINTH");
    pty.closeAll();
    tickUntil([this] { workflow.Timer1Timer(); }, [this] { return ui.errors.size() > 1; });
    for (int tick = 0; tick < 5; ++tick)
        workflow.Timer1Timer();
    EXPECT_EQ(ui.errors.size(), 2u);
}

// Activations arrive through the event loop of a box inside a poll tick or a step; the
// procedure must wait for a later one.
TEST_F(SerialPollTest, AnActivationDuringATickStartsNoProcedure)
{
    int activations = 0;
    ui.onMessage = [&](const std::string&) {
        if (++activations == 1)
            workflow.FormShow({ QStringLiteral("/AUTORUN"), QStringLiteral("/I=other.ini") });
    };
    workflow.Timer1Timer();
    ASSERT_TRUE(pty.send("AB\r\n"));
    ASSERT_TRUE(tickUntilLines(1));
    EXPECT_EQ(ui.log, (std::vector<std::string> { "PLINTH LOG:", "COM ATTN: AB" }));
    EXPECT_EQ(ui.fieldText(Field::IniFileName), QStringLiteral("QUORVANE.INI"));
    EXPECT_EQ(ui.exitRequests, 0);
}

// One tick works for a bounded time, so that a stop signal is seen soon however fast lines
// arrive; the line in hand is finished and nothing waiting is lost.
TEST_F(SerialPollTest, ATickEndsOnceItsTimeIsUpAndTheNextGoesOn)
{
    workflow.Timer1Timer(); // opens the port
    ASSERT_TRUE(pty.send("L1\r\nL2\r\nL3\r\nL4"));
    workflow.setSteadyClock(leapingSteadyClock());
    std::vector<size_t> linesAfterTick;
    for (int tick = 0; tick < 4; ++tick) {
        workflow.Timer1Timer();
        linesAfterTick.push_back(comLines().size());
    }
    EXPECT_EQ(linesAfterTick, (std::vector<size_t> { 1, 2, 3, 3 }));
    EXPECT_EQ(workflow.serialLineBuffer(), "L4");
    EXPECT_EQ(workflow.pendingSerialLine(), "L3\r\n");

    // A long stretch without a line end is bounded too, and read on by the next tick.
    const QByteArray noLineEnd(3000, 'x'); // within what the terminal holds for its reader
    ASSERT_TRUE(pty.send(noLineEnd));
    workflow.Timer1Timer();
    const size_t afterOneTick = workflow.serialLineBuffer().size();
    EXPECT_GT(afterOneTick, size_t(2));
    EXPECT_LT(afterOneTick, size_t(2) + noLineEnd.size());
    ASSERT_TRUE(tickUntil([this] { workflow.Timer1Timer(); },
        [&] { return workflow.serialLineBuffer().size() == size_t(2) + noLineEnd.size(); }));
}

// The line end is not data: a line gives the same record from the port as from a file, for
// fields that run to the end of the line and for tagged values.
TEST(SerialLineRecords, ALineReadsTheSameFromThePortAsFromAFile)
{
    ensureCoreApplication();
    const std::vector<std::string> lines {
        "S0000001 42     Y",
        "S0000002 7",
        "S0000003 -3     N  Q=12 T=abc",
        "S0000004 5      y  B=Y T=xy Q=4",
        "S0000005 text that runs to the end",
        "S0000006",
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile report(dir.filePath(QStringLiteral("report.txt")));
    ASSERT_TRUE(report.open(QIODevice::WriteOnly));
    for (const std::string& line : lines)
        report.write(QByteArray::fromStdString(line + "\r\n"));
    report.close();
    QFile ini(dir.filePath(QStringLiteral("lines.ini")));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[SETUP]\r\nMODE=COM1\r\nTXTFILE=" + QFile::encodeName(report.fileName())
        + "\r\n"
          "[PRIMARY]\r\nSTARTCHAR=1\r\nENDCHAR=8\r\nFIELDTYPE=String\r\n"
          "[FIELDQTY]\r\nSTARTCHAR=10\r\nENDCHAR=16\r\nFIELDTYPE=Integer\r\n"
          "[FIELDFLAG]\r\nSTARTCHAR=17\r\nENDCHAR=30\r\nFIELDTYPE=Boolean\r\n"
          "[FIELDTEXT]\r\nSTARTCHAR=10\r\nENDCHAR=60\r\nFIELDTYPE=String\r\n"
          "[COMMANDS]\r\nSTARTCHAR=20\r\nENDCHAR=60\r\nFIELDTYPE=Command\r\n"
          "[FIELDT]\r\nIDENTIFY=T=\r\nFIELDTYPE=String\r\n"
          "[FIELDQ]\r\nIDENTIFY=Q=\r\nFIELDTYPE=Integer\r\n"
          "[FIELDB]\r\nIDENTIFY=B=\r\nFIELDTYPE=Boolean\r\n");
    ini.close();

    const auto cells = [](const Workflow& workflow) {
        const RecordGrid& grid = workflow.model().grid;
        std::vector<std::vector<std::string>> rows;
        for (int row = 1; row < grid.rowCount(); ++row) {
            rows.emplace_back();
            for (int column = 0; column < grid.columnCount(); ++column)
                rows.back().emplace_back(grid.cell(column, row));
        }
        return rows;
    };

    RecordingUi fileUi;
    fileUi.fields[Field::IniFileName] = ini.fileName();
    Workflow fromFile(fileUi);
    ASSERT_TRUE(fromFile.ReadINIFile());
    ASSERT_TRUE(fromFile.Button1Click());
    const auto expected = cells(fromFile);
    ASSERT_EQ(expected.size(), lines.size() + 1);
    EXPECT_EQ(expected[0][1], "42");
    EXPECT_EQ(expected[0][2], "Y");
    EXPECT_EQ(expected[1][1], "7");

    // Both line ends a device may send.
    for (const char* lineEnd : { "\r\n", "\n\r" }) {
        SCOPED_TRACE(lineEnd[0] == '\r' ? "CR LF" : "LF CR");
        PseudoTerminal device;
        ASSERT_TRUE(device.isValid());
        qputenv("PLINTH_COM1", device.slaveName().toLocal8Bit());
        RecordingUi portUi;
        portUi.fields[Field::IniFileName] = ini.fileName();
        Workflow fromPort(portUi);
        ASSERT_TRUE(fromPort.ReadINIFile());
        fromPort.Timer1Timer(); // opens the port
        for (const std::string& line : lines)
            ASSERT_TRUE(device.send(QByteArray::fromStdString(line + lineEnd)));
        ASSERT_TRUE(tickUntil([&] { fromPort.Timer1Timer(); },
            [&] { return fromPort.model().grid.rowCount() == static_cast<int>(lines.size()) + 2; }));
        EXPECT_EQ(cells(fromPort), expected);
        EXPECT_TRUE(portUi.errors.empty());
        qunsetenv("PLINTH_COM1");
    }
}
