#include "gui/TMainForm.h"

#include "app/ExitStatus.h"
#include "app/HeadlessSupport.h"
#include "app/HeadlessUi.h"
#include "app/LogFile.h"
#include "check/ConfigCheck.h"
#include "controls/MessageBox.h"
#include "controls/TDBLabelNEdit.h"
#include "gui/RecordGridModel.h"
#include "gui/RecordGridView.h"
#include "gui/RunStatusBar.h"
#include "gui/TCheckWin.h"
#include "gui/TLayoutWin.h"
#include "gui/TLogWin.h"
#include "gui/TLoginWin.h"
#include "gui/TOutcomeNotice.h"
#include "gui/TPropertiesWin.h"
#include "import/FieldRules.h"
#include "text/Cp1255.h"
#include "text/FileLookup.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFontDatabase>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <cstdio>
#include <optional>

namespace {

// The client area the positions below are measured in; the grid fills its right part, and
// the bottom buttons keep their distance to its lower edge.
constexpr int kClientWidth = 533;
constexpr int kClientHeight = 447;
constexpr QRect kGridRect(152, 0, 379, 447);
// The last step button: the bottom buttons, which keep their distance to the window's lower
// edge, must not climb over it; and the grid keeps some room.
constexpr QRect kButton2Rect(7, 224, 121, 25);
constexpr int kMinimumGridWidth = 120;

struct BottomButton {
    const char* name;
    const char* text;
    QRect rect;
};

constexpr BottomButton kBottomButtons[] = {
    { "LoginButton", "LOGIN", QRect(7, 370, 58, 17) },
    { "LogWinButton", "LOG", QRect(72, 370, 57, 17) },
    { "Button3", "RESET", QRect(7, 394, 58, 17) },
    { "Button5", "EXIT", QRect(7, 419, 58, 17) },
};

} // namespace

TMainForm::TMainForm(QWidget* parent)
    : QMainWindow(parent)
    , m_workflow(*this)
    , m_arguments(QCoreApplication::arguments().mid(1))
{
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QStringLiteral("Plinth"));
    QFont font = this->font();
    font.setPixelSize(11);
    setFont(font);

    createMenu();
    createControls();
    // Shows a long step's progress, with Stop beside it, and how the last one ended.
    m_status = new RunStatusBar(*this);
    qApp->installEventFilter(this);
    connect(m_status->stopButton(), &QPushButton::clicked, this, &TMainForm::StopClick);
    // Esc stops a step from whichever of the program's windows has the focus.
    m_stopShortcut = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    m_stopShortcut->setContext(Qt::ApplicationShortcut);
    m_stopShortcut->setEnabled(false);
    connect(m_stopShortcut, &QShortcut::activated, this, &TMainForm::StopClick);

    m_openDialog1 = new QFileDialog(this, QStringLiteral("Open Text file"));
    m_openDialog1->setObjectName(QStringLiteral("OpenDialog1"));
    m_openDialog1->setOption(QFileDialog::DontUseNativeDialog);
    m_openDialog1->setAcceptMode(QFileDialog::AcceptOpen);
    // Open takes only a file that is there: step 2 would refuse any other.
    m_openDialog1->setFileMode(QFileDialog::ExistingFile);
    m_openDialog1->setNameFilters(
        { QStringLiteral("Dos text files (*.txt)"), QStringLiteral("Any file (*.*)") });
    m_openDialog1->setDefaultSuffix(QStringLiteral("txt"));

    // The poll does nothing until a configuration names a serial port.
    m_timer1 = new QTimer(this);
    m_timer1->setObjectName(QStringLiteral("Timer1"));
    m_timer1->setInterval(50);
    connect(m_timer1, &QTimer::timeout, this, &TMainForm::Timer1Timer);
    m_timer1->start();

    connect(qApp, &QGuiApplication::focusWindowChanged, this, &TMainForm::onFocusWindowChanged);

    move(275, 188);
    resize(kClientWidth, kClientHeight + menuBar()->sizeHint().height());
    const int topOfBottomButtons = kBottomButtons[0].rect.top();
    fitButtonsToTheirTexts();
    m_client->setMinimumSize(
        m_gridLeft + kMinimumGridWidth, kButton2Rect.bottom() + 1 + 8 + (kClientHeight - topOfBottomButtons));
    applyMinimumSize();

    m_logWin = new TLogWin(this);
    connect(m_logWin, &TLogWin::noteEntered, this,
        [this](const QString& note) { appendLog("NOTE: " + cp1255::encode(note)); });
    m_loginWin = new TLoginWin(this);
    m_propertiesWin = new TPropertiesWin(this);
    m_status->setNoticeAvoids(m_logWin);
    m_checkWin = new TCheckWin(this);
    connect(m_checkWin, &TCheckWin::checkAgainRequested, this, &TMainForm::CheckConfigurationClick);
    m_layoutWin = new TLayoutWin(this);
}

