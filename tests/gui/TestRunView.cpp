// The main window during and after a long step: progress, Stop, what waits, the outcome; and
// the log window's bounded tail, search and notes.
#include "app/LogFile.h"
#include "controls/MessageBox.h"
#include "controls/TDBLabelNEdit.h"
#include "gui/TLogWin.h"
#include "gui/TMainForm.h"
#include "gui/TOutcomeNotice.h"
#include "support/SteadyClocks.h"
#include "support/TestServer.h"
#include "support/WaitFor.h"

#include <QApplication>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// What the window looked like in the middle of a step.
struct DuringRun {
    bool seen = false;
    bool stepButtonsEnabled = true;
    bool stopVisible = false;
    bool busyCursor = false;
    bool closed = true;
    QString status;
    QString refusalAfterClose;
};

class RunView : public testing::Test {
protected:
    void SetUp() override
    {
        MessageBox::setAnswerer(
            [this](MessageBox::Kind, const QString&, const QString& text) { boxes << text; });
        form.setArguments({});
        form.setModalRunner([](QDialog&) { return int(QDialog::Rejected); });
        form.show();
        // Every record is a moment to repaint, and so to take the Stop button's click.
        form.workflow().setSteadyClock(leapingSteadyClock());
    }
    void TearDown() override { MessageBox::setAnswerer(nullptr); }

    void click(const char* name) { form.button(QLatin1String(name))->click(); }

    // Runs once the step's first repaint lets the event loop deliver it: looks at the window,
    // tries to close it, and presses Stop when asked to.
    void atFirstRepaint(bool pressStop)
    {
        QMetaObject::invokeMethod(
            &form,
            [this, pressStop] {
                during.seen = true;
                during.stepButtonsEnabled = form.button(QStringLiteral("Button1"))->isEnabled()
                    || form.button(QStringLiteral("Button2"))->isEnabled()
                    || form.button(QStringLiteral("Button5"))->isEnabled();
                during.stopVisible = form.stopButton()->isVisible();
                during.busyCursor = QApplication::overrideCursor()
                    && QApplication::overrideCursor()->shape() == Qt::BusyCursor;
                during.status = form.statusText()->text();
                during.closed = form.close();
                during.refusalAfterClose
                    = form.refusalText()->isVisible() ? form.refusalText()->text() : QString();
                if (pressStop)
                    form.stopButton()->click();
            },
            Qt::QueuedConnection);
    }

    // The window after the step: everything back as before it.
    void expectIdle()
    {
        EXPECT_TRUE(form.isVisible());
        EXPECT_TRUE(form.button(QStringLiteral("Button1"))->isEnabled());
        EXPECT_FALSE(form.stopButton()->isVisible());
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    }

    TMainForm form;
    QStringList boxes;
    DuringRun during;
    QTemporaryDir dir;
};

// A report of `records` lines under a configuration with a primary field only.
QString writeLongReport(const QTemporaryDir& dir, int records)
{
    QFile report(dir.filePath(QStringLiteral("long.txt")));
    EXPECT_TRUE(report.open(QIODevice::WriteOnly));
    for (int i = 1; i <= records; ++i)
        report.write(QByteArray("K") + QByteArray::number(i).rightJustified(5, '0') + " x\r\n");
    report.close();
    QFile ini(dir.filePath(QStringLiteral("long.ini")));
    EXPECT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write(
        "[SETUP]\nTXTFILE=" + report.fileName().toUtf8() + "\n[PRIMARY]\nNAME=Key\nSTARTCHAR=1\nENDCHAR=6\n");
    return ini.fileName();
}

