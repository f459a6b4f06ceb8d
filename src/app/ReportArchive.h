#pragma once

#include <QDateTime>
#include <QString>

// Moves a report that has been loaded into a directory of done reports, so that a nightly job
// never loads it twice: "stock.txt" becomes "stock-20261215-104203.txt", with "-2", "-3" ...
// after the time when a file of that name is there already. A file there is never overwritten,
// also when another process puts one there at the same moment. A relative directory is taken
// from the report's own directory, and is made when it is missing. Returns the new path; throws
// std::runtime_error with the system's reason when the report cannot be moved.
QString moveDoneReport(const QString& report, const QString& directory, const QDateTime& when);