TMainForm::~TMainForm()
{
    // Windows that close from here on must not reach the handlers of a form being destroyed.
    disconnect(qApp, nullptr, this, nullptr);
    qApp->removeEventFilter(this);
    m_timer1->stop();
    // An open cell editor commits into the workflow's grid when it goes; let the views go while
    // the workflow, a member, still lives.
    delete m_client;
    delete m_gridModel;
}

void TMainForm::createMenu()
{
    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    const auto addDisabled = [file](const QString& text, const QKeySequence& shortcut) {
        QAction* action = file->addAction(text);
        action->setShortcut(shortcut);
        action->setEnabled(false);
        return action;
    };
    addDisabled(QStringLiteral("&New..."), QKeySequence(QStringLiteral("Ctrl+N")));
    addDisabled(QStringLiteral("&Open..."), QKeySequence(QStringLiteral("Ctrl+O")));
    addDisabled(QStringLiteral("&Save"), QKeySequence(QStringLiteral("Ctrl+S")));
    file->addSeparator();
    m_properties1 = addDisabled(QStringLiteral("Properties"), QKeySequence());
    m_properties1->setObjectName(QStringLiteral("Properties1"));
    connect(m_properties1, &QAction::triggered, this, &TMainForm::Properties1Click);
    QAction* exit = file->addAction(QStringLiteral("E&xit"));
    exit->setObjectName(QStringLiteral("Exit1"));
    exit->setShortcut(QKeySequence(QStringLiteral("Alt+X")));
    connect(exit, &QAction::triggered, this, &TMainForm::Exit1Click);
    QMenu* tools = menuBar()->addMenu(QStringLiteral("&Tools"));
    tools->setObjectName(QStringLiteral("Tools1"));
    QAction* check = tools->addAction(QStringLiteral("&Check configuration"));
    check->setObjectName(QStringLiteral("CheckConfiguration1"));
    connect(check, &QAction::triggered, this, &TMainForm::CheckConfigurationClick);
    QAction* layout = tools->addAction(QStringLiteral("&Layout view"));
    layout->setObjectName(QStringLiteral("LayoutView1"));
    connect(layout, &QAction::triggered, this, &TMainForm::LayoutViewClick);
    QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
    help->setObjectName(QStringLiteral("Help1"));
}

