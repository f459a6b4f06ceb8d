#pragma once

#include "app/UserInterface.h"
#include "app/Workflow.h"

#include <QMainWindow>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>

class LogFile;
class QAction;
class QLabel;
class QShortcut;
class TOutcomeNotice;
class QDialog;
class QFileDialog;
class QPushButton;
class QTimer;
class QWindow;
class RecordGridModel;
class RunStatusBar;
class RecordGridView;
class TDBLabelNEdit;
class TCheckWin;
class TLayoutWin;
class TLogWin;
class TLoginWin;
class TPropertiesWin;

// The main window: the record grid, the three fields, the four step buttons and the small
// buttons around them. It owns the workflow and is the workflow's face to the person; every
// handler only forwards to the workflow or opens a window.
class TMainForm final : public QMainWindow, public UserInterface {
    Q_OBJECT

public:
    // Runs a modal window in place of QDialog::exec(); tests answer dialogs with it.
    using ModalRunner = std::function<int(QDialog& dialog)>;

    explicit TMainForm(QWidget* parent = nullptr);
    ~TMainForm() override;

    Workflow& workflow() { return m_workflow; }

    TDBLabelNEdit* iniFileName() const { return m_iniFileName; }
    TDBLabelNEdit* dbName() const { return m_dbName; }
    TDBLabelNEdit* txtFile() const { return m_txtFile; }
    QPushButton* button(const QString& objectName) const;
    RecordGridView* grid() const { return m_grid; }
    RecordGridModel* gridModel() const { return m_gridModel; }
    TLogWin* logWin() const { return m_logWin; }
    TLoginWin* loginWin() const { return m_loginWin; }
    TPropertiesWin* propertiesWin() const { return m_propertiesWin; }
    TCheckWin* checkWin() const { return m_checkWin; }
    TLayoutWin* layoutWin() const { return m_layoutWin; }
    QFileDialog* openDialog() const { return m_openDialog1; }
    QTimer* timer() const { return m_timer1; }
    QPushButton* stopButton() const;
    QLabel* statusText() const;
    // The word of the last table update's outcome, before the status text.
    QLabel* outcomeWord() const;
    // A refusal of the window's own (closing during a step), until the person's next action.
    QLabel* refusalText() const;
    TOutcomeNotice* outcomeNotice() const;

    // Every log line also goes to this file; the log window keeps the newest `windowLines` of
    // them and names the file for the rest.
    void setLogFile(std::unique_ptr<LogFile> file, int windowLines);

    void setModalRunner(ModalRunner runner) { m_modalRunner = std::move(runner); }
    // The command-line arguments that each activation hands to the workflow.
    void setArguments(const QStringList& arguments) { m_arguments = arguments; }
    // How many activations have run the command-line handling.
    int activationRuns() const { return m_activationRuns; }
    // The program's exit status once the window has closed: after "/AUTORUN" as without the
    // window (a failed connection gives 1); 0 otherwise.
    int exitStatus() const;

