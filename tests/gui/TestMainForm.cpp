#include "controls/MessageBox.h"
#include "controls/TDBLabelNEdit.h"
#include "controls/TypeKeys.h"
#include "gui/RecordGridModel.h"
#include "gui/RecordGridView.h"
#include "gui/TLogWin.h"
#include "gui/TLoginWin.h"
#include "gui/TMainForm.h"
#include "gui/TOutcomeNotice.h"
#include "gui/TPropertiesWin.h"
#include "model/RecordGrid.h"
#include "support/TestServer.h"
#include "support/WaitFor.h"
#include "text/Cp1255.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStatusBar>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <gtest/gtest.h>

namespace {

struct Shown {
    MessageBox::Kind kind;
    QString caption;
    QString text;
};

void settle()
{
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
}

class MainFormTest : public testing::Test {
protected:
    void SetUp() override
    {
        MessageBox::setAnswerer([this](MessageBox::Kind kind, const QString& caption, const QString& text) {
            boxes.push_back({ kind, caption, text });
        });
        form.setArguments({});
        form.setModalRunner([this](QDialog& dialog) {
            modalShown.push_back(&dialog);
            return answerDialog ? answerDialog(dialog) : int(QDialog::Rejected);
        });
    }
    void TearDown() override { MessageBox::setAnswerer(nullptr); }

    void click(const char* name)
    {
        QPushButton* button = form.button(QLatin1String(name));
        ASSERT_NE(button, nullptr) << name;
        button->click();
    }
    QAction* menuItem(const QString& objectName) { return form.findChild<QAction*>(objectName); }
    RecordGrid& grid() { return form.workflow().model().grid; }

    TMainForm form;
    std::vector<Shown> boxes;
    std::vector<QDialog*> modalShown;
    std::function<int(QDialog&)> answerDialog;
};

TEST_F(MainFormTest, ShowsItsControlsWithTheirTexts)
{
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Plinth"));
    const std::pair<const char*, const char*> buttons[] = {
        { "BitBtn1", "..." },
        // The step's number is its mnemonic.
        { "Button4", "&1. Read INI File" },
        { "Button1", "&2. Read TXT File" },
        { "Connect", "&3. Connect to SQL" },
        { "Button2", "&4. Update SQL Table" },
        { "LoginButton", "LOGIN" },
        { "LogWinButton", "LOG" },
        { "Button3", "RESET" },
        { "Button5", "EXIT" },
    };
    for (const auto& [name, text] : buttons) {
        ASSERT_NE(form.button(QLatin1String(name)), nullptr) << name;
        EXPECT_EQ(form.button(QLatin1String(name))->text(), QLatin1String(text));
    }
    EXPECT_EQ(form.iniFileName()->caption(), QStringLiteral("INI File"));
    EXPECT_EQ(form.iniFileName()->text(), QStringLiteral("QUORVANE.INI"));
    EXPECT_EQ(form.dbName()->caption(), QStringLiteral("DB Name"));
    EXPECT_EQ(form.txtFile()->caption(), QStringLiteral("TXT File"));
    for (TDBLabelNEdit* field : { form.iniFileName(), form.dbName(), form.txtFile() }) {
        EXPECT_EQ(field->labelPos(), lpTopLeft);
        EXPECT_EQ(field->inputKind(), ikEnglish);
        EXPECT_EQ(field->edit()->layoutDirection(), Qt::LeftToRight);
    }
    EXPECT_EQ(form.grid()->layoutDirection(), Qt::LeftToRight);
    EXPECT_EQ(form.focusWidget(), form.dbName()->edit());
    EXPECT_TRUE(form.timer()->isActive());
    EXPECT_EQ(form.timer()->interval(), 50);
}

TEST_F(MainFormTest, TabWalksTheControlsInTheirOrderFromDbName)
{
    form.show();
    form.activateWindow();
    settle();
    const QList<QWidget*> expected {
        form.dbName()->edit(),
        form.button(QStringLiteral("Connect")),
        form.button(QStringLiteral("Button1")),
        form.grid(),
        form.button(QStringLiteral("Button2")),
        form.button(QStringLiteral("Button3")),
        form.iniFileName()->edit(),
        form.button(QStringLiteral("Button4")),
        form.button(QStringLiteral("Button5")),
        form.txtFile()->edit(),
        form.button(QStringLiteral("LogWinButton")),
        form.button(QStringLiteral("LoginButton")),
        form.button(QStringLiteral("BitBtn1")),
    };
    QList<QWidget*> visited;
    for (qsizetype i = 0; i < expected.size(); ++i) {
        QWidget* focus = QApplication::focusWidget();
        visited << focus;
        pressKey(focus, Qt::Key_Tab, QStringLiteral("\t"));
    }
    EXPECT_EQ(visited, expected);
}

// The keyboard reaches the steps: Alt and the step's number press its button, Return presses the
// focused button as Space does, and a step leaves the focus on its button.
TEST_F(MainFormTest, AltWithTheNumberAndReturnPressTheStepButtons)
{
    form.show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form, int(kGiveUpMilliseconds)));
    // A mnemonic presses its button as a click that shows: a moment later.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_2, Qt::AltModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return boxes.size() == 1; }, int(kGiveUpMilliseconds)));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_4, Qt::AltModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return boxes.size() == 2; }, int(kGiveUpMilliseconds)));
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, QStringLiteral("First load .INI file"));
    EXPECT_EQ(boxes[1].text, QStringLiteral("First Connect to Server"));
    // A refused step too keeps the focus on its button, not in a field.
    EXPECT_EQ(form.focusWidget(), form.button(QStringLiteral("Button2")));

    QPushButton* connect = form.button(QStringLiteral("Connect"));
    connect->setFocus();
    QTest::keyClick(connect, Qt::Key_Return);
    QTest::keyClick(connect, Qt::Key_Enter, Qt::KeypadModifier);
    ASSERT_EQ(boxes.size(), 4u);
    EXPECT_EQ(boxes[2].text, QStringLiteral("Could not connected to server"));
    EXPECT_EQ(boxes[3].text, QStringLiteral("Could not connected to server"));
    // Return in a field presses nothing.
    QTest::keyClick(form.dbName()->edit(), Qt::Key_Return);
    EXPECT_EQ(boxes.size(), 4u);
}