void TMainForm::createControls()
{
    m_client = new QWidget(this);
    setCentralWidget(m_client);

    const auto makeField = [this](const char* name, const char* caption, QPoint at) {
        auto* field = new TDBLabelNEdit(m_client);
        field->setObjectName(QLatin1String(name));
        field->setLabelPos(lpTopLeft);
        field->setEditWidth(121);
        field->setInputKind(ikEnglish);
        field->setCaption(QLatin1String(caption));
        field->loaded();
        field->move(at);
        return field;
    };
    m_iniFileName = makeField("INIFILENAME", "INI File", { 6, 5 });
    m_iniFileName->setText(QStringLiteral("QUORVANE.INI"));
    m_dbName = makeField("DBName", "DB Name", { 8, 45 });
    m_txtFile = makeField("TXTFile", "TXT File", { 7, 84 });

    const auto makeButton = [this](const char* name, const char* text, QRect rect) {
        auto* button = new QPushButton(QLatin1String(text), m_client);
        button->setObjectName(QLatin1String(name));
        button->setGeometry(rect);
        button->setAutoDefault(false);
        return button;
    };
    // Clear of the TXT File field and of the grid.
    QPushButton* bitBtn1 = makeButton("BitBtn1", "...", QRect(130, 99, 18, 22));
    QFont bold = bitBtn1->font();
    bold.setBold(true);
    bold.setPixelSize(16);
    bitBtn1->setFont(bold);
    // Alt and the step's number press a step button.
    QPushButton* button4 = makeButton("Button4", "&1. Read INI File", QRect(8, 128, 121, 25));
    QPushButton* button1 = makeButton("Button1", "&2. Read TXT File", QRect(7, 160, 122, 25));
    QPushButton* connectButton = makeButton("Connect", "&3. Connect to SQL", QRect(7, 192, 122, 25));
    QPushButton* button2 = makeButton("Button2", "&4. Update SQL Table", kButton2Rect);
    QPushButton* bottom[std::size(kBottomButtons)];
    for (size_t i = 0; i < std::size(kBottomButtons); ++i)
        bottom[i] = makeButton(kBottomButtons[i].name, kBottomButtons[i].text, kBottomButtons[i].rect);
    QPushButton* loginButton = bottom[0];
    QPushButton* logWinButton = bottom[1];
    QPushButton* button3 = bottom[2];
    QPushButton* button5 = bottom[3];

    m_grid = new RecordGridView(m_client);
    m_grid->setObjectName(QStringLiteral("StringGrid1"));
    m_grid->setGeometry(kGridRect);
    m_gridLeft = kGridRect.left();
    QFont gridFont = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    gridFont.setPixelSize(11);
    m_grid->setFont(gridFont);
    m_gridModel = new RecordGridModel(m_workflow.model().grid, this);
    m_grid->setModel(m_gridModel);
    applyColumnWidths();
    connect(
        m_grid->horizontalHeader(), &QHeaderView::sectionResized, this, [this](int column, int, int width) {
            // A column the user widened keeps its width when the grid is refreshed; the width
            // the view gives the last column to reach the grid's edge is not the column's own.
            RecordGrid& grid = m_workflow.model().grid;
            if (column < grid.columnCount() && !m_gridModel->isStale() && !m_grid->isFillingLastColumn())
                grid.setColumnWidth(column, width);
        });

    connect(button4, &QPushButton::clicked, this, &TMainForm::ReadINIFile);
    connect(button1, &QPushButton::clicked, this, &TMainForm::Button1Click);
    connect(connectButton, &QPushButton::clicked, this, &TMainForm::ConnectClick);
    connect(button2, &QPushButton::clicked, this, &TMainForm::UpdateSQLTable);
    connect(button3, &QPushButton::clicked, this, &TMainForm::Button3Click);
    connect(button5, &QPushButton::clicked, this, &TMainForm::Button5Click);
    connect(logWinButton, &QPushButton::clicked, this, &TMainForm::LogWinButtonClick);
    connect(loginButton, &QPushButton::clicked, this, &TMainForm::LoginButtonClick);
    connect(bitBtn1, &QPushButton::clicked, this, &TMainForm::BitBtn1Click);

    const QList<QWidget*> tabOrder { m_dbName, connectButton, button1, m_grid, button2, button3,
        m_iniFileName, button4, button5, m_txtFile, logWinButton, loginButton, bitBtn1 };
    for (qsizetype i = 1; i < tabOrder.size(); ++i)
        setTabOrder(tabOrder[i - 1], tabOrder[i]);
    m_dbName->setFocus();
}

QPushButton* TMainForm::stopButton() const
{
    return m_status->stopButton();
}

QLabel* TMainForm::statusText() const
{
    return m_status->statusText();
}

QLabel* TMainForm::outcomeWord() const
{
    return m_status->outcomeWord();
}

QLabel* TMainForm::refusalText() const
{
    return m_status->refusalText();
}

TOutcomeNotice* TMainForm::outcomeNotice() const
{
    return m_status->notice();
}

QPushButton* TMainForm::button(const QString& objectName) const
{
    return findChild<QPushButton*>(objectName);
}

void TMainForm::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    placeBottomControls();
    // Larger than the screen, the window would put its bottom buttons and its status line out of
    // reach: it is brought back once the resize is over.
    if (isVisible() && !isMaximized() && !isFullScreen() && screen()) {
        const QSize room = screen()->availableGeometry().size() - (frameGeometry().size() - size());
        if (size().width() > room.width() || size().height() > room.height())
            QMetaObject::invokeMethod(this, &TMainForm::keepOnScreen, Qt::QueuedConnection);
    }
}

void TMainForm::keepOnScreen()
{
    if (!screen() || isMaximized() || isFullScreen())
        return;
    const QRect available = screen()->availableGeometry();
    const QSize decoration = frameGeometry().size() - size();
    const QSize fitting = size().boundedTo(available.size() - decoration).expandedTo(minimumSize());
    if (fitting != size())
        resize(fitting);
    const QSize frame = fitting + decoration;
    const QPoint at = frameGeometry().topLeft();
    const int x = std::max(available.left(), std::min(at.x(), available.right() + 1 - frame.width()));
    const int y = std::max(available.top(), std::min(at.y(), available.bottom() + 1 - frame.height()));
    if (QPoint(x, y) != at)
        move(x, y);
}

void TMainForm::placeBottomControls()
{
    const int width = m_client->width();
    const int height = m_client->height();
    for (const BottomButton& bottom : kBottomButtons) {
        if (QPushButton* b = button(QLatin1String(bottom.name)))
            b->move(b->x(), height - (kClientHeight - bottom.rect.top()));
    }
    m_grid->setGeometry(m_gridLeft, kGridRect.top(),
        std::max(0, width - m_gridLeft - (kClientWidth - kGridRect.right() - 1)),
        std::max(0, height - (kClientHeight - kGridRect.height())));
}