    // UserInterface
    void showMessage(const std::string& text) override;
    void showError(const std::string& text) override;
    // The box names the file, with its full path.
    void showReportFileError(const std::string& text, const std::string& path) override;
    void showLoginModal() override;
    void appendLogEntry(const std::string& line, LogKind kind) override;
    bool isLogVisible() const override;
    void showLog() override;
    void setLogVisible(bool visible) override;
    QString fieldText(Field field) const override;
    void setFieldText(Field field, const QString& text) override;
    void closeMainWindow() override;
    void gridChanged() override;
    void keepPainted() override;
    // The outcome of the last table update, in the status bar; a notice when records failed.
    void showOutcome(const RunOutcome& outcome) override;
    void showStatus(const std::string& text) override;
    // Checks the configuration as --check does and warns in the status bar of what it finds wrong.
    void configurationLoaded() override;
    void showUnkeptRecord(const std::string& text) override;
    void runStarted(RunProgress::Kind kind) override;
    void showProgress(const RunProgress& progress) override;
    void runEnded(RunProgress::Kind kind) override;
    bool stopRequested() override { return m_stopRequested; }

public Q_SLOTS:
    void FormShow();
    void ReadINIFile();
    void Button1Click();
    void ConnectClick();
    void UpdateSQLTable();
    void Button3Click();
    void Button5Click();
    void Exit1Click();
    void LogWinButtonClick();
    void LoginButtonClick();
    void BitBtn1Click();
    void Properties1Click();
    // Tools: the configuration checker and the layout view, over the INI File and TXT File fields.
    void CheckConfigurationClick();
    void LayoutViewClick();
    void Timer1Timer();
    // Stop (or Esc) during a long step: it ends after the record in hand.
    void StopClick();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    // Closing the window while a long step runs is refused: Stop ends the step first.
    void closeEvent(QCloseEvent* event) override;
    // Takes the refusal away at the person's next key or click, in any of the program's windows.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void createMenu();
    void createControls();
    void placeBottomControls();
    void applyMinimumSize();
    void fitButtonsToTheirTexts();
    // Where the grid starts: right of the fields and buttons.
    int m_gridLeft = 0;
    // Shrinks and moves the window, where it needs to, so that all of it is on its screen.
    void keepOnScreen();
    // Puts the log window beside the main window the first time it shows.
    void placeLogWindow();
    bool m_logWinPlaced = false;
    bool m_layoutWinPlaced = false;
    // Beside the main window where the screen has room, else at the screen's edge on the side
    // with more room; never over the middle of the grid.
    void placeBeside(QWidget& window);
    int runModal(QDialog& dialog);
    void showErrorBox(const QString& text);
    void focusStepButton(const char* name);
    void applyColumnWidths();
    // The fixed column, the key's, as wide as its field or title needs after each load.
    void fitKeyColumn();
    std::string m_fittedKeyColumn;
    void onFocusWindowChanged(QWindow* window);
    void flushLogFile();

    Workflow m_workflow;
    ModalRunner m_modalRunner;
    QStringList m_arguments;
    int m_activationRuns = 0;
    int m_boxesShown = 0;
    bool m_logFileFailed = false;
    // What had the focus before the main window took it; see onFocusWindowChanged.
    enum class FocusSource { Outside, ModalWindow, OwnWindow };
    FocusSource m_previousFocus = FocusSource::Outside;
    bool m_shown = false;
    bool m_ignoreNextActivation = false;

    TDBLabelNEdit* m_iniFileName = nullptr;
    TDBLabelNEdit* m_dbName = nullptr;
    TDBLabelNEdit* m_txtFile = nullptr;
    QWidget* m_client = nullptr;
    RecordGridView* m_grid = nullptr;
    RecordGridModel* m_gridModel = nullptr;
    QFileDialog* m_openDialog1 = nullptr;
    QTimer* m_timer1 = nullptr;
    QAction* m_properties1 = nullptr;
    TLogWin* m_logWin = nullptr;
    TLoginWin* m_loginWin = nullptr;
    TPropertiesWin* m_propertiesWin = nullptr;
    TCheckWin* m_checkWin = nullptr;
    TLayoutWin* m_layoutWin = nullptr;
    // Shows the loaded configuration in the layout view, when it is open.
    void refreshLayoutWin();
    RunStatusBar* m_status = nullptr;
    // The errors the configuration checker finds in the loaded configuration (as --batch refuses
    // to run it), each as "[SECTION] message"; the first that keeps step 4 from sending anything.
    QStringList m_configurationErrors;
    QString m_sendsNothingBecause;
    // The first of them as --batch names it: "FILE:LINE: [SECTION] message".
    std::string m_firstConfigurationError;
    QShortcut* m_stopShortcut = nullptr;
    std::unique_ptr<LogFile> m_logFile;
    bool m_logFileFlushPosted = false;
    int m_runDepth = 0;
    // The status line shows a long step's progress; a step that ended with it still there has not
    // said how it ended (an error box follows).
    bool m_progressShown = false;
    std::optional<RunProgress::Kind> m_unsaidRunEnd;
    bool m_stopRequested = false;
};
