/*
 * Finds a path whose letter case differs from the disk's by walking it from the left, listing a
 * directory only where the exact name is missing.
 */
#include "text/FileLookup.h"

#include <QDir>
#include <QFileInfo>

QString resolveFileName(const QString& path)
{
    if (path.isEmpty() || QFileInfo::exists(path))
        return path;
    const bool absolute = path.startsWith(QLatin1Char('/'));
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString resolved = absolute ? QStringLiteral("/") : QString();
    for (const QString& part : parts) {
        const QString exact = resolved + part;
        QString next = exact;
        if (!QFileInfo::exists(exact) && part != QLatin1String(".") && part != QLatin1String("..")) {
            // Nothing resolved yet means a relative path's first component, looked for in the
            // current directory.
            const QDir dir(resolved.isEmpty() ? QStringLiteral(".") : resolved);
            QStringList matches;
            for (const QString& entry :
                dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
                if (entry.compare(part, Qt::CaseInsensitive) == 0)
                    matches << entry;
            // Several matches are as bad as none: with Data and DATA present, data is ambiguous.
            if (matches.size() != 1)
                return path;
            next = resolved + matches.front();
        }
        resolved = next + QLatin1Char('/');
    }
    // Drops the slash added after the last component.
    resolved.chop(1);
    return resolved;
}