// While a step reads, the step buttons wait, the cursor is busy and Stop shows; closing the
// window is refused with a word. Stop leaves an empty grid and state 1.
TEST_F(RunView, StopDuringARead)
{
    form.iniFileName()->setText(writeLongReport(dir, 200));
    click("Button4");
    ASSERT_EQ(form.workflow().state(), WorkflowState::ConfigurationLoaded);
    atFirstRepaint(true);
    click("Button1");
    ASSERT_TRUE(during.seen);
    EXPECT_FALSE(during.stepButtonsEnabled);
    EXPECT_TRUE(during.stopVisible);
    EXPECT_TRUE(during.busyCursor);
    EXPECT_FALSE(during.closed);
    EXPECT_TRUE(during.status.startsWith(QStringLiteral("Reading: "))) << during.status.toStdString();
    EXPECT_EQ(during.refusalAfterClose, QStringLiteral("A step is running: Stop (Esc) ends it first."));
    expectIdle();
    EXPECT_EQ(form.workflow().state(), WorkflowState::ConfigurationLoaded);
    EXPECT_EQ(form.workflow().model().grid.rowCount(), 2);
    EXPECT_TRUE(form.statusText()->text().startsWith(QStringLiteral("reading stopped after record ")))
        << form.statusText()->text().toStdString();
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(u'|').toStdString();

    // Read to the end, the status line counts the records.
    click("Button1");
    EXPECT_EQ(form.workflow().state(), WorkflowState::TextRead);
    EXPECT_EQ(form.statusText()->text(), QStringLiteral("Read 200 records"));
}

// The refusal to close stays in view while the step's progress goes on after it, until the step
// ends or the person's next key or click.
TEST_F(RunView, TheRefusalToCloseStaysWhileItsStepRuns)
{
    form.iniFileName()->setText(writeLongReport(dir, 200));
    click("Button4");
    QStringList progressAfterRefusal;
    QMetaObject::invokeMethod(
        &form,
        [&] {
            EXPECT_FALSE(form.close());
            // Every later repaint of the step: the progress moves on, the refusal stays.
            for (int i = 0; i < 3; ++i) {
                form.showProgress(RunProgress { RunProgress::Kind::Read, 10 + i, 0, 0.1, 0, 1.0 });
                progressAfterRefusal << form.statusText()->text();
                if (!form.refusalText()->isVisible())
                    progressAfterRefusal << QStringLiteral("refusal gone");
            }
        },
        Qt::QueuedConnection);
    click("Button1");
    EXPECT_EQ(progressAfterRefusal.size(), 3) << progressAfterRefusal.join(u'|').toStdString();
    EXPECT_TRUE(progressAfterRefusal.value(2).startsWith(QStringLiteral("Reading: 12 records")));
    // The step read on to its end, and the refusal, about the step, went with it.
    EXPECT_EQ(form.statusText()->text(), QStringLiteral("Read 200 records"));
    EXPECT_FALSE(form.refusalText()->isVisible());
    expectIdle();

    // During the step, a key in the log window counts as much as a click in the main window.
    bool goneAtKey = false;
    QMetaObject::invokeMethod(
        &form,
        [&] {
            EXPECT_FALSE(form.close());
            EXPECT_TRUE(form.refusalText()->isVisible());
            form.logWin()->show();
            QTest::keyClick(form.logWin()->findField(), Qt::Key_A);
            goneAtKey = !form.refusalText()->isVisible();
        },
        Qt::QueuedConnection);
    click("Button1");
    EXPECT_TRUE(goneAtKey);
    EXPECT_EQ(form.statusText()->text(), QStringLiteral("Read 200 records"));
}

// Esc stops the step from whichever window has the focus, the log window included.
TEST_F(RunView, EscapeStopsARead)
{
    form.iniFileName()->setText(writeLongReport(dir, 200));
    click("Button4");
    bool logWindowShown = false;
    QMetaObject::invokeMethod(
        &form,
        [&] {
            // The log window takes the key: Esc would close a dialog, here it stops the step.
            form.logWin()->show();
            form.logWin()->activateWindow();
            EXPECT_TRUE(QTest::qWaitForWindowActive(form.logWin(), int(kGiveUpMilliseconds)));
            QTest::keyClick(form.logWin()->findField(), Qt::Key_Escape);
            logWindowShown = form.logWin()->isVisible();
        },
        Qt::QueuedConnection);
    click("Button1");
    EXPECT_TRUE(logWindowShown);
    EXPECT_EQ(form.workflow().state(), WorkflowState::ConfigurationLoaded);
    EXPECT_EQ(form.workflow().model().grid.rowCount(), 2);
}