void TMainForm::fitButtonsToTheirTexts()
{
    // A wider desktop font would cut the labels at their designed widths: the buttons grow to
    // their texts, each keeping its place, and the grid moves right to make room.
    // The text and the button's frame, and a little air for a label of words.
    const auto needed = [this](const QPushButton& button) {
        constexpr int air = 3;
        QString text = button.text();
        text.remove(QLatin1Char('&'));
        const int frame = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, &button);
        return button.fontMetrics().horizontalAdvance(text) + 2 * (frame + air);
    };
    int stepsRight = 0;
    for (const char* name : { "Button4", "Button1", "Connect", "Button2" }) {
        QPushButton* step = button(QLatin1String(name));
        step->resize(std::max(step->width(), needed(*step)), step->height());
        stepsRight = std::max(stepsRight, step->geometry().right());
    }
    // The bottom buttons: LOG after LOGIN on their row.
    QPushButton* login = button(QStringLiteral("LoginButton"));
    QPushButton* log = button(QStringLiteral("LogWinButton"));
    for (QPushButton* small :
        { login, log, button(QStringLiteral("Button3")), button(QStringLiteral("Button5")) })
        small->resize(std::max(small->width(), needed(*small)), small->height());
    log->move(std::max(log->x(), login->geometry().right() + 1 + 6), log->y());
    QPushButton* browse = button(QStringLiteral("BitBtn1"));
    // Three dots need no air, nor the frame: the button is as narrow as the room beside the field.
    browse->resize(
        std::max(browse->width(), browse->fontMetrics().horizontalAdvance(browse->text())), browse->height());
    const int besideField = m_txtFile->geometry().right() + 2;
    browse->move(std::max(browse->x(), besideField), browse->y());
    const int rightmost = std::max({ stepsRight, log->geometry().right(), browse->geometry().right() });
    m_gridLeft = std::max(kGridRect.left(), rightmost + 1 + 3);
}

void TMainForm::applyMinimumSize()
{
    // 400 by 365 at least, and no less than the controls, the menu and the status bar need.
    layout()->activate();
    const QSize needed = layout()->totalMinimumSize();
    setMinimumSize(std::max(400, needed.width()), std::max(365, needed.height()));
}

void TMainForm::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // The style has now measured the menu and the status bar as the screen shows them.
    applyMinimumSize();
    // The first showing counts as an activation even where no window manager hands out the
    // focus (a bare X server, the offscreen platform).
    if (!m_shown) {
        m_shown = true;
        keepOnScreen();
        QMetaObject::invokeMethod(this, &TMainForm::FormShow, Qt::QueuedConnection);
    }
}

int TMainForm::runModal(QDialog& dialog)
{
    if (m_modalRunner)
        return m_modalRunner(dialog);
    return dialog.exec();
}

void TMainForm::onFocusWindowChanged(QWindow* window)
{
    // After the first showing, the command-line handling runs again when the focus comes back
    // from another window of the program that is not modal. Closing a modal window or a message box
    // and coming back from another program do not count, and neither does the focus the main
    // window gets back when the program itself hides the log after a table update.
    if (window && (window->type() == Qt::Popup || window->type() == Qt::ToolTip))
        return;
    if (window && window == windowHandle()) {
        const bool ignore = m_ignoreNextActivation;
        m_ignoreNextActivation = false;
        if (!ignore && m_previousFocus == FocusSource::OwnWindow)
            QMetaObject::invokeMethod(this, &TMainForm::FormShow, Qt::QueuedConnection);
    }
    if (!window)
        m_previousFocus = FocusSource::Outside;
    else if (window->modality() != Qt::NonModal)
        m_previousFocus = FocusSource::ModalWindow;
    else
        m_previousFocus = FocusSource::OwnWindow;
}

void TMainForm::applyColumnWidths()
{
    const RecordGrid& grid = m_workflow.model().grid;
    QHeaderView* header = m_grid->horizontalHeader();
    for (int column = 0; column < grid.columnCount() && column < header->count(); ++column) {
        if (header->sectionSize(column) != grid.columnWidth(column))
            header->resizeSection(column, grid.columnWidth(column));
    }
}

// --- UserInterface ---------------------------------------------------------------------------

void TMainForm::showMessage(const std::string& text)
{
    ++m_boxesShown;
    MessageBox::message(this, cp1255::decode(text));
}

