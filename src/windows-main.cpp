#include "app/HeadlessFrontend.h"
#include "app/HeadlessUi.h"
#include "app/LogFile.h"
#include "gui/TMainForm.h"

#include <QApplication>
#include <csignal>
#include <exception>
#include <memory>
#include <optional>

// The windows: plinth starts this program when a run needs them. Started by itself it takes the
// same options as plinth.
int main(int argc, char** argv)
{
    // A log file that outgrows a size limit fails its write instead of ending the program.
    std::signal(SIGXFSZ, SIG_IGN);
    // --batch, --preview, --help, --version, and the automatic procedures without a display.
    if (const std::optional<int> status = runWithoutWindows(argc, argv))
        return *status;

    std::optional<QApplication> app;
    {
        const WindowSystemGuard guard;
        app.emplace(argc, argv);
    }
    QApplication::setApplicationName(QStringLiteral("Plinth"));

    // The main window creates the log, login and properties windows after itself.
    TMainForm mainForm;
    // Every log line goes to a file of this run; the log window keeps the newest.
    const FrontEndOptions options = frontEndOptions(QApplication::arguments().mid(1));
    std::unique_ptr<LogFile> logFile;
    try {
        logFile = options.logFile
            ? std::make_unique<LogFile>(*options.logFile, options.logSpace)
            : std::make_unique<LogFile>(LogFile::newRunPath(), options.logSpace, LogFile::Family::Runs);
    } catch (const std::exception& error) {
        writeLine(stderr, "Plinth: ", error.what());
    }
    mainForm.setLogFile(std::move(logFile), options.logWindowLines);
    mainForm.show();
    app->exec();
    // After "/AUTORUN" a job reads the outcome from the status, as it does under --batch.
    return mainForm.exitStatus();
}