// A menu opened during a read and closed with Esc leaves the menu bar holding the keyboard: that
// Esc only closes the menu, and the next one stops the read (it used to take two more).
TEST_F(RunView, EscapeAfterAMenuClosedWithEscapeStopsARead)
{
    form.iniFileName()->setText(writeLongReport(dir, 200));
    click("Button4");
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form, int(kGiveUpMilliseconds)));
    bool menuOpened = false;
    bool runningAfterTheMenuClosed = false;
    QMetaObject::invokeMethod(
        &form,
        [&] {
            QTest::keyClick(&form, Qt::Key_F, Qt::AltModifier);
            QMenu* file = form.menuBar()->actions().value(0)->menu();
            menuOpened = file && QTest::qWaitFor([&] { return file->isVisible(); }, int(kGiveUpMilliseconds));
            if (!menuOpened)
                return;
            QTest::keyClick(file, Qt::Key_Escape);
            runningAfterTheMenuClosed = !file->isVisible() && form.stopButton()->isEnabled();
            QWidget* keys = QApplication::focusWidget() ? QApplication::focusWidget() : form.menuBar();
            QTest::keyClick(keys, Qt::Key_Escape);
        },
        Qt::QueuedConnection);
    click("Button1");
    ASSERT_TRUE(menuOpened);
    EXPECT_TRUE(runningAfterTheMenuClosed);
    EXPECT_EQ(form.workflow().state(), WorkflowState::ConfigurationLoaded);
    EXPECT_EQ(form.workflow().model().grid.rowCount(), 2);
    EXPECT_TRUE(form.statusText()->text().startsWith(QStringLiteral("reading stopped after record ")))
        << form.statusText()->text().toStdString();
}

class RunViewWithServer : public RunView {
protected:
    void SetUp() override
    {
        if (!TestDatabase::available())
            GTEST_SKIP() << "PLINTH_TEST_DB_HOST is not set: no private database server";
        RunView::SetUp();
        database = std::make_unique<TestDatabase>();
        form.iniFileName()->setText(writeExampleConfig(dir.path(), database->name));
        for (const char* step : { "Button4", "Button1", "Connect" })
            click(step);
        ASSERT_EQ(form.workflow().state(), WorkflowState::DatabaseSelected) << boxes.join(u'|').toStdString();
    }
    std::unique_ptr<TestDatabase> database;
};

// Step 3 says where it connected.
TEST_F(RunViewWithServer, TheStatusBarNamesTheServerAndTheDatabaseReached)
{
    // The configuration names no port: the one the connection went to, not the default.
    ASSERT_NE(qEnvironmentVariable("PLINTH_TEST_DB_PORT"), QStringLiteral("3306"));
    const QString connected = QStringLiteral("Connected to plinth@127.0.0.1:")
        + qEnvironmentVariable("PLINTH_TEST_DB_PORT") + QStringLiteral(", database ") + database->name;
    EXPECT_EQ(form.statusText()->text(), connected);
    // The log line keeps the documented default.
    EXPECT_TRUE(
        form.logWin()->lines().contains(QStringLiteral("CONNECTION: Connected to: plinth@127.0.0.1:3306")));

    // Step 3 again, after a run: the documented refusal, and the status bar says which
    // connection is open.
    click("Button2");
    EXPECT_EQ(form.outcomeWord()->text(), QStringLiteral("written"));
    click("Connect");
    EXPECT_EQ(boxes, QStringList { QStringLiteral("Could not connected to server") });
    EXPECT_EQ(form.statusText()->text(), connected);
    EXPECT_EQ(form.workflow().state(), WorkflowState::DatabaseSelected);
}