// With a wider desktop font no label is cut: the buttons grow to their texts, the grid moves
// right to make room, and nothing covers anything else.
TEST(MainFormFont, AWiderFontCutsNoLabel)
{
    const QFont before = QApplication::font();
    QFont wide = before;
    wide.setLetterSpacing(QFont::PercentageSpacing, 170);
    QApplication::setFont(wide);
    {
        TMainForm form;
        form.setArguments({});
        form.show();
        settle();
        QWidget* client = form.centralWidget();
        const QList<QPushButton*> buttons = client->findChildren<QPushButton*>(Qt::FindDirectChildrenOnly);
        ASSERT_EQ(buttons.size(), 9);
        int widest = 0;
        for (QPushButton* button : buttons) {
            QString text = button->text();
            text.remove(u'&');
            // "..." has no room to spare; the words need a little air.
            const int air = button->objectName() == QStringLiteral("BitBtn1") ? 0 : 4;
            EXPECT_LE(button->fontMetrics().horizontalAdvance(text) + air, button->width())
                << button->objectName().toStdString();
            widest = std::max(widest, button->geometry().right());
        }
        // The labels at the designed widths would have been cut.
        EXPECT_GT(form.button(QStringLiteral("Button2"))->width(), 121);
        EXPECT_GT(form.grid()->x(), widest);
        QList<QWidget*> controls;
        for (QObject* child : client->children())
            if (auto* widget = qobject_cast<QWidget*>(child); widget && widget->isVisible())
                controls << widget;
        for (qsizetype i = 0; i < controls.size(); ++i)
            for (qsizetype j = i + 1; j < controls.size(); ++j)
                EXPECT_FALSE(controls[i]->geometry().intersects(controls[j]->geometry()))
                    << controls[i]->objectName().toStdString() << " covers "
                    << controls[j]->objectName().toStdString();
        form.resize(form.minimumSize());
        settle();
        EXPECT_GE(form.grid()->width(), 100);
    }
    QApplication::setFont(before);
}

TEST_F(MainFormTest, MenuHasOnlyExitEnabled)
{
    QMenu* file = form.menuBar()->findChildren<QMenu*>().value(0);
    ASSERT_NE(file, nullptr);
    QStringList texts;
    for (QAction* action : file->actions()) {
        if (action->isSeparator())
            continue;
        texts << action->text();
        EXPECT_EQ(action->isEnabled(), action->text() == QStringLiteral("E&xit"))
            << action->text().toStdString();
    }
    EXPECT_EQ(texts,
        (QStringList { QStringLiteral("&New..."), QStringLiteral("&Open..."), QStringLiteral("&Save"),
            QStringLiteral("Properties"), QStringLiteral("E&xit") }));
    EXPECT_EQ(menuItem(QStringLiteral("Exit1"))->shortcut(), QKeySequence(QStringLiteral("Alt+X")));
}

TEST_F(MainFormTest, StepButtonsRefuseOutOfOrderWithTheirMessages)
{
    click("Button1");
    click("Connect");
    click("Button2");
    ASSERT_EQ(boxes.size(), 3u);
    const char* expected[]
        = { "First load .INI file", "Could not connected to server", "First Connect to Server" };
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(boxes[i].caption, QStringLiteral("Plinth"));
        EXPECT_EQ(boxes[i].kind, MessageBox::Kind::Message);
        EXPECT_EQ(boxes[i].text, QLatin1String(expected[i]));
    }
    EXPECT_EQ(form.workflow().state(), WorkflowState::NothingLoaded);

    form.workflow().setState(WorkflowState::ConfigurationLoaded);
    click("Button4");
    ASSERT_EQ(boxes.size(), 4u);
    EXPECT_EQ(boxes[3].text, QStringLiteral("Already Read INI File"));
}

TEST_F(MainFormTest, ErrorBoxAndMessagesAreDecodedAndCaptioned)
{
    form.showError("Cannot open \xF9\xEC\xE5\xED.txt.");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].kind, MessageBox::Kind::Error);
    EXPECT_EQ(boxes[0].caption, QStringLiteral("Plinth"));
    EXPECT_EQ(boxes[0].text,
        QStringLiteral("Cannot open ") + QString::fromUtf8("\u05E9\u05DC\u05D5\u05DD")
            + QStringLiteral(".txt."));
}

TEST_F(MainFormTest, ResetEmptiesTheGridOnScreen)
{
    grid().setColumnCount(4);
    grid().setRowCount(6);
    grid().setCell(1, 0, "Title");
    grid().setCell(2, 3, "value");
    form.workflow().setState(WorkflowState::TextRead);
    form.gridChanged();
    ASSERT_EQ(form.gridModel()->rowCount(), 5);

    click("Button3");
    EXPECT_EQ(form.workflow().state(), WorkflowState::NothingLoaded);
    EXPECT_EQ(form.gridModel()->columnCount(), 9);
    EXPECT_EQ(form.gridModel()->rowCount(), 1);
    EXPECT_EQ(form.grid()->horizontalHeader()->count(), 9);
    EXPECT_EQ(form.gridModel()->headerData(1, Qt::Horizontal).toString(), QString());
    EXPECT_TRUE(boxes.empty());
    // A new column count must not let the view's default widths into the grid.
    const int widths[] = { 64, 82, 120, 85, 64, 64, 64, 64, 64 };
    for (int c = 0; c < 9; ++c) {
        EXPECT_EQ(grid().columnWidth(c), widths[c]) << c;
        EXPECT_EQ(form.grid()->columnWidth(c), widths[c]) << c;
    }
}

TEST_F(MainFormTest, KeepPaintedLetsNoTimerRun)
{
    form.show();
    form.showLog();
    settle();
    int ticks = 0;
    QTimer timer;
    timer.setInterval(0);
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start();
    for (int i = 0; i < 20; ++i) {
        form.appendLog("line");
        form.keepPainted();
    }
    EXPECT_EQ(ticks, 0);
    settle();
    EXPECT_GT(ticks, 0);
}

