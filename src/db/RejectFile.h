#pragma once

#include "db/TableUpdate.h"
#include "text/AppendOnlyFile.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <string>
#include <string_view>

class DbConnection;

// One rejected record as the operator replays it with `mariadb --force DATABASE < file` once the
// cause is fixed: the connection's session settings (so that the replay stores the same bytes
// whatever the client's defaults), a comment naming the record and the error, and the record's
// statements each ended by ";", in the connection's character set.
std::string rejectedRecordText(
    const RejectedRecord& record, const DbConnection& connection, const QDateTime& when);

// The file that SETUP's REJECTFILE names: %TODAY% in it becomes the date as yyyy-mm-dd.
QString rejectFileName(std::string_view setting, const QDate& today);

// A file that keeps every record that did not reach the table. It is opened for appending when a
// run begins, so that a file that cannot be written stops the run before it writes anything,
// and every record is handed to the system as soon as it is known, whole or not at all (a replay
// must never meet half a record). It is created readable by its owner only, and a symbolic link
// of another user at its path is refused.
class RejectFile final {
public:
    // Throws with the system's reason when the file cannot be opened.
    explicit RejectFile(const QString& path);

    // Throws with the system's reason when the text cannot be written; the file then holds
    // nothing of it.
    void append(const std::string& text);
    const QString& path() const { return m_file.path(); }

private:
    AppendOnlyFile m_file;
};
