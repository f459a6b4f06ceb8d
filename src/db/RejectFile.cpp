#include "db/RejectFile.h"

#include "db/DbConnection.h"
#include "text/Cp1255.h"

namespace {

// A NUL byte as the server reads it inside a quoted value: the server's client stops for good at
// a raw NUL in its input, and the records after it would never be replayed.
std::string withoutNul(std::string text)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (c == '\0')
            out += "\\0";
        else
            out += c;
    }
    return out;
}

// A comment ends at the line's end: a line end inside a value must not end it.
std::string oneLine(std::string text)
{
    for (char& c : text)
        if (c == '\r' || c == '\n')
            c = ' ';
    return withoutNul(std::move(text));
}

} // namespace

std::string rejectedRecordText(
    const RejectedRecord& record, const DbConnection& connection, const QDateTime& when)
{
    std::string text = connection.sessionPrologue();
    text += "-- " + when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString();
    text += " record " + std::to_string(record.number) + ", key '";
    text += oneLine(connection.wireText(record.key));
    text += "': error " + std::to_string(record.errorNumber) + ": ";
    text += oneLine(connection.wireText(record.errorText));
    text += '\n';
    for (const std::string& statement : record.statements) {
        text += withoutNul(connection.wireText(statement));
        text += ";\n";
    }
    return text;
}

QString rejectFileName(std::string_view setting, const QDate& today)
{
    QString name = cp1255::decode(setting);
    name.replace(
        QStringLiteral("%TODAY%"), today.toString(QStringLiteral("yyyy-MM-dd")), Qt::CaseInsensitive);
    return name;
}

RejectFile::RejectFile(const QString& path)
    : m_file(path, "the reject file")
{
}

void RejectFile::append(const std::string& text)
{
    m_file.append(text);
}