// How the last table update ended stays in view in the status bar, decoded for the screen: its
// word first, then the summary.
TEST_F(MainFormTest, TheSummaryOfAStepFourShowsInTheStatusBar)
{
    form.show();
    RunOutcome outcome;
    outcome.summary
        = "SUMMARY: 3 records: 3 written (1 updated, 2 inserted), 0 not written, 0.2 s \xF9\xEC\xE5\xED";
    form.showOutcome(outcome);
    EXPECT_EQ(form.outcomeWord()->text(), QStringLiteral("written"));
    EXPECT_TRUE(form.outcomeWord()->isVisible());
    EXPECT_EQ(form.statusText()->text(),
        QString::fromUtf8("3 records: 3 written (1 updated, 2 inserted), 0 not written, 0.2 s "
                          "\u05E9\u05DC\u05D5\u05DD"));
    EXPECT_TRUE(form.statusText()->isVisible());
    // Nothing failed: no notice.
    EXPECT_FALSE(form.outcomeNotice()->isVisible());
}

// Each kind of end has its word and colour; at the window's default width the word stands whole,
// first, however long the rest, which is cut at its end.
TEST_F(MainFormTest, TheOutcomeWordComesFirstAndStaysWholeAtTheDefaultWidth)
{
    form.show();
    settle();
    const std::string counts = "SUMMARY: 1000000 records: 374487 written (0 updated, 374487 inserted), ";
    struct Case {
        const char* word;
        std::string summary;
        int notWritten;
        bool stopped;
        bool noRecords;
        const char* colour;
    };
    const Case cases[] = {
        { "stopped", counts + "0 not written, 61.3 s; stopped after record 374487 of 1000000", 0, true, false,
            "#fff0c0" },
        { "stopped", counts + "2 not written, 61.3 s; stopped after record 374489 of 1000000", 2, true, false,
            "#f8d0d0" },
        { "failed", counts + "625513 not written, 61.3 s", 625513, false, false, "#f8d0d0" },
        { "nothing to write",
            "SUMMARY: 0 records: 0 written (0 updated, 0 inserted), 0 not written, 0.0 s; no records to "
            "write",
            0, false, true, "#fff0c0" },
        { "written", counts + "0 not written, 61.3 s", 0, false, false, "#d8f0d8" },
        { "nothing sent",
            "SUMMARY: 1000000 records: 0 written (0 updated, 0 inserted), 0 not written, 1000000 sent "
            "nothing, 61.3 s",
            0, false, false, "#f8d0d0" },
    };
    for (const Case& c : cases) {
        RunOutcome outcome;
        outcome.summary = c.summary;
        outcome.notWritten = c.notWritten;
        outcome.stopped = c.stopped;
        outcome.noRecords = c.noRecords;
        // Every record of the last case sent nothing.
        outcome.records = c.noRecords ? 0 : 1000000;
        outcome.sentNothing = std::string_view(c.word) == "nothing sent" ? 1000000 : 0;
        form.showOutcome(outcome);
        form.outcomeNotice()->hide();
        settle();
        QLabel* word = form.outcomeWord();
        EXPECT_EQ(word->text(), QLatin1String(c.word));
        EXPECT_TRUE(word->isVisible()) << c.word;
        EXPECT_GE(word->width(), word->sizeHint().width()) << c.word;
        EXPECT_LT(word->x(), form.statusText()->x()) << c.word;
        EXPECT_TRUE(word->styleSheet().contains(QLatin1String(c.colour))) << c.word;
        EXPECT_EQ(form.statusText()->text(), QString::fromStdString(c.summary.substr(9)));
        // The rest is cut, and the tooltip holds it whole.
        EXPECT_LT(form.statusText()->width(),
            form.statusText()->fontMetrics().horizontalAdvance(form.statusText()->text()))
            << c.word;
        EXPECT_TRUE(form.statusText()->toolTip().startsWith(
            QLatin1String(c.word) + QStringLiteral(": ") + QString::fromStdString(c.summary.substr(9))));
    }
    // A status that is no outcome has no word.
    form.showStatus("Read 6 records");
    EXPECT_FALSE(form.outcomeWord()->isVisible());
    EXPECT_EQ(form.statusText()->text(), QStringLiteral("Read 6 records"));
}

// The notice of failed records opens beside the main window, not over it (the offscreen screen,
// 800 by 800, has room below a window of the smallest size at its top left).
TEST_F(MainFormTest, TheNoticeOpensBesideTheMainWindow)
{
    form.show();
    settle();
    form.resize(form.minimumSize());
    form.move(0, 0);
    settle();
    RunOutcome outcome;
    outcome.summary = "SUMMARY: 6 records: 4 written (0 updated, 4 inserted), 2 not written, 0.1 s";
    outcome.notWritten = 2;
    outcome.failures = { "Record 1 (A1001): ERROR 1406: Data too long for column 'shelf' at row 1" };
    form.showOutcome(outcome);
    settle();
    const QRect notice = form.outcomeNotice()->frameGeometry();
    ASSERT_TRUE(form.outcomeNotice()->isVisible());
    EXPECT_FALSE(notice.intersects(form.frameGeometry()))
        << notice.x() << "," << notice.y() << " " << notice.width() << "x" << notice.height();
    EXPECT_TRUE(form.screen()->availableGeometry().contains(notice));
}

