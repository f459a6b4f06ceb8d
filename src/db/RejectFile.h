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
// statements each ended by ";", in the connection's character set. No byte of a value can end a
// line (line ends and NUL inside quoted values are written as backslash escapes), and the comment
// line holds no quote, backslash or line end of the key or the error text (written as %XX).
std::string rejectedRecordText(
    const RejectedRecord& record, const DbConnection& connection, const QDateTime& when);

// The file that SETUP's REJECTFILE names: %TODAY% in it becomes the date as yyyy-mm-dd.
QString rejectFileName(std::string_view setting, const QDate& today);

// The comment line put into a reject file whose end was cut short (by a crash, or by a program
// that did not cut a failed write back) before the next record goes in.
inline constexpr std::string_view kRejectFileMendMarker
    = "-- Plinth: the text above was cut short; its last statement fails when replayed, and the records "
      "below are whole";

// What goes after a reject file's bytes, read from the first as the server's client reads them, so
// that the next record starts a statement of its own: nothing when they end on a whole record;
// else whatever closes the quote or comment the client would be in, a syntax error that ends the
// statement cut short (so that a replay never runs half of one), and the marker line.
std::string rejectFileMending(std::string_view bytes);

// A file that keeps every record that did not reach the table. It is opened for appending when a
// run begins, so that a file that cannot be written stops the run before it writes anything,
// and every record is handed to the system as soon as it is known, whole or not at all (a replay
// must never meet half a record); a file that ends in the middle of a record is mended first
// (rejectFileMending: the whole file is read before the first record goes in, and again whenever
// another program appended since). It is opened as AppendOnlyFile has it: created readable by its owner only,
// and never another user's file or link, a FIFO or a device.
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
    // The file's size when this object's last record went in whole; -1 before the first.
    long long m_wholeEnd = -1;
};
