#include "db/RejectFile.h"

#include "db/DbConnection.h"
#include "text/Cp1255.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace {

// A comment ends at the line's end: a line end inside a value must not end it.
std::string oneLine(std::string text)
{
    for (char& c : text)
        if (c == '\r' || c == '\n')
            c = ' ';
    return text;
}

[[noreturn]] void fail(const char* what, const QString& path)
{
    throw std::runtime_error(
        std::string(what) + " the reject file " + cp1255::encode(path) + ": " + std::strerror(errno));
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
        text += connection.wireText(statement);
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
    : m_path(path)
{
    m_file = std::fopen(QFile::encodeName(path).constData(), "ab");
    if (!m_file)
        fail("Cannot open", path);
}

RejectFile::~RejectFile()
{
    std::fclose(m_file);
}

void RejectFile::append(const std::string& text)
{
    if (std::fwrite(text.data(), 1, text.size(), m_file) != text.size() || std::fflush(m_file) != 0)
        fail("Cannot write", m_path);
}