// A configuration whose DO names no statement (letter case counts): step 1 warns with the
// checker's finding; a run then says how many records it had and that none was sent, and why.
TEST_F(MainFormTest, AConfigurationThatSendsNothingIsSaidAtStepOneAndInTheOutcome)
{
    QTemporaryDir dir;
    form.iniFileName()->setText(writeExampleConfig(dir.path(), QStringLiteral("plinth_demo"),
        { { QStringLiteral("DO"), QStringLiteral("insertonly") } }));
    form.show();
    click("Button4");
    ASSERT_EQ(form.workflow().state(), WorkflowState::ConfigurationLoaded);
    const QString finding = QStringLiteral(
        "DO=insertonly: not UPDATEONLY, UPDATE&INSERT or INSERTONLY as written (letter case counts); step 4 "
        "sends nothing");
    EXPECT_EQ(form.statusText()->text(),
        QStringLiteral("[SETUP] ") + finding + QStringLiteral(". Loaded stock.ini: 10 columns, table stock"));
    EXPECT_TRUE(form.statusText()->styleSheet().contains(QStringLiteral("#fff0c0")));
    click("Button1");
    ASSERT_EQ(grid().rowCount(), 8);

    // What step 4 reports of such a run: no record to write.
    RunOutcome outcome;
    outcome.summary
        = "SUMMARY: 0 records: 0 written (0 updated, 0 inserted), 0 not written, 0.0 s; no records to write";
    outcome.noRecords = true;
    form.showOutcome(outcome);
    EXPECT_EQ(form.outcomeWord()->text(), QStringLiteral("nothing sent"));
    EXPECT_TRUE(form.outcomeWord()->styleSheet().contains(QStringLiteral("#f8d0d0")));
    EXPECT_EQ(form.statusText()->text(), QStringLiteral("6 records, none sent: ") + finding);
    EXPECT_TRUE(form.statusText()->toolTip().endsWith(QString::fromStdString(outcome.summary)));

    // The same outcome with an empty report is what it says.
    grid().setRowCount(2);
    form.showOutcome(outcome);
    EXPECT_EQ(form.outcomeWord()->text(), QStringLiteral("nothing to write"));
}

// The "..." button keeps a margin to the TXT File field and to the grid.
TEST_F(MainFormTest, TheBrowseButtonTouchesNeitherTheFieldNorTheGrid)
{
    form.show();
    settle();
    const QRect browse = form.button(QStringLiteral("BitBtn1"))->geometry();
    EXPECT_GE(form.grid()->geometry().left() - browse.right() - 1, 3);
    const QRect field(form.txtFile()->mapTo(form.centralWidget(), QPoint(0, 0)), form.txtFile()->size());
    EXPECT_GE(browse.left() - field.right() - 1, 1);
}

TEST_F(MainFormTest, ExitAndFileExitCloseTheMainWindow)
{
    form.show();
    click("Button5");
    EXPECT_FALSE(form.isVisible());

    form.show();
    menuItem(QStringLiteral("Exit1"))->trigger();
    EXPECT_FALSE(form.isVisible());
    EXPECT_TRUE(boxes.empty());
}

TEST_F(MainFormTest, LogAndLoginButtonsShowTheirWindowsModally)
{
    click("LogWinButton");
    click("LoginButton");
    ASSERT_EQ(modalShown.size(), 2u);
    EXPECT_EQ(modalShown[0], form.logWin());
    EXPECT_EQ(modalShown[1], form.loginWin());

    form.showLoginModal();
    ASSERT_EQ(modalShown.size(), 3u);
    EXPECT_EQ(modalShown[2], form.loginWin());
}

TEST_F(MainFormTest, BrowseCancelKeepsTxtFileAndConfirmTakesTheFullPath)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    form.txtFile()->setText(dir.filePath(QStringLiteral("old.txt")));

    answerDialog = [&](QDialog& dialog) {
        auto& open = dynamic_cast<QFileDialog&>(dialog);
        EXPECT_EQ(open.windowTitle(), QStringLiteral("Open Text file"));
        EXPECT_EQ(open.nameFilters(),
            (QStringList { QStringLiteral("Dos text files (*.txt)"), QStringLiteral("Any file (*.*)") }));
        EXPECT_EQ(open.defaultSuffix(), QStringLiteral("txt"));
        EXPECT_EQ(open.selectedFiles().value(0), dir.filePath(QStringLiteral("old.txt")));
        return int(QDialog::Rejected);
    };
    click("BitBtn1");
    ASSERT_EQ(modalShown.size(), 1u);
    EXPECT_EQ(form.txtFile()->text(), dir.filePath(QStringLiteral("old.txt")));

    answerDialog = [&](QDialog& dialog) {
        auto& open = dynamic_cast<QFileDialog&>(dialog);
        open.setDirectory(dir.path());
        open.selectFile(QStringLiteral("report"));
        return int(QDialog::Accepted);
    };
    click("BitBtn1");
    EXPECT_EQ(form.txtFile()->text(), dir.filePath(QStringLiteral("report.txt")));
}

// "..." starts where step 2 would look for the file named in TXT File: a relative name from the
// working directory, its letter case as the file system has it, wherever the dialog was last.
TEST_F(MainFormTest, BrowseStartsWhereStepTwoLooksForARelativeName)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("reports")));
    QFile report(dir.filePath(QStringLiteral("reports/stock.txt")));
    ASSERT_TRUE(report.open(QIODevice::WriteOnly));
    report.close();
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));

    // The dialog was last left elsewhere.
    form.openDialog()->setDirectory(QDir::tempPath());
    const QString reports = QFileInfo(dir.filePath(QStringLiteral("reports"))).canonicalFilePath();
    for (const QString& named :
        { QStringLiteral("reports/stock.txt"), QStringLiteral("REPORTS/Stock.TXT") }) {
        SCOPED_TRACE(named.toStdString());
        form.txtFile()->setText(named);
        QString shownIn;
        QStringList selected;
        answerDialog = [&](QDialog& dialog) {
            auto& open = dynamic_cast<QFileDialog&>(dialog);
            shownIn = QFileInfo(open.directory().absolutePath()).canonicalFilePath();
            selected = open.selectedFiles();
            return int(QDialog::Accepted);
        };
        click("BitBtn1");
        EXPECT_EQ(shownIn, reports);
        ASSERT_EQ(selected.size(), 1);
        EXPECT_EQ(QFileInfo(selected[0]).canonicalFilePath(), reports + QStringLiteral("/stock.txt"));
        EXPECT_EQ(
            QFileInfo(form.txtFile()->text()).canonicalFilePath(), reports + QStringLiteral("/stock.txt"));
        EXPECT_TRUE(QFileInfo(form.txtFile()->text()).isAbsolute());
    }
    // Open takes only a file that is there.
    EXPECT_EQ(form.openDialog()->fileMode(), QFileDialog::ExistingFile);
    QDir::setCurrent(before);
}

