/*
 * Drives a Workflow against a RecordingUi, which stores messages, log entries, fields and exit
 * requests, then reads both objects back. The gate tests force a state, call one step and look at
 * what was shown and whether anything moved; the reset and exit tests do the same for Button3Click
 * and Button5Click. Tests that need a workflow build a fresh pair, with the ui declared first so
 * that it outlives the workflow that calls it.
 */
#include "app/Workflow.h"
#include "support/RecordingUi.h"

#include <gtest/gtest.h>

namespace {

// One row of the gate table. The state is a plain number that is cast to WorkflowState later, so
// the rows depend on the numeric values of the enumerators. The step is a member pointer, which
// limits the table to steps that take no arguments and return bool; that result is not looked at.
struct GateCase {
    int state;
    bool (Workflow::*step)();
    const char* refusal; // null: the gate lets the step through
};

} // namespace

// Every state against every step's gate: a refusal shows its own text and changes nothing.
TEST(WorkflowGates, EachStateAgainstEachStep)
{
    const GateCase cases[] = {
        { 0, &Workflow::ReadINIFile, nullptr },
        { 1, &Workflow::ReadINIFile, "Already Read INI File" },
        { 2, &Workflow::ReadINIFile, "Already Read INI File" },
        { 3, &Workflow::ReadINIFile, "Already Read INI File" },
        { 4, &Workflow::ReadINIFile, "Already Read INI File" },
        { 0, &Workflow::Button1Click, "First load .INI file" },
        { 1, &Workflow::Button1Click, nullptr },
        { 4, &Workflow::Button1Click, nullptr },
        { 0, &Workflow::ConnectClick, "Could not connected to server" },
        { 1, &Workflow::ConnectClick, nullptr },
        { 3, &Workflow::ConnectClick, nullptr },
        { 4, &Workflow::ConnectClick, "Could not connected to server" },
        { 0, &Workflow::UpdateSQLTable, "First Connect to Server" },
        { 1, &Workflow::UpdateSQLTable, "First Connect to Server" },
        { 2, &Workflow::UpdateSQLTable, "First Connect to Server" },
        { 3, &Workflow::UpdateSQLTable, "First Connect to Server" },
    };
    for (const GateCase& c : cases) {
        SCOPED_TRACE(
            testing::Message() << "state " << c.state << ", refusal " << (c.refusal ? c.refusal : "none"));
        RecordingUi ui;
        Workflow workflow(ui);
        workflow.setState(static_cast<WorkflowState>(c.state));
        // A marker cell in column 1, row 1: after a refusal it must still hold this text.
        workflow.model().grid.setCell(1, 1, "kept");
        (workflow.*c.step)();
        if (c.refusal) {
            // ASSERT ends the test on a wrong count, because the next line indexes messages[0].
            ASSERT_EQ(ui.messages.size(), 1u);
            EXPECT_EQ(ui.messages[0], c.refusal);
            EXPECT_EQ(workflow.state(), static_cast<WorkflowState>(c.state));
            EXPECT_EQ(workflow.model().grid.cell(1, 1), "kept");
            EXPECT_EQ(ui.log.size(), 1u);
            EXPECT_FALSE(ui.logVisible);
        } else {
            // A step that gets past its gate can still show messages of its own, so their number
            // is left open here and one text is ruled out.
            for (const std::string& message : ui.messages)
                EXPECT_NE(message, "Already Read INI File");
        }
    }
}

TEST(WorkflowGates, ErrorTextGetsAFullStopOnlyWhenMissing)
{
    EXPECT_EQ(Workflow::errorBoxText("File not found"), "File not found.");
    EXPECT_EQ(Workflow::errorBoxText("Done."), "Done.");
    // Empty text has no last character to look at, and still comes out as a lone full stop.
    EXPECT_EQ(Workflow::errorBoxText(""), ".");
}

TEST(WorkflowReset, EmptiesTheGridAndKeepsEverythingElse)
{
    for (int state = 0; state <= 4; ++state) {
        SCOPED_TRACE(state);
        RecordingUi ui;
        Workflow workflow(ui);
        // This reference is taken before the reset and read after it, so the workflow has to keep
        // the same RecordModel object alive.
        RecordModel& model = workflow.model();
        model.grid.setColumnCount(4);
        model.grid.setRowCount(6);
        model.grid.attachDefinition(0, KeyValueList::fromLines({ "NAME=Item" }));
        model.grid.setCell(0, 0, "Item");
        // Column 3, row 4 fits the 4 by 6 grid but not the two rows left after the reset, while
        // cell (0, 0) remains inside and has to be blanked.
        model.grid.setCell(3, 4, "value");
        model.settings = KeyValueList::fromLines({ "DO=INSERTONLY" });
        // The numbers from here on all differ (0, 1, 4, 2, 3, 5), so a reset that mixed up two of
        // these members would show.
        model.primaryColumn = 0;
        model.headerColumn = 1;
        model.currentRow = 4;
        model.excludeFirst = 2;
        model.excludeLast = 3;
        model.firstRowToUpload = 5;
        model.incrementalUpload = true;
        workflow.pendingSerialLine() = "AB\r\n";
        workflow.serialLines().add('C');
        ui.fields[Field::TxtFile] = QStringLiteral("report.txt");
        workflow.setState(static_cast<WorkflowState>(state));

        workflow.Button3Click();

        EXPECT_EQ(workflow.state(), WorkflowState::NothingLoaded);
        EXPECT_EQ(model.grid.columnCount(), 9);
        EXPECT_EQ(model.grid.rowCount(), 2);
        for (int c = 0; c < 9; ++c) {
            EXPECT_EQ(model.grid.definition(c), nullptr);
            EXPECT_EQ(model.grid.cell(c, 0), "");
            EXPECT_EQ(model.grid.cell(c, 1), "");
        }
        ASSERT_TRUE(model.settings.has_value());
        EXPECT_EQ(model.settings->value("DO"), "INSERTONLY");
        EXPECT_EQ(model.primaryColumn, 0);
        EXPECT_EQ(model.headerColumn, 1);
        EXPECT_EQ(model.currentRow, 4);
        EXPECT_EQ(model.excludeFirst, 2);
        EXPECT_EQ(model.excludeLast, 3);
        EXPECT_EQ(model.firstRowToUpload, 5);
        EXPECT_TRUE(model.incrementalUpload);
        EXPECT_EQ(workflow.pendingSerialLine(), "AB\r\n");
        EXPECT_EQ(workflow.serialLineBuffer(), "C");
        EXPECT_EQ(ui.fields[Field::TxtFile], QStringLiteral("report.txt"));
        EXPECT_EQ(ui.log.size(), 1u);
        EXPECT_TRUE(ui.messages.empty());
    }
}

TEST(WorkflowExit, AsksTheFrontEndToCloseTheMainWindow)
{
    RecordingUi ui;
    Workflow workflow(ui);
    workflow.Button5Click();
    EXPECT_EQ(ui.exitRequests, 1);
}