void TMainForm::showError(const std::string& text)
{
    showErrorBox(cp1255::decode(text));
}

void TMainForm::showReportFileError(const std::string& text, const std::string& path)
{
    // Named as step 2 resolved it: a relative name is taken from the working directory.
    QString message = cp1255::decode(text);
    if (message.endsWith(QLatin1Char('.')))
        message.chop(1);
    const QString file = QDir::toNativeSeparators(QFileInfo(cp1255::decode(path)).absoluteFilePath());
    showErrorBox(message + QLatin1String(": ") + file + QLatin1Char('.'));
}

void TMainForm::showErrorBox(const QString& text)
{
    ++m_boxesShown;
    // A long step that an error ended says so where its progress stood.
    if (m_unsaidRunEnd) {
        const QString step = *m_unsaidRunEnd == RunProgress::Kind::Read ? QStringLiteral("Reading failed: ")
                                                                        : QStringLiteral("Writing failed: ");
        m_unsaidRunEnd.reset();
        m_status->setStatus(step + text, RunStatusBar::Tone::Bad);
    }
    MessageBox::error(this, text);
}

int TMainForm::exitStatus() const
{
    if (m_workflow.autorunEnd() == Workflow::AutorunEnd::NotRun)
        return 0;
    // What --batch gives for the same file: a configuration it refuses to run is an error (2),
    // even though the window ran its steps as they are documented.
    if (!m_configurationErrors.isEmpty())
        return 2;
    const int status = autorunExitStatus(m_workflow, m_boxesShown);
    // A log file that could not be written is a failure the job should hear of, as without windows.
    return status == 0 && m_logFileFailed ? 1 : status;
}

void TMainForm::showLoginModal()
{
    placeBeside(*m_loginWin);
    runModal(*m_loginWin);
}

void TMainForm::setLogFile(std::unique_ptr<LogFile> file, int windowLines)
{
    m_logFile = std::move(file);
    m_logWin->setTail(windowLines, m_logFile ? m_logFile->location() : QString());
}

void TMainForm::appendLogEntry(const std::string& line, LogKind kind)
{
    m_logWin->appendLine(line, kind);
    if (!m_logFile)
        return;
    const int files = m_logFile->fileCount();
    m_logFile->write(line);
    // The log went on in a new file: the window's first line names them all.
    if (m_logFile->fileCount() != files)
        m_logWin->setLogFileName(m_logFile->location());
    // Handed to the system once the program is idle again, or at a long step's repaint.
    if (!m_logFileFlushPosted) {
        m_logFileFlushPosted = true;
        QMetaObject::invokeMethod(this, &TMainForm::flushLogFile, Qt::QueuedConnection);
    }
}

void TMainForm::flushLogFile()
{
    m_logFileFlushPosted = false;
    if (!m_logFile)
        return;
    m_logFile->flush();
    // Said once, where the file's own failure to be made is said; the log window goes on.
    if (const std::optional<std::string> failure = m_logFile->takeFailure()) {
        m_logFileFailed = true;
        writeLine(stderr, "Plinth: ", *failure);
    }
}

