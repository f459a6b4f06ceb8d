#pragma once

#include <QFileInfo>
#include <QProcessEnvironment>
#include <QString>

// The plinth executable sits in the build directory, one level above the tests.
inline QString plinthPath()
{
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section(u'/', 0, -3)
        + QStringLiteral("/plinth");
}

// The environment of a server without a display.
inline QProcessEnvironment headlessEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : { "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM" })
        environment.remove(QString::fromLatin1(name));
    return environment;
}
