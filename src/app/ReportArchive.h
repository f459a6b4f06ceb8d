#pragma once

#include "text/FileIdentity.h"

#include <QDateTime>
#include <QString>
#include <functional>

// Moves a report that has been loaded into a directory of done reports, so that a nightly job
// never loads it twice: "stock.txt" becomes "stock-20261215-104203.txt", with "-2", "-3" ...
// after the time when a file of that name is there already. A file there is never overwritten,
// also when another process puts one there at the same moment. A relative directory is taken
// from the report's own directory, and is made when it is missing. Returns the new path; throws
// std::runtime_error with the system's reason when the report cannot be moved.
//
// Only the report as step 2 read it is moved (`read`): a report whose file, size or time changed
// since (a line appended while it was loaded) stays where it is, with a message, so that the next
// run loads it again; it is looked at again once moved, and put back when it changed meanwhile.
// `afterMove`, when given, is called between the move and that second look. The directory is
// reached only through links of root or of the running user (openTrustedDirectory).
QString moveDoneReport(const QString& report, const QString& directory, const QDateTime& when,
    const FileIdentity& read, const std::function<void(const QString& moved)>& afterMove = {});

// Moves a file to a name that must not exist yet on another file system, where no rename
// reaches: the copy keeps the file's mode and times and is on the disk (file and directory)
// before the source goes. The source is first renamed aside in its own directory (to
// ".NAME.plinth-moving-PID"), copied from there and removed under that name only, so that a new
// file renamed to the source's name meanwhile stays. 0, or the reason: EEXIST when the name is
// taken, ESTALE when the source changed while it was copied (the copy then goes, and the source
// gets its name back, unless a new file has taken it: it then stays under the aside name).
// `copied`, when given, is called with the aside name once the bytes are copied.
int moveByCopy(
    const QString& from, const QString& to, const std::function<void(const QString& aside)>& copied = {});