// A step 2 that fails leaves no "Reading..." behind: the status line says what ended it, and the
// box names the file, with its full path.
TEST_F(MainFormTest, AFailedReadSaysWhyInTheStatusLineAndNamesTheFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    form.iniFileName()->setText(QStringLiteral(PLINTH_EXAMPLES "/stock.ini"));
    click("Button4");
    form.txtFile()->setText(QStringLiteral(PLINTH_EXAMPLES "/stock.txt"));
    click("Button1");
    ASSERT_TRUE(boxes.empty());
    ASSERT_TRUE(form.statusText()->text().startsWith(QStringLiteral("Read ")))
        << form.statusText()->text().toStdString();

    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    const QString missing = QDir(dir.path()).absoluteFilePath(QStringLiteral("missing.txt"));
    const struct {
        QString named;
        QString box;
    } cases[] = {
        { missing, QStringLiteral("File not found: ") + missing + QLatin1Char('.') },
        // Relative: from the working directory, as step 2 looked for it.
        { QStringLiteral("missing.txt"), QStringLiteral("File not found: ") + missing + QLatin1Char('.') },
        { QStringLiteral("no-such-dir/missing.txt"),
            QStringLiteral("Invalid filename: ") + dir.filePath(QStringLiteral("no-such-dir/missing.txt"))
                + QLatin1Char('.') },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.named.toStdString());
        boxes.clear();
        form.txtFile()->setText(c.named);
        click("Button1");
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].kind, MessageBox::Kind::Error);
        EXPECT_EQ(boxes[0].text, c.box);
        EXPECT_EQ(form.statusText()->text(), QStringLiteral("Reading failed: ") + c.box);
        EXPECT_TRUE(form.button(QStringLiteral("Button1"))->isEnabled());
    }
    QDir::setCurrent(before);
    // The grid kept the report read before.
    EXPECT_EQ(grid().rowCount(), 8);
}

TEST_F(MainFormTest, HebrewTitlesAndCellsAreDecodedForTheScreen)
{
    grid().setCell(1, 0, "\xF9\xED");
    grid().setCell(0, 1, "A17");
    grid().setCell(1, 1, "\xE0\xE1");
    form.gridChanged();
    RecordGridModel* model = form.gridModel();
    EXPECT_EQ(model->headerData(1, Qt::Horizontal).toString(), QString::fromUtf8("\u05E9\u05DD"));
    EXPECT_EQ(model->data(model->index(0, 0)).toString(), QStringLiteral("A17"));
    EXPECT_EQ(model->data(model->index(0, 1)).toString(), QString::fromUtf8("\u05D0\u05D1"));
}

TEST_F(MainFormTest, HandEditGoesIntoTheCoreCellAsCodePage1255)
{
    grid().setRowCount(3);
    form.gridChanged();
    form.show();
    settle();

    RecordGridView* view = form.grid();
    const QModelIndex cell = form.gridModel()->index(0, 2);
    view->setCurrentIndex(cell);
    view->edit(cell);
    auto* editor = view->viewport()->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    // A Hebrew word, and a check mark that code page 1255 cannot hold.
    editor->setText(QString::fromUtf8("\u05E9\u05DC\u05D5\u05DD \u2713"));
    pressKey(editor, Qt::Key_Return, QStringLiteral("\r"));
    settle();
    EXPECT_EQ(grid().cell(2, 1), "\xF9\xEC\xE5\xED ?");

    // The fixed column is shown but not edited.
    EXPECT_FALSE(form.gridModel()->flags(form.gridModel()->index(0, 0)) & Qt::ItemIsEditable);
    EXPECT_FALSE(form.gridModel()->setData(form.gridModel()->index(0, 0), QStringLiteral("x")));
    EXPECT_EQ(grid().cell(0, 1), "");
}

