#include "app/HeadlessFrontend.h"
#include "gui/TMainForm.h"

#include <QApplication>
#include <optional>

int main(int argc, char** argv)
{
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
    mainForm.show();
    return app->exec();
}
