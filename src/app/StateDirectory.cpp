#include "app/StateDirectory.h"

#include <QDir>
#include <QtGlobal>

QString serviceStateDirectory()
{
    const QString directory = qEnvironmentVariable("STATE_DIRECTORY").section(QLatin1Char(':'), 0, 0);
    return QDir::isAbsolutePath(directory) ? directory : QString();
}

QString inStateDirectory(const QString& path)
{
    const QString directory = serviceStateDirectory();
    if (directory.isEmpty() || path.isEmpty() || QDir::isAbsolutePath(path))
        return path;
    return QDir(directory).filePath(path);
}