TEST_F(MainFormTest, GridChangedAppliesWidthsAndSelectsAndRevealsTheSelectedRow)
{
    RecordGridView* view = form.grid();
    const int widths[] = { 64, 82, 120, 85, 59, 61, 63 };
    for (int c = 0; c < 7; ++c)
        EXPECT_EQ(view->columnWidth(c), widths[c]) << c;
    EXPECT_EQ(view->verticalHeader()->sectionResizeMode(0), QHeaderView::Fixed);
    EXPECT_EQ(view->rowHeight(0), RecordGridView::kRowHeight);

    grid().setRowCount(1'000'002);
    grid().setColumnWidth(2, 200);
    grid().selectRow(900'000);
    form.show();
    form.gridChanged();
    settle();

    EXPECT_EQ(form.gridModel()->rowCount(), 1'000'001);
    EXPECT_EQ(view->columnWidth(2), 200);
    EXPECT_EQ(view->currentIndex().row(), 899'999);
    EXPECT_TRUE(view->selectionModel()->isSelected(form.gridModel()->index(899'999, 3)));
    EXPECT_FALSE(view->selectionModel()->isSelected(form.gridModel()->index(899'998, 3)));
    const QRect shown = view->visualRect(form.gridModel()->index(899'999, 1));
    EXPECT_TRUE(view->viewport()->rect().intersects(shown));

    // A width the user drags stays when the grid is refreshed.
    view->horizontalHeader()->resizeSection(3, 150);
    form.gridChanged();
    EXPECT_EQ(view->columnWidth(3), 150);
    EXPECT_EQ(grid().columnWidth(3), 150);
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// The key column is as wide as its ten-character field needs; its divider drags like any other
// and the width stays through another read; a key the column cuts shows whole on hover.
TEST_F(MainFormTest, KeyColumnFitsItsFieldDragsWiderAndShowsACutKeyWhole)
{
    QTemporaryDir dir;
    const QString report = dir.filePath(QStringLiteral("keys.txt"));
    writeFile(report, "K000000001 x\r\nK000000002 y\r\n");
    const QString ini = dir.filePath(QStringLiteral("keys.ini"));
    writeFile(ini,
        "[SETUP]\nTXTFILE=" + report.toUtf8()
            + "\n[PRIMARY]\nNAME=Key\nSTARTCHAR=1\nENDCHAR=10\n[FIELD1]\nNAME=Rest\nSTARTCHAR=12\nENDCHAR="
              "12\n");
    form.iniFileName()->setText(ini);
    form.show();
    click("Button4");
    click("Button1");
    settle();
    ASSERT_EQ(form.workflow().state(), WorkflowState::TextRead);
    RecordGridView* view = form.grid();
    QTableView* fixed = view->fixedColumnView();
    const QModelIndex key = fixed->model()->index(0, 0);
    ASSERT_EQ(key.data().toString(), QStringLiteral("K000000001"));
    const int keyWidth = view->fontMetrics().horizontalAdvance(key.data().toString());
    EXPECT_GT(fixed->columnWidth(0), keyWidth);
    EXPECT_EQ(view->columnWidth(0), fixed->columnWidth(0));
    EXPECT_EQ(fixed->width(), fixed->columnWidth(0));

    // A whole key shows no tip.
    const auto hover = [&](const QModelIndex& index) {
        const QPoint at = fixed->visualRect(index).center();
        QHelpEvent help(QEvent::ToolTip, at, fixed->viewport()->mapToGlobal(at));
        QApplication::sendEvent(fixed->viewport(), &help);
    };
    hover(key);
    EXPECT_FALSE(QToolTip::isVisible());

    // The divider the user sees is the fixed column's; dragged 40 pixels to the right.
    QHeaderView* header = fixed->horizontalHeader();
    const int before = header->sectionSize(0);
    const QPoint grip(before - 1, header->height() / 2);
    QTest::mousePress(header->viewport(), Qt::LeftButton, {}, grip);
    QTest::mouseMove(header->viewport(), grip + QPoint(40, 0));
    QTest::mouseRelease(header->viewport(), Qt::LeftButton, {}, grip + QPoint(40, 0));
    EXPECT_EQ(fixed->columnWidth(0), before + 40);
    EXPECT_EQ(view->columnWidth(0), before + 40);
    EXPECT_EQ(grid().columnWidth(0), before + 40);
    EXPECT_EQ(fixed->width(), before + 40);
    click("Button1");
    settle();
    EXPECT_EQ(view->columnWidth(0), before + 40);

    // Narrowed until it cuts the key: hovering shows the whole key.
    header->resizeSection(0, keyWidth / 2);
    EXPECT_EQ(view->columnWidth(0), keyWidth / 2);
    hover(fixed->model()->index(1, 0));
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), QStringLiteral("K000000002"));
}

// "/AUTORUN" in the window whose server refuses the connection: the log names the server before
// the procedure's own lines, and the program ends with status 1, as without the window.
TEST_F(MainFormTest, AFailedConnectionUnderAutorunIsLoggedAndEndsTheProgramWithOne)
{
    QTemporaryDir dir;
    form.setArguments({ QStringLiteral("/AUTORUN"),
        QStringLiteral("/I=")
            + writeExampleConfig(dir.path(), QStringLiteral("plinth_demo"),
                { { QStringLiteral("SQLHOST"), QStringLiteral("127.0.0.1:1") },
                    { QStringLiteral("SQLUSER"), QStringLiteral("plinth") },
                    { QStringLiteral("SQLPW"), QStringLiteral("none") } }) });
    EXPECT_EQ(form.exitStatus(), 0);
    form.show();
    settle();
    EXPECT_EQ(form.activationRuns(), 1);
    EXPECT_FALSE(form.isVisible());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].text.startsWith(QStringLiteral("Can't connect to server on '127.0.0.1' (")));
    const QStringList lines = form.logWin()->lines();
    const qsizetype failed
        = lines.indexOf(QStringLiteral("CONNECTION FAILED: plinth@127.0.0.1:1: ") + boxes[0].text);
    ASSERT_GT(failed, 0) << lines.join(u'\n').toStdString();
    EXPECT_EQ(lines.value(failed - 1), QStringLiteral("DONE READING TXT FILE:"));
    EXPECT_EQ(lines.value(failed + 1), QStringLiteral("DONE CONNECTION TO SQL SERVER:"));
    EXPECT_EQ(lines.value(failed + 2), QStringLiteral("DONE UPDATING TABLE:"));
    EXPECT_TRUE(
        form.logWin()->view()->model()->index(int(failed), 0).data(Qt::FontRole).value<QFont>().bold());
    EXPECT_EQ(form.exitStatus(), 1);
}

// Step 1 says what it loaded; RESET takes away the outcome of a run on what it drops.
TEST_F(MainFormTest, TheStatusBarSaysWhatTheLoadDidAndResetClearsTheOutcome)
{
    QTemporaryDir dir;
    form.iniFileName()->setText(writeExampleConfig(dir.path(), QStringLiteral("plinth_demo")));
    form.show();
    click("Button4");
    ASSERT_EQ(form.workflow().state(), WorkflowState::ConfigurationLoaded);
    EXPECT_EQ(form.statusText()->text(), QStringLiteral("Loaded stock.ini: 10 columns, table stock"));

    RunOutcome outcome;
    outcome.summary = "SUMMARY: 6 records: 6 written (2 updated, 4 inserted), 0 not written, 0.1 s";
    form.showOutcome(outcome);
    EXPECT_EQ(form.outcomeWord()->text(), QStringLiteral("written"));
    EXPECT_EQ(form.statusText()->text(), QString::fromStdString(outcome.summary.substr(9)));
    EXPECT_FALSE(form.statusText()->styleSheet().isEmpty());
    click("Button3");
    EXPECT_EQ(form.statusText()->text(), QString());
    EXPECT_FALSE(form.outcomeWord()->isVisible());
    EXPECT_TRUE(form.statusText()->styleSheet().isEmpty());
}

TEST_F(MainFormTest, GridThatShrankUnseenIsPaintedWithoutErrors)
{
    grid().setRowCount(50);
    grid().setCell(3, 40, "gone soon");
    form.gridChanged();
    form.show();
    settle();
    // The reader cuts the grid back and fills it again before it tells the window.
    grid().setRowCount(2);
    EXPECT_EQ(form.gridModel()->data(form.gridModel()->index(39, 3)).toString(), QString());
    form.grid()->viewport()->repaint();
    form.keepPainted();
    EXPECT_EQ(form.gridModel()->rowCount(), 1);
}

TEST_F(MainFormTest, BottomButtonsKeepToTheBottomLeftAndTheGridGrows)
{
    form.show();
    settle();
    const QPoint exitAt = form.button(QStringLiteral("Button5"))->pos();
    const QPoint loginAt = form.button(QStringLiteral("LoginButton"))->pos();
    const QPoint stepAt = form.button(QStringLiteral("Button4"))->pos();
    const QSize gridSize = form.grid()->size();

    form.resize(form.width() + 120, form.height() + 80);
    settle();
    EXPECT_EQ(form.button(QStringLiteral("Button5"))->pos(), exitAt + QPoint(0, 80));
    EXPECT_EQ(form.button(QStringLiteral("LoginButton"))->pos(), loginAt + QPoint(0, 80));
    EXPECT_EQ(form.button(QStringLiteral("Button4"))->pos(), stepAt);
    EXPECT_EQ(form.grid()->size(), gridSize + QSize(120, 80));
    EXPECT_EQ(form.grid()->pos(), QPoint(152, 0));
}

// At its minimum size no control covers another, each is whole inside the window, and the grid
// keeps room to show something; the status bar and the menu keep to their own strips.
TEST_F(MainFormTest, AtItsMinimumSizeNothingOverlaps)
{
    form.show();
    settle();
    const QSize minimum = form.minimumSize();
    EXPECT_GE(minimum.width(), 400);
    EXPECT_GE(minimum.height(), 365);
    form.resize(minimum);
    settle();
    ASSERT_EQ(form.size(), minimum);
    QWidget* client = form.centralWidget();
    QList<QWidget*> controls;
    for (QObject* child : client->children())
        if (auto* widget = qobject_cast<QWidget*>(child); widget && widget->isVisible())
            controls << widget;
    ASSERT_GE(controls.size(), 13);
    for (qsizetype i = 0; i < controls.size(); ++i) {
        const QRect at = controls[i]->geometry();
        EXPECT_TRUE(client->rect().contains(at))
            << controls[i]->objectName().toStdString() << " outside the window";
        for (qsizetype j = i + 1; j < controls.size(); ++j)
            EXPECT_FALSE(at.intersects(controls[j]->geometry()))
                << controls[i]->objectName().toStdString() << " covers "
                << controls[j]->objectName().toStdString();
    }
    EXPECT_GE(form.grid()->width(), 100);
    EXPECT_GE(form.grid()->height(), 100);
    const QRect clientOnForm(client->mapTo(&form, QPoint(0, 0)), client->size());
    EXPECT_FALSE(clientOnForm.intersects(form.statusBar()->geometry()));
    EXPECT_FALSE(clientOnForm.intersects(form.menuBar()->geometry()));

    // A long outcome does not widen the window; the status line shows it whole on hover.
    const QString summary = QStringLiteral("SUMMARY: 1000000 records: 999998 written (500000 updated, 499998 "
                                           "inserted), 2 not written, 1234.5 s");
    RunOutcome outcome;
    outcome.summary = summary.toStdString();
    form.showOutcome(outcome);
    settle();
    EXPECT_EQ(form.size(), minimum);
    EXPECT_EQ(form.statusText()->toolTip(), QStringLiteral("written: ") + summary.mid(9));
    EXPECT_GE(form.outcomeWord()->width(), form.outcomeWord()->sizeHint().width());
}

// Without a window manager to place it, the log window opens beside the main window, or at the
// edge of the screen with more room, on the screen: not over the middle of the grid.
TEST_F(MainFormTest, TheLogWindowDoesNotOpenOverTheMiddleOfTheMainWindow)
{
    form.show();
    settle();
    form.showLog();
    settle();
    const QRect log = form.logWin()->frameGeometry();
    EXPECT_FALSE(log.contains(form.frameGeometry().center()))
        << log.x() << "," << log.y() << " " << log.width() << "x" << log.height();
    EXPECT_FALSE(
        log.contains(form.grid()->mapTo(&form, form.grid()->rect().center()) + form.geometry().topLeft()));
    EXPECT_TRUE(form.screen()->availableGeometry().contains(log));
    // Moved by the person, it stays where it was put.
    form.setLogVisible(false);
    form.logWin()->move(10, 20);
    form.showLog();
    EXPECT_EQ(form.logWin()->pos(), QPoint(10, 20));
}

// The login window opens beside the main window, not at a fixed place on the screen.
TEST_F(MainFormTest, TheLoginWindowOpensBesideTheMainWindow)
{
    const QRect screen = form.screen()->availableGeometry();
    for (const QPoint& at : { screen.topLeft(), screen.topLeft() + QPoint(screen.width() / 3, 20) }) {
        form.move(at);
        form.resize(form.minimumSize());
        form.show();
        settle();
        QRect login;
        answerDialog = [&](QDialog& dialog) {
            login = dialog.frameGeometry();
            return int(QDialog::Rejected);
        };
        click("LoginButton");
        ASSERT_FALSE(login.isEmpty());
        EXPECT_FALSE(login.intersects(form.frameGeometry()))
            << login.x() << "," << login.y() << " beside " << form.x() << "," << form.y();
        EXPECT_TRUE(screen.contains(login));
    }
}

// A window shown, or sized, larger than its screen is brought back onto it: the buttons at its
// foot and the status line stay in reach.
TEST_F(MainFormTest, AWindowLargerThanTheScreenIsBroughtBackOntoIt)
{
    const QRect screen = form.screen()->availableGeometry();
    const auto expectAllOnScreen = [&] {
        EXPECT_TRUE(screen.contains(form.frameGeometry()))
            << form.x() << "," << form.y() << " " << form.width() << "x" << form.height();
        for (const char* name : { "LoginButton", "LogWinButton", "Button3", "Button5" }) {
            QPushButton* button = form.button(QLatin1String(name));
            EXPECT_TRUE(screen.contains(QRect(button->mapToGlobal(QPoint(0, 0)), button->size()))) << name;
        }
        QStatusBar* status = form.statusBar();
        EXPECT_TRUE(screen.contains(QRect(status->mapToGlobal(QPoint(0, 0)), status->size())));
    };
    form.move(screen.topLeft() + QPoint(60, 90));
    form.resize(screen.width() + 600, screen.height() + 400);
    form.show();
    settle();
    expectAllOnScreen();

    form.resize(screen.width() + 200, screen.height() + 100);
    settle();
    expectAllOnScreen();
    // A window that fits is left as it is.
    form.resize(form.minimumSize());
    form.move(screen.topLeft() + QPoint(10, 10));
    settle();
    EXPECT_EQ(form.size(), form.minimumSize());
    EXPECT_EQ(form.pos(), screen.topLeft() + QPoint(10, 10));
}

// A Date field of 8 characters shows as yyyy-mm-dd, whole; the last column reaches the grid's
// right edge while the columns are narrower than the grid, and has its own width back once the
// grid is narrower than they are.
TEST_F(MainFormTest, DatesShowWholeAndTheLastColumnReachesTheGridsEdge)
{
    // Two narrow columns after the key: a dd/mm/yy date and a short code.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile report(dir.filePath(QStringLiteral("dates.txt")));
    ASSERT_TRUE(report.open(QIODevice::WriteOnly));
    report.write("A1 12/12/26 X\r\nA2 01/02/99 Y\r\n");
    report.close();
    QFile ini(dir.filePath(QStringLiteral("dates.ini")));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[SETUP]\nTXTFILE=" + report.fileName().toUtf8()
        + "\nDATEFORMAT=dd/mm/yy\nDATESEPARATOR=/\n"
          "[PRIMARY]\nNAME=Key\nSTARTCHAR=1\nENDCHAR=2\n"
          "[FIELD_ON]\nNAME=On\nSTARTCHAR=4\nENDCHAR=11\nFIELDTYPE=Date\n"
          "[FIELD_CODE]\nNAME=Code\nSTARTCHAR=13\nENDCHAR=13\nFIELDTYPE=String\n");
    ini.close();
    form.iniFileName()->setText(ini.fileName());
    click("Button4");
    click("Button1");
    ASSERT_TRUE(boxes.empty());
    ASSERT_EQ(grid().rowCount(), 4);
    form.resize(700, 400);
    form.show();
    settle();

    RecordGridView* view = form.grid();
    QHeaderView* header = view->horizontalHeader();
    const int margin = 2 * (view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1);
    for (int row = 1; row <= 2; ++row) {
        const QString shown = cp1255::decode(grid().cell(1, row));
        ASSERT_EQ(shown.size(), 10) << shown.toStdString();
        EXPECT_LE(view->fontMetrics().horizontalAdvance(shown) + margin, header->sectionSize(1));
    }

    const int last = header->count() - 1;
    const int ownWidth = grid().columnWidth(last);
    const auto reachesTheEdge = [&] {
        return header->sectionViewportPosition(last) + header->sectionSize(last) == view->viewport()->width();
    };
    EXPECT_TRUE(reachesTheEdge()) << header->length() << " of " << view->viewport()->width();
    EXPECT_GT(header->sectionSize(last), ownWidth);
    // The stretch is the view's: the grid keeps the column's own width, and a refresh keeps both.
    form.gridChanged();
    settle();
    EXPECT_TRUE(reachesTheEdge());
    EXPECT_EQ(grid().columnWidth(last), ownWidth);

    // Columns wider than the grid: the last one has its own width back.
    header->resizeSection(1, view->viewport()->width());
    settle();
    EXPECT_GT(header->length(), view->viewport()->width());
    EXPECT_EQ(header->sectionSize(last), ownWidth);
    EXPECT_EQ(grid().columnWidth(last), ownWidth);
}

TEST_F(MainFormTest, LogVisibilityIsSavedAndRestoredAroundAnUpdate)
{
    form.appendLog("line while hidden");
    ASSERT_FALSE(form.isLogVisible());
    form.showLog();
    EXPECT_TRUE(form.isLogVisible());
    form.keepPainted();
    form.setLogVisible(false);
    EXPECT_FALSE(form.isLogVisible());
    EXPECT_EQ(form.logWin()->lines(),
        (QStringList { QStringLiteral("PLINTH LOG:"), QStringLiteral("line while hidden") }));
}

TEST_F(MainFormTest, ActivationRunsTheCommandLineOnlyOnFirstShowingAndFromOwnWindows)
{
    form.show();
    form.activateWindow();
    settle();
    ASSERT_EQ(form.activationRuns(), 1);

    // A message box that closes hands the focus back without counting.
    MessageBox::setAnswerer(nullptr);
    QTimer::singleShot(0, [] {
        if (QWidget* box = QApplication::activeModalWidget())
            box->close();
    });
    form.showMessage("Already Read INI File");
    form.activateWindow();
    settle();
    ASSERT_EQ(QGuiApplication::focusWindow(), form.windowHandle());
    EXPECT_EQ(form.activationRuns(), 1);

    // The log that a table update hides hands the focus back without counting either.
    form.showLog();
    form.logWin()->activateWindow();
    settle();
    form.setLogVisible(false);
    form.activateWindow();
    settle();
    EXPECT_EQ(form.activationRuns(), 1);

    // Coming back from the log window the user had opened beside it does count.
    form.logWin()->show();
    form.logWin()->activateWindow();
    settle();
    ASSERT_EQ(QGuiApplication::focusWindow(), form.logWin()->windowHandle());
    form.activateWindow();
    settle();
    EXPECT_EQ(form.activationRuns(), 2);
}

} // namespace
