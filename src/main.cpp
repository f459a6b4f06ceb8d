#include "gui/TMainForm.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Plinth"));

    // The main window creates the log, login and properties windows after itself.
    TMainForm mainForm;
    mainForm.show();
    return app.exec();
}