// A configuration whose DO names no statement under /AUTORUN: the window runs its steps as
// documented and sends nothing, says so, and ends with what --batch gives for the file: 2.
TEST_F(RunViewWithServer, AnAutorunThatSendsNothingSaysSoAndEndsWithTwo)
{
    const std::string rowsBefore = database->run(QStringLiteral("SELECT COUNT(*) FROM stock"));
    TMainForm autorun;
    autorun.setModalRunner([](QDialog&) { return int(QDialog::Rejected); });
    const QString ini = writeExampleConfig(
        dir.path(), database->name, { { QStringLiteral("DO"), QStringLiteral("insertonly") } });
    autorun.setArguments({ QStringLiteral("/AUTORUN"), QStringLiteral("/I=") + ini });
    const QString logPath = dir.filePath(QStringLiteral("autorun.log"));
    autorun.setLogFile(std::make_unique<LogFile>(logPath), 100);
    // Standard error into a file for the run.
    const QString errPath = dir.filePath(QStringLiteral("stderr.txt"));
    std::fflush(stderr);
    const int savedErr = ::dup(2);
    const int errFile = ::open(QFile::encodeName(errPath).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(errFile, 0);
    ::dup2(errFile, 2);
    ::close(errFile);
    autorun.show();
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
    std::fflush(stderr);
    ::dup2(savedErr, 2);
    ::close(savedErr);
    EXPECT_FALSE(autorun.isVisible());
    EXPECT_EQ(autorun.workflow().autorunEnd(), Workflow::AutorunEnd::Exited);
    EXPECT_EQ(autorun.outcomeWord()->text(), QStringLiteral("nothing sent"));
    EXPECT_TRUE(
        autorun.statusText()->text().startsWith(QStringLiteral("6 records, none sent: DO=insertonly: ")))
        << autorun.statusText()->text().toStdString();
    EXPECT_TRUE(autorun.logWin()->lines().filter(QStringLiteral("INSERTING:")).isEmpty());
    EXPECT_EQ(database->run(QStringLiteral("SELECT COUNT(*) FROM stock")), rowsBefore);
    EXPECT_EQ(autorun.exitStatus(), 2);

    // Whoever reads the run afterwards learns why from its log file, and the job that started it
    // from standard error, as --batch says it: the file, the line, the section and the finding.
    QFile log(logPath);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString logText = QString::fromUtf8(log.readAll());
    const QString finding = QStringLiteral("[SETUP] DO=insertonly: ");
    const QString named = QFileInfo(ini).fileName() + QLatin1Char(':');
    const qsizetype at = logText.indexOf(QStringLiteral("CONFIGURATION ERROR: "));
    ASSERT_GE(at, 0) << logText.toStdString();
    const QString logged = logText.mid(at).section(u'\n', 0, 0);
    EXPECT_TRUE(logged.contains(named) && logged.contains(finding)) << logged.toStdString();
    // Before the run's summary, which keeps its documented form.
    EXPECT_LT(at, logText.indexOf(QStringLiteral("SUMMARY:")));
    QFile err(errPath);
    ASSERT_TRUE(err.open(QIODevice::ReadOnly));
    const QString errText = QString::fromUtf8(err.readAll());
    // The platform's own warnings may stand beside it.
    const QStringList said = errText.split(u'\n').filter(QRegularExpression(QStringLiteral("^Plinth: ")));
    ASSERT_EQ(said.size(), 1) << errText.toStdString();
    EXPECT_TRUE(said[0].contains(named) && said[0].contains(finding)) << errText.toStdString();
}

// After step 4 the focus is back on its button, although the run disabled every field and
// button and the log window came and went: the next key is for the step, not for DB Name. Return
// runs it again.
TEST_F(RunViewWithServer, StepFourLeavesTheFocusOnItsButton)
{
    form.activateWindow();
    QPushButton* step4 = form.button(QStringLiteral("Button2"));
    step4->setFocus();
    QApplication::processEvents();
    ASSERT_EQ(form.focusWidget(), step4);
    QTest::keyClick(step4, Qt::Key_Space);
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
    EXPECT_EQ(form.outcomeWord()->text(), QStringLiteral("written"));
    EXPECT_FALSE(form.logWin()->isVisible());
    EXPECT_EQ(form.focusWidget(), step4);
    EXPECT_EQ(form.dbName()->text(), database->name);

    QTest::keyClick(form.focusWidget(), Qt::Key_Return);
    EXPECT_EQ(form.logWin()->lines().filter(QStringLiteral("UPDATE STARTED: ")).size(), 2);
    EXPECT_EQ(form.focusWidget(), step4);
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(u'|').toStdString();
}

// A clean run, a run with rejected records and a stopped run each leave their outcome on screen.
TEST_F(RunViewWithServer, EachRunShowsItsOutcome)
{
    click("Button2");
    EXPECT_EQ(form.outcomeWord()->text(), QStringLiteral("written"));
    EXPECT_TRUE(form.statusText()->text().startsWith(
        QStringLiteral("6 records: 6 written (2 updated, 4 inserted), 0 not written")))
        << form.statusText()->text().toStdString();
    EXPECT_FALSE(form.outcomeNotice()->isVisible());
    expectIdle();

    // Every record fails: no row to update, and its shelf no longer fits a new one.
    database->run(QStringLiteral("DELETE FROM stock"));
    database->run(QStringLiteral("ALTER TABLE stock MODIFY shelf VARCHAR(2)"));
    click("Button2");
    EXPECT_EQ(form.outcomeWord()->text(), QStringLiteral("failed"));
    EXPECT_TRUE(form.statusText()->text().contains(QStringLiteral("6 not written")));
    TOutcomeNotice* notice = form.outcomeNotice();
    ASSERT_TRUE(notice->isVisible());
    EXPECT_FALSE(notice->isModal());
    EXPECT_TRUE(
        notice->summaryLabel()->text().startsWith(QStringLiteral("6 records did not reach the table.\n")));
    EXPECT_FALSE(notice->failuresList()->isVisible());
    notice->showFailuresButton()->click();
    EXPECT_TRUE(notice->failuresList()->isVisible());
    const QStringList failures = notice->failuresList()->toPlainText().split(u'\n');
    ASSERT_EQ(failures.size(), 6);
    EXPECT_EQ(failures[0],
        QStringLiteral("Record 1 (A1001): ERROR 1406: Data too long for column 'shelf' at row 1"));
    notice->close();
    expectIdle();

    // Stopped at the first repaint, after the first record.
    database->run(QStringLiteral("ALTER TABLE stock MODIFY shelf VARCHAR(60)"));
    atFirstRepaint(true);
    click("Button2");
    ASSERT_TRUE(during.seen);
    EXPECT_FALSE(during.stepButtonsEnabled);
    EXPECT_TRUE(during.stopVisible);
    EXPECT_TRUE(during.busyCursor);
    EXPECT_FALSE(during.closed);
    EXPECT_EQ(form.outcomeWord()->text(), QStringLiteral("stopped"));
    EXPECT_TRUE(form.statusText()->text().endsWith(QStringLiteral("; stopped after record 1 of 6")))
        << form.statusText()->text().toStdString();
    EXPECT_EQ(database->run(QStringLiteral("SELECT COUNT(*) FROM stock")), "1\n");
    EXPECT_FALSE(form.outcomeNotice()->isVisible());
    expectIdle();
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(u'|').toStdString();
}

// A report without a single record (a transfer cut short, say) is no success: amber, and the
// summary says so.
TEST_F(RunViewWithServer, AnEmptyReportIsAmberWithNoRecordsToWrite)
{
    QFile empty(dir.filePath(QStringLiteral("empty.txt")));
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();
    form.txtFile()->setText(empty.fileName());
    click("Button1");
    ASSERT_EQ(form.workflow().model().grid.rowCount(), 2);
    click("Button2");
    const QString status = form.statusText()->text();
    EXPECT_EQ(form.outcomeWord()->text(), QStringLiteral("nothing to write"));
    EXPECT_TRUE(
        status.startsWith(QStringLiteral("0 records: 0 written (0 updated, 0 inserted), 0 not written, ")))
        << status.toStdString();
    EXPECT_TRUE(status.endsWith(QStringLiteral(" s; no records to write"))) << status.toStdString();
    EXPECT_TRUE(form.statusText()->styleSheet().contains(QStringLiteral("#fff0c0")))
        << form.statusText()->styleSheet().toStdString();
    EXPECT_EQ(form.logWin()->lines().last(), QStringLiteral("SUMMARY: ") + status);
    EXPECT_FALSE(form.outcomeNotice()->isVisible());
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(u'|').toStdString();

    // A report with records is green again.
    form.txtFile()->setText(QStringLiteral(PLINTH_EXAMPLES "/stock.txt"));
    click("Button1");
    click("Button2");
    EXPECT_TRUE(form.statusText()->styleSheet().contains(QStringLiteral("#d8f0d8")));
    EXPECT_FALSE(form.statusText()->text().contains(QStringLiteral("no records")));
}

// The notice shows each failure whole, wrapped, and names where the whole list is: the log file
// (and that the log window no longer holds its earlier lines), or the reject file when SETUP names
// one.
TEST_F(RunViewWithServer, TheNoticeShowsWholeErrorsAndWhereTheListIs)
{
    const QString logPath = dir.filePath(QStringLiteral("run.log"));
    form.setLogFile(std::make_unique<LogFile>(logPath), 100);
    for (int i = 0; i < 150; ++i)
        form.appendLog("an earlier line");
    database->run(QStringLiteral("DELETE FROM stock"));
    database->run(QStringLiteral("ALTER TABLE stock MODIFY shelf VARCHAR(2)"));
    click("Button2");
    TOutcomeNotice* notice = form.outcomeNotice();
    ASSERT_TRUE(notice->isVisible());
    const QString label = notice->summaryLabel()->text();
    EXPECT_TRUE(label.contains(
        QStringLiteral("Every failure is in the log file %1 (no REJECTFILE is set).").arg(logPath)))
        << label.toStdString();
    EXPECT_TRUE(label.contains(
        QStringLiteral("The log window keeps only its newest lines: the earlier ones are in the log file %1.")
            .arg(logPath)))
        << label.toStdString();
    EXPECT_FALSE(label.contains(QStringLiteral("rejected records")));

    // Narrow, the list wraps each error rather than cutting it.
    notice->resize(260, 400);
    notice->showFailuresButton()->click();
    QApplication::processEvents();
    QPlainTextEdit* list = notice->failuresList();
    const QTextBlock first = list->document()->firstBlock();
    EXPECT_EQ(first.text(),
        QStringLiteral("Record 1 (A1001): ERROR 1406: Data too long for column 'shelf' at row 1"));
    ASSERT_NE(first.layout(), nullptr);
    EXPECT_GT(first.layout()->lineCount(), 1);
    EXPECT_EQ(list->horizontalScrollBar()->maximum(), 0);
    notice->close();

    // With a reject file, the notice names it.
    click("Button3");
    const QString rejects = dir.filePath(QStringLiteral("rejects.sql"));
    form.iniFileName()->setText(
        writeExampleConfig(dir.path(), database->name, { { QStringLiteral("REJECTFILE"), rejects } }));
    for (const char* step : { "Button4", "Button1", "Connect", "Button2" })
        click(step);
    ASSERT_TRUE(notice->isVisible());
    EXPECT_TRUE(notice->summaryLabel()->text().contains(
        QStringLiteral("Every record not written, with its statements and the server's error, is in the "
                       "reject file %1.")
            .arg(rejects)))
        << notice->summaryLabel()->text().toStdString();
    EXPECT_TRUE(QFileInfo(rejects).size() > 0);
}

// Progress during step 4 in the status line.
TEST_F(RunViewWithServer, ProgressShowsInTheStatusLine)
{
    atFirstRepaint(false);
    click("Button2");
    ASSERT_TRUE(during.seen) << form.statusText()->text().toStdString();
    EXPECT_TRUE(during.status.startsWith(QStringLiteral("Writing: 1 of 6 records (16%)")))
        << during.status.toStdString();
}

QStringList memoLines(TLogWin& log)
{
    return log.lines();
}

// The window keeps the newest lines; its first line then names the file with the others.
TEST(LogTail, TheWindowKeepsTheNewestLinesAndNamesTheFile)
{
    TLogWin log;
    log.setTail(100, QStringLiteral("/var/log/run.log"));
    for (int i = 1; i <= 250; ++i) {
        log.appendLine("line " + std::to_string(i));
        if (i % 7 == 0)
            log.flush();
    }
    const QStringList lines = memoLines(log);
    EXPECT_LE(lines.size(), 101);
    EXPECT_GE(lines.size(), 99);
    EXPECT_EQ(lines.first(), QStringLiteral("... earlier lines are in the log file /var/log/run.log"));
    EXPECT_EQ(lines.last(), QStringLiteral("line 250"));
    EXPECT_EQ(lines[lines.size() - 2], QStringLiteral("line 249"));

    // Lines collected while the window was not painted are bounded the same way.
    TLogWin unpainted;
    unpainted.setTail(100, QString());
    for (int i = 1; i <= 1000; ++i)
        unpainted.appendLine("line " + std::to_string(i));
    const QStringList kept = memoLines(unpainted);
    EXPECT_LE(kept.size(), 101);
    EXPECT_EQ(
        kept.first(), QStringLiteral("... earlier lines are no longer shown here (no log file is written)"));
    EXPECT_EQ(kept.last(), QStringLiteral("line 1000"));
}

// LOG opens at the newest line; Ctrl+F's field finds text, from the top again after the last;
// failed statements and the server's errors stand out.
TEST(LogTail, OpensAtTheEndFindsTextAndMarksFailures)
{
    TLogWin log;
    for (int i = 1; i <= 300; ++i)
        log.appendLine("line " + std::to_string(i));
    log.appendLine("INSERTING: INSERT INTO t\r\n(k)\r\nVALUES ('x')\r\n Result: 1", LogKind::FailedStatement);
    log.appendLine("ERROR 1062: Duplicate entry 'x' for key 'PRIMARY'", LogKind::Failure);
    log.appendLine("line 301");
    log.show();
    QScrollBar* bar = log.view()->verticalScrollBar();
    EXPECT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());

    EXPECT_TRUE(log.findNext(QStringLiteral("line 17")));
    EXPECT_EQ(log.view()->currentIndex().data().toString(), QStringLiteral("line 17"));
    EXPECT_TRUE(log.findNext(QStringLiteral("ERROR 1062")));
    EXPECT_TRUE(log.view()->currentIndex().data().toString().startsWith(QStringLiteral("ERROR 1062")));
    // Past the last match, from the top again.
    EXPECT_TRUE(log.findNext(QStringLiteral("line 17")));
    EXPECT_EQ(log.view()->currentIndex().data().toString(), QStringLiteral("line 17"));
    EXPECT_FALSE(log.findNext(QStringLiteral("no such text")));

    // Selected lines go to the clipboard as text, top to bottom.
    QItemSelectionModel* selection = log.view()->selectionModel();
    const QModelIndex current = log.view()->currentIndex();
    selection->select(current.siblingAtRow(current.row() + 1), QItemSelectionModel::Select);
    selection->select(current, QItemSelectionModel::Select);
    EXPECT_EQ(log.selectedText(), QStringLiteral("line 17\nline 18"));

    const auto boldAt = [&](const QString& start) {
        QAbstractItemModel* model = log.view()->model();
        for (int row = 0; row < model->rowCount(); ++row) {
            const QModelIndex index = model->index(row, 0);
            if (index.data().toString().startsWith(start))
                return index.data(Qt::FontRole).value<QFont>().bold();
        }
        ADD_FAILURE() << start.toStdString();
        return false;
    };
    EXPECT_TRUE(boldAt(QStringLiteral("INSERTING: ")));
    EXPECT_TRUE(boldAt(QStringLiteral("(k)")));
    EXPECT_TRUE(boldAt(QStringLiteral("ERROR 1062")));
    EXPECT_FALSE(boldAt(QStringLiteral("line 301")));
    EXPECT_FALSE(boldAt(QStringLiteral("line 300")));
}

