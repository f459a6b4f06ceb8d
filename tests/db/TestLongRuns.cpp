// What the person sees of a long step and can do about it: progress, a stop between records,
// the outcome with the failures, for the table update (step 4) and the read of a report (step 2).
#include "DbTestSupport.h"
#include "support/SteadyClocks.h"

#include <QFile>
#include <QTemporaryDir>
#include <new>

namespace {

using dbtest::DbTest;
using dbtest::Harness;

// A report of `records` lines B0001, B0002 ..., each with a quantity of 7.
QString writeReport(const QTemporaryDir& dir, int records)
{
    QFile report(dir.filePath(QStringLiteral("report.txt")));
    EXPECT_TRUE(report.open(QIODevice::WriteOnly));
    for (int i = 1; i <= records; ++i)
        report.write(QByteArray("B") + QByteArray::number(i).rightJustified(4, '0') + "     7\r\n");
    return report.fileName();
}

class LongRuns : public DbTest {
protected:
    void SetUp() override
    {
        DbTest::SetUp();
        if (!IsSkipped())
            admin->exec(dbtest::kStockTable);
    }

    // `records` records A1, A2 ... with quantities 1, 2 ..., connected and ready for step 4.
    void prepare(Harness& h, int records, const std::string& doValue = "INSERTONLY")
    {
        h.configure(dbtest::stockColumns(), { "DO=" + doValue });
        for (int i = 1; i <= records; ++i) {
            const std::string key = "A" + std::to_string(i);
            const std::string qty = std::to_string(i);
            h.addRecord({ key, qty, "" });
        }
        h.connect();
    }