void TMainForm::showUnkeptRecord(const std::string& text)
{
    // The reject file could not take it: standard error is the one place left.
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

bool TMainForm::isLogVisible() const
{
    return m_logWin->isVisible();
}

void TMainForm::placeLogWindow()
{
    // Once: afterwards the window stays where the person puts it.
    if (m_logWinPlaced || !isVisible())
        return;
    m_logWinPlaced = true;
    placeBeside(*m_logWin);
}

void TMainForm::placeBeside(QWidget& window)
{
    if (!isVisible() || !screen())
        return;
    const QRect main = frameGeometry();
    const QRect screen = this->screen()->availableGeometry();
    const QSize size = window.frameGeometry().size();
    // Beside the main window where the screen has room, else at the edge of the screen on the
    // side with more room; never over the middle of the grid for want of a window manager.
    int x;
    if (main.right() + size.width() <= screen.right())
        x = main.right() + 1;
    else if (main.left() - size.width() >= screen.left())
        x = main.left() - size.width();
    else if (screen.right() - main.right() >= main.left() - screen.left())
        x = screen.right() + 1 - size.width();
    else
        x = screen.left();
    const int y = std::max(screen.top(), std::min(main.top(), screen.bottom() + 1 - size.height()));
    window.move(x, y);
}

void TMainForm::showLog()
{
    placeLogWindow();
    m_logWin->show();
    m_logWin->raise();
}

void TMainForm::setLogVisible(bool visible)
{
    if (visible) {
        placeLogWindow();
        m_logWin->show();
        return;
    }
    if (m_logWin->isVisible()) {
        m_ignoreNextActivation = true;
        m_logWin->hide();
    }
}

QString TMainForm::fieldText(Field field) const
{
    switch (field) {
    case Field::IniFileName:
        return m_iniFileName->text();
    case Field::TxtFile:
        return m_txtFile->text();
    case Field::DbName:
        return m_dbName->text();
    case Field::Hostname:
        return m_loginWin->hostname()->text();
    case Field::Username:
        return m_loginWin->username()->text();
    case Field::Password:
        return m_loginWin->password()->text();
    }
    return {};
}

void TMainForm::setFieldText(Field field, const QString& text)
{
    switch (field) {
    case Field::IniFileName:
        m_iniFileName->setText(text);
        break;
    case Field::TxtFile:
        m_txtFile->setText(text);
        break;
    case Field::DbName:
        m_dbName->setText(text);
        break;
    case Field::Hostname:
        m_loginWin->hostname()->setText(text);
        break;
    case Field::Username:
        m_loginWin->username()->setText(text);
        break;
    case Field::Password:
        m_loginWin->password()->setText(text);
        break;
    }
}

void TMainForm::closeMainWindow()
{
    close();
}

void TMainForm::fitKeyColumn()
{
    const RecordGrid& grid = m_workflow.model().grid;
    const ColumnDefinition* definition = grid.columnCount() > 0 ? grid.definition(0) : nullptr;
    if (!definition) {
        m_fittedKeyColumn.clear();
        return;
    }
    // Once for each configuration: a width the user gives it afterwards stays.
    const FieldRange range = FieldRange::of(*definition);
    const std::string title(grid.cell(0, 0));
    const std::string fitted = title + '\n' + std::to_string(range.start) + '-' + std::to_string(range.end);
    if (fitted == m_fittedKeyColumn)
        return;
    m_fittedKeyColumn = fitted;
    const int characters = range.start >= 1 && range.end >= range.start ? range.end - range.start + 1 : 0;
    m_grid->fitFixedColumn(cp1255::decode(title), characters);
}

void TMainForm::gridChanged()
{
    refreshLayoutWin();
    m_gridModel->refresh();
    applyColumnWidths();
    fitKeyColumn();

    const RecordGrid& grid = m_workflow.model().grid;
    const int row = grid.selectedRow();
    const int columns = m_gridModel->columnCount();
    if (row < 1 || row >= grid.rowCount() || columns < 2)
        return;
    const int modelRow = RecordGridModel::toModelRow(row);
    const QModelIndex first = m_gridModel->index(modelRow, 1);
    QItemSelectionModel* selection = m_grid->selectionModel();
    selection->setCurrentIndex(first, QItemSelectionModel::NoUpdate);
    selection->select(QItemSelection(first, m_gridModel->index(modelRow, columns - 1)),
        QItemSelectionModel::ClearAndSelect);
    m_grid->scrollTo(first);
}

void TMainForm::keepPainted()
{
    if (m_gridModel->isStale()) {
        m_gridModel->refresh();
        applyColumnWidths();
    }
    // Window-system events (exposure of a window just shown, its layout and paint requests).
    // Input only during a long step, when everything but Stop is disabled and closing is
    // refused; a serial upload takes none. The timers wait, so the serial poll cannot run
    // inside a step.
    QEventLoop::ProcessEventsFlags flags = QEventLoop::X11ExcludeTimers;
    if (m_runDepth == 0)
        flags |= QEventLoop::ExcludeUserInputEvents;
    QCoreApplication::processEvents(flags);
    m_logWin->repaintNow();
    flushLogFile();
    if (m_grid->isVisible())
        m_grid->viewport()->repaint();
}

// --- Handlers --------------------------------------------------------------------------------

void TMainForm::showOutcome(const RunOutcome& outcome)
{
    // A run that found no record to write in a grid that holds some: the configuration sent none.
    m_progressShown = false;
    m_unsaidRunEnd.reset();
    std::optional<QString> nothingSent;
    const int records = m_workflow.model().grid.rowCount() - 2;
    if (outcome.noRecords && !outcome.serviceUpload && records > 0 && !m_sendsNothingBecause.isEmpty())
        nothingSent
            = (records == 1 ? tr("1 record, none sent: ") : tr("%1 records, none sent: ").arg(records))
            + m_sendsNothingBecause;
    m_status->showOutcome(
        outcome, { m_logFile ? m_logFile->location() : QString(), m_logWin->hasDroppedLines() }, nothingSent);
}

void TMainForm::configurationLoaded()
{
    m_configurationErrors.clear();
    m_sendsNothingBecause.clear();
    m_firstConfigurationError.clear();
    QString dropsAll;
    try {
        // What --batch refuses to run; whether the report is there is step 2's business.
        const std::string file = cp1255::encode(headless::shownName(m_iniFileName->text()));
        for (const Finding& finding : checkConfiguration(readForCheck(m_iniFileName->text()))) {
            if (finding.severity != Severity::Error || finding.key == "TXTFILE")
                continue;
            // Named as --batch names it.
            if (m_firstConfigurationError.empty())
                m_firstConfigurationError = file
                    + (finding.line > 0 ? ":" + std::to_string(finding.line) : std::string()) + ": "
                    + (finding.section.empty() ? std::string() : "[" + finding.section + "] ")
                    + finding.message;
            const QString message = cp1255::decode(finding.message);
            m_configurationErrors << (finding.section.empty()
                    ? message
                    : QLatin1Char('[') + cp1255::decode(finding.section) + QLatin1String("] ") + message);
            if (dropsAll.isEmpty() && (finding.key == "DO" || finding.message.starts_with("no TABLE")))
                dropsAll = message;
        }
    } catch (const std::exception&) {
        // Step 1 read it a moment ago; a file gone since is step 2's or the next load's to say.
        return;
    }
    if (m_configurationErrors.isEmpty())
        return;
    // The log file keeps it for whoever reads a run afterwards, an unattended one above all.
    std::string logged = "CONFIGURATION ERROR: " + m_firstConfigurationError;
    if (m_configurationErrors.size() > 1)
        logged += " (and " + std::to_string(m_configurationErrors.size() - 1) + " more: plinth --check)";
    appendLogEntry(logged, LogKind::Failure);
    m_sendsNothingBecause = dropsAll.isEmpty() ? m_configurationErrors.first() : dropsAll;
    QString text = m_configurationErrors.first();
    if (m_configurationErrors.size() > 1)
        text += tr(" (and %1 more: Tools, Check configuration)").arg(m_configurationErrors.size() - 1);
    m_status->setStatus(
        text + QLatin1String(". ") + m_status->statusText()->text(), RunStatusBar::Tone::Warning);
}

void TMainForm::showStatus(const std::string& text)
{
    m_progressShown = false;
    m_unsaidRunEnd.reset();
    m_status->setStatus(cp1255::decode(text), RunStatusBar::Tone::Plain);
}

void TMainForm::runStarted(RunProgress::Kind kind)
{
    if (m_runDepth++ > 0)
        return;
    m_stopRequested = false;
    // Nothing but Stop takes input while the step runs.
    m_client->setEnabled(false);
    m_status->stopButton()->setEnabled(true);
    m_status->stopButton()->show();
    m_stopShortcut->setEnabled(true);
    QApplication::setOverrideCursor(Qt::BusyCursor);
    m_progressShown = true;
    m_unsaidRunEnd.reset();
    m_status->setStatus(
        kind == RunProgress::Kind::Read ? QStringLiteral("Reading...") : QStringLiteral("Writing..."),
        RunStatusBar::Tone::Busy);
}

void TMainForm::showProgress(const RunProgress& progress)
{
    m_progressShown = true;
    m_status->setStatus(QString::fromStdString(progressText(progress)), RunStatusBar::Tone::Busy);
}

void TMainForm::runEnded(RunProgress::Kind kind)
{
    if (--m_runDepth > 0)
        return;
    // Nothing said how the step ended yet: what comes next (an error, a stop) takes the place
    // of its progress.
    if (m_progressShown)
        m_unsaidRunEnd = kind;
    m_progressShown = false;
    QApplication::restoreOverrideCursor();
    // The refusal to close was about the step: it goes with it.
    m_status->hideRefusal();
    m_stopShortcut->setEnabled(false);
    m_status->stopButton()->hide();
    m_client->setEnabled(true);
    flushLogFile();
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (m_status->refusalText()->isVisible() && watched->isWidgetType()
        && (type == QEvent::KeyPress || type == QEvent::MouseButtonPress))
        m_status->hideRefusal();
    if (type == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool plain = (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
        // Return presses the button of this window that has the keyboard, as Space does.
        auto* pressed = qobject_cast<QPushButton*>(watched);
        if (pressed && plain && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
            && pressed->window() == this && pressed->isEnabled()) {
            pressed->click();
            return true;
        }
        // A menu closed with Esc leaves the menu bar holding the keyboard, and it would take the
        // next Esc for itself: during a step that one stops the step too.
        if (key->key() == Qt::Key_Escape && plain && m_runDepth > 0 && watched == menuBar())
            StopClick();
    }
    return QMainWindow::eventFilter(watched, event);
}

void TMainForm::StopClick()
{
    // Esc reaches the shortcut without a key press that the filter would see.
    m_status->hideRefusal();
    if (m_runDepth == 0)
        return;
    m_stopRequested = true;
    m_status->stopButton()->setEnabled(false);
    m_status->setStatus(QStringLiteral("Stopping after the record in hand..."), RunStatusBar::Tone::Warning);
}

void TMainForm::closeEvent(QCloseEvent* event)
{
    if (m_runDepth > 0) {
        event->ignore();
        m_status->showRefusal(QStringLiteral("A step is running: Stop (Esc) ends it first."));
        return;
    }
    QMainWindow::closeEvent(event);
}

void TMainForm::FormShow()
{
    // An activation in the middle of a step, a poll tick or the procedure itself starts nothing.
    if (m_workflow.isBusy())
        return;
    ++m_activationRuns;
    const Workflow::AutorunEnd before = m_workflow.autorunEnd();
    m_workflow.FormShow(m_arguments);
    // An automatic procedure on a configuration --batch refuses ends with 2 (exitStatus): the job
    // that started it reads why where --batch says it.
    if (m_workflow.autorunEnd() != before && !m_firstConfigurationError.empty())
        writeLine(stderr, "Plinth: ", m_firstConfigurationError);
}

void TMainForm::ReadINIFile()
{
    m_workflow.ReadINIFile();
    focusStepButton("Button4");
}

void TMainForm::Button1Click()
{
    m_workflow.Button1Click();
    focusStepButton("Button1");
}

void TMainForm::ConnectClick()
{
    m_workflow.ConnectClick();
    focusStepButton("Connect");
}

void TMainForm::UpdateSQLTable()
{
    m_workflow.UpdateSQLTable();
    focusStepButton("Button2");
}

void TMainForm::focusStepButton(const char* name)
{
    // A long step disables the fields and buttons, which hands the focus on; the next key is
    // for the step just run (Space or Return runs it again, Tab goes on), not for a field.
    QPushButton* step = button(QLatin1String(name));
    if (step && step->isEnabled() && isVisible())
        step->setFocus(Qt::OtherFocusReason);
}

void TMainForm::Button3Click()
{
    m_workflow.Button3Click();
}

void TMainForm::Button5Click()
{
    m_workflow.Button5Click();
}

void TMainForm::Exit1Click()
{
    m_workflow.Button5Click();
}

void TMainForm::LogWinButtonClick()
{
    placeLogWindow();
    runModal(*m_logWin);
}

void TMainForm::LoginButtonClick()
{
    placeBeside(*m_loginWin);
    runModal(*m_loginWin);
}

void TMainForm::CheckConfigurationClick()
{
    m_checkWin->check(m_iniFileName->text(), m_txtFile->text(), m_workflow.selectedConnection());
    m_checkWin->show();
    m_checkWin->raise();
    m_checkWin->activateWindow();
}

void TMainForm::LayoutViewClick()
{
    // Beside the main window the first time, not over its grid and status line; afterwards
    // where the person puts it.
    if (!m_layoutWinPlaced && isVisible()) {
        m_layoutWinPlaced = true;
        placeBeside(*m_layoutWin);
    }
    m_layoutWin->show();
    refreshLayoutWin();
    m_layoutWin->raise();
    m_layoutWin->activateWindow();
}

void TMainForm::refreshLayoutWin()
{
    if (!m_layoutWin || !m_layoutWin->isVisible())
        return;
    if (m_workflow.state() == WorkflowState::NothingLoaded)
        m_layoutWin->showNothing();
    else
        m_layoutWin->showConfiguration(m_workflow.model(), m_workflow.dateTime(), m_txtFile->text());
}

void TMainForm::Properties1Click()
{
    runModal(*m_propertiesWin);
}

void TMainForm::BitBtn1Click()
{
    const QString current = m_txtFile->text();
    if (!current.isEmpty()) {
        // Where step 2 would look for it: a relative name from the working directory, letter
        // case as the file system has it; not wherever the dialog was left last time.
        const QFileInfo named(resolveFileName(current));
        m_openDialog1->setDirectory(named.absolutePath());
        m_openDialog1->selectFile(named.fileName());
    }
    if (runModal(*m_openDialog1) != QDialog::Accepted)
        return;
    const QStringList chosen = m_openDialog1->selectedFiles();
    if (!chosen.isEmpty() && !chosen.first().isEmpty())
        m_txtFile->setText(QDir::toNativeSeparators(QFileInfo(chosen.first()).absoluteFilePath()));
}

void TMainForm::Timer1Timer()
{
    m_workflow.Timer1Timer();
}