// Once the log goes on in a new file, the window's first line names the run's files.
TEST(LogTail, TheWindowNamesTheFilesOnceTheLogGoesOnInANewOne)
{
    QTemporaryDir dir;
    TMainForm form;
    form.setLogFile(
        std::make_unique<LogFile>(dir.filePath(QStringLiteral("run.log")), LogSpace { 40000, 4 }), 100);
    for (int i = 0; i < 150; ++i)
        form.appendLog("line " + std::to_string(i));
    EXPECT_EQ(memoLines(*form.logWin()).first(),
        QStringLiteral("... earlier lines are in the log file %1")
            .arg(dir.filePath(QStringLiteral("run.log"))));
    for (int i = 150; i < 1000; ++i)
        form.appendLog("line " + std::to_string(i));
    EXPECT_EQ(memoLines(*form.logWin()).first(),
        QStringLiteral("... earlier lines are in the log files %1")
            .arg(dir.filePath(QStringLiteral("run*.log"))));
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("run.2.log"))));
}

// A note typed in the log window is a log line: in the window and in the file.
TEST(LogTail, NotesReachTheLogFile)
{
    QTemporaryDir dir;
    TMainForm form;
    const QString path = dir.filePath(QStringLiteral("run.log"));
    form.setLogFile(std::make_unique<LogFile>(path), 1000);
    form.appendLog("CONNECTION: Connected to db: x");
    form.logWin()->noteField()->setText(QStringLiteral("counted twice, see Dana"));
    Q_EMIT form.logWin()->noteField()->returnPressed();
    EXPECT_EQ(memoLines(*form.logWin()).last(), QStringLiteral("NOTE: counted twice, see Dana"));
    QApplication::processEvents();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral(" CONNECTION: Connected to db: x")));
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral(" NOTE: counted twice, see Dana")));
}

} // namespace