    // Asks to stop once this many INSERT lines have been logged.
    static void stopAfterInserts(Harness& h, int inserts)
    {
        h.ui.onLog = [&h, inserts, seen = 0](const std::string& line) mutable {
            if (line.starts_with("INSERTING: ") && ++seen == inserts)
                h.ui.stop = true;
        };
    }
};

// A stop ends the run after the record in hand: the records before it are in the table, the
// rest are not, and the summary says where it stopped.
TEST_F(LongRuns, AStoppedTableUpdateEndsAfterTheRecordInHand)
{
    Harness h(database());
    prepare(h, 10);
    stopAfterInserts(h, 4);
    EXPECT_FALSE(h.workflow.UpdateSQLTable());
    EXPECT_EQ(admin->scalar("SELECT GROUP_CONCAT(code ORDER BY qty) FROM stock"), "A1,A2,A3,A4");
    ASSERT_EQ(h.ui.outcomes.size(), 1u);
    const RunOutcome& outcome = h.ui.outcomes[0];
    EXPECT_TRUE(outcome.stopped);
    EXPECT_TRUE(
        outcome.summary.starts_with("SUMMARY: 4 records: 4 written (0 updated, 4 inserted), 0 not written"))
        << outcome.summary;
    EXPECT_TRUE(outcome.summary.ends_with("; stopped after record 4 of 10")) << outcome.summary;
    EXPECT_EQ(h.ui.log.back(), outcome.summary);
    EXPECT_TRUE(h.ui.errors.empty());
    EXPECT_TRUE(h.ui.messages.empty());
    EXPECT_TRUE(h.workflow.wasStopped());
    // Nothing else changes: the grid keeps every record, the state stays.
    EXPECT_EQ(h.model().grid.rowCount(), 12);
    EXPECT_EQ(h.workflow.state(), WorkflowState::DatabaseSelected);
    EXPECT_EQ(h.ui.runs, (std::vector<std::string> { "start update", "end update" }));

    // The next run starts again from the first record.
    h.ui.stop = false;
    h.ui.onLog = nullptr;
    admin->exec("DELETE FROM stock");
    EXPECT_TRUE(h.workflow.UpdateSQLTable());
    EXPECT_EQ(admin->scalar("SELECT COUNT(*) FROM stock"), "10");
    EXPECT_FALSE(h.ui.outcomes.back().stopped);
}

// A stop asked for before the first record (a stop signal during step 3 of the automatic
// procedure) writes nothing.
TEST_F(LongRuns, AStopBeforeTheFirstRecordWritesNothing)
{
    Harness h(database());
    prepare(h, 3);
    h.ui.stop = true;
    EXPECT_FALSE(h.workflow.UpdateSQLTable());
    EXPECT_EQ(admin->scalar("SELECT COUNT(*) FROM stock"), "0");
    EXPECT_TRUE(h.ui.summaries.back().ends_with("; stopped after record 0 of 3")) << h.ui.summaries.back();
}

// Progress goes out paced by the clock, counting up to the run's records with its failures.
TEST_F(LongRuns, ProgressCountsRecordsAndFailures)
{
    admin->exec("INSERT INTO stock VALUES ('A2', 0, 'there already')");
    Harness h(database());
    prepare(h, 5);
    h.workflow.setSteadyClock(leapingSteadyClock());
    EXPECT_TRUE(h.workflow.UpdateSQLTable());
    ASSERT_EQ(h.ui.progress.size(), 5u);
    for (size_t i = 0; i < 5; ++i) {
        const RunProgress& p = h.ui.progress[i];
        EXPECT_EQ(p.kind, RunProgress::Kind::Update);
        EXPECT_EQ(p.done, static_cast<int>(i) + 1);
        EXPECT_EQ(p.total, 5);
        EXPECT_DOUBLE_EQ(p.fraction, (i + 1) / 5.0);
        EXPECT_EQ(p.failed, i >= 1 ? 1 : 0);
        EXPECT_GT(p.seconds, 0);
    }
    // With a clock that never moves, nothing is due.
    h.ui.progress.clear();
    h.workflow.setSteadyClock(frozenSteadyClock());
    h.workflow.UpdateSQLTable();
    EXPECT_TRUE(h.ui.progress.empty());
}

// The outcome lists the failures with the server's error; the log marks the run's start with
// its date and time.
TEST_F(LongRuns, TheOutcomeListsTheFailuresWithTheServersError)
{
    admin->exec("INSERT INTO stock VALUES ('A2', 0, 'there already'), ('A3', 0, 'there already')");
    Harness h(database());
    prepare(h, 4);
    h.workflow.setClock([] { return QDateTime(QDate(2026, 12, 15), QTime(10, 42, 3)); });
    const size_t before = h.ui.log.size();
    EXPECT_TRUE(h.workflow.UpdateSQLTable());
    EXPECT_EQ(h.ui.log[before], "UPDATE STARTED: 2026-12-15 10:42:03");
    ASSERT_EQ(h.ui.outcomes.size(), 1u);
    const RunOutcome& outcome = h.ui.outcomes[0];
    EXPECT_EQ(outcome.notWritten, 2);
    EXPECT_FALSE(outcome.stopped);
    EXPECT_FALSE(outcome.serviceUpload);
    EXPECT_EQ(outcome.failures,
        (std::vector<std::string> { "Record 2 (A2): ERROR 1062: Duplicate entry 'A2' for key 'PRIMARY'",
            "Record 3 (A3): ERROR 1062: Duplicate entry 'A3' for key 'PRIMARY'" }));
}

// A stopped read must not leave half a report to be written by mistake: the grid is empty and
// the workflow is back at state 1, from state 2 and from state 4 alike (whose connection closes).
TEST_F(LongRuns, AStoppedReadLeavesAnEmptyGridAndStateOne)
{
    QTemporaryDir dir;
    const QString report = writeReport(dir, 500);

    for (const WorkflowState from : { WorkflowState::TextRead, WorkflowState::DatabaseSelected }) {
        Harness h(database());
        h.configure({ { "TABLE=stock", "FIELDNAME=code", "FIELDTYPE=String", "STARTCHAR=1", "ENDCHAR=5" },
                        { "FIELDNAME=qty", "FIELDTYPE=Integer", "INSERT=Y", "STARTCHAR=7", "ENDCHAR=11" } },
            { "DO=INSERTONLY" });
        h.ui.fields[Field::TxtFile] = report;
        h.workflow.setSteadyClock(leapingSteadyClock());
        if (from == WorkflowState::DatabaseSelected)
            h.connect();
        else
            h.workflow.setState(from);
        // Stop at the third progress report.
        h.ui.onKeepPainted = [&h, calls = 0]() mutable {
            if (++calls == 3)
                h.ui.stop = true;
        };
        EXPECT_FALSE(h.workflow.Button1Click());
        EXPECT_EQ(h.workflow.state(), WorkflowState::ConfigurationLoaded);
        EXPECT_EQ(h.model().grid.rowCount(), 2);
        EXPECT_EQ(h.model().grid.cell(0, 1), "");
        EXPECT_TRUE(h.ui.errors.empty());
        ASSERT_FALSE(h.ui.log.empty());
        EXPECT_TRUE(h.ui.log.back().starts_with("STOPPED: reading stopped after record ")) << h.ui.log.back();
        ASSERT_GE(h.ui.progress.size(), 3u);
        EXPECT_EQ(h.ui.progress[0].kind, RunProgress::Kind::Read);
        EXPECT_GT(h.ui.progress[2].fraction, h.ui.progress[0].fraction);
        EXPECT_LT(h.ui.progress[2].fraction, 1.0);
        EXPECT_EQ(h.ui.runs, (std::vector<std::string> { "start read", "end read" }));

        // Step 4 has nothing to write now, and says so.
        h.ui.stop = false;
        h.workflow.UpdateSQLTable();
        EXPECT_EQ(h.ui.messages.back(), "First Connect to Server");
        EXPECT_EQ(admin->scalar("SELECT COUNT(*) FROM stock"), "0");

        // A read to its end counts the records for the status line.
        h.ui.onKeepPainted = nullptr;
        EXPECT_TRUE(h.workflow.Button1Click());
        EXPECT_EQ(h.model().grid.rowCount(), 502);
        EXPECT_EQ(h.ui.statuses.back(), "Read 500 records");
    }
}

// A report larger than the machine's memory ends the read with a plain message, and, as after a
// stop, nothing of it is left to be written. (The allocation fails here at a repaint.)
TEST_F(LongRuns, AReportLargerThanTheMemoryLeavesAnEmptyGridAndSaysSo)
{
    QTemporaryDir dir;
    const QString report = writeReport(dir, 100);
    Harness h(database());
    h.configure({ { "TABLE=stock", "FIELDNAME=code", "FIELDTYPE=String", "STARTCHAR=1", "ENDCHAR=5" } },
        { "DO=INSERTONLY" });
    h.ui.fields[Field::TxtFile] = report;
    h.workflow.setSteadyClock(leapingSteadyClock());
    h.connect();
    h.ui.onKeepPainted = [] { throw std::bad_alloc(); };
    EXPECT_FALSE(h.workflow.Button1Click());
    ASSERT_EQ(h.ui.errors.size(), 1u);
    EXPECT_EQ(h.ui.errors[0],
        "Not enough memory to read the whole report: it stopped after record 18; the grid is empty.");
    EXPECT_EQ(h.workflow.state(), WorkflowState::ConfigurationLoaded);
    EXPECT_EQ(h.model().grid.rowCount(), 2);
    EXPECT_FALSE(h.workflow.wasStopped());
    EXPECT_EQ(h.ui.runs, (std::vector<std::string> { "start read", "end read" }));
}

} // namespace
