#include "db/RejectFile.h"

#include "db/DbConnection.h"
#include "text/Cp1255.h"

#include <algorithm>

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

// The end of a file that the server's client reads as a whole statement: a record's last line.
constexpr std::string_view kWholeEnd = ";\n";

} // namespace

std::string rejectFileMending(std::string_view bytes)
{
    if (bytes.empty() || bytes.ends_with(kWholeEnd))
        return {};
    // Read as the client reads it: quotes, comments, and whether a statement has begun since the
    // last ";".
    enum class In { Statement, Quote, LineComment, BlockComment } in = In::Statement;
    char quote = 0;
    bool escaped = false;
    bool begun = false;
    int depth = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        const char next = i + 1 < bytes.size() ? bytes[i + 1] : '\0';
        switch (in) {
        case In::Quote:
            if (escaped)
                escaped = false;
            else if (c == '\\' && quote != '`')
                escaped = true;
            else if (c == quote)
                in = In::Statement;
            break;
        case In::LineComment:
            if (c == '\n')
                in = In::Statement;
            break;
        case In::BlockComment:
            if (c == '*' && next == '/') {
                in = In::Statement;
                ++i;
            }
            break;
        case In::Statement:
            if (c == '\'' || c == '"' || c == '`') {
                in = In::Quote;
                quote = c;
                begun = true;
            } else if (c == '#'
                || (c == '-' && next == '-'
                    && (i + 2 >= bytes.size() || bytes[i + 2] == ' ' || bytes[i + 2] == '\t'
                        || bytes[i + 2] == '\n' || bytes[i + 2] == '\r'))) {
                in = In::LineComment;
            } else if (c == '/' && next == '*') {
                in = In::BlockComment;
                ++i;
            } else if (c == ';') {
                begun = false;
                depth = 0;
            } else if (c == '(') {
                ++depth;
                begun = true;
            } else if (c == ')') {
                depth = std::max(0, depth - 1);
                begun = true;
            } else if (c != ' ' && c != '\n' && c != '\r' && c != '\t') {
                begun = true;
            }
            break;
        }
    }
    // Nothing open: the file ends on whole statements and comments.
    if (in == In::Statement && !begun)
        return bytes.back() == '\n' ? std::string() : std::string("\n");
    if (in == In::LineComment && !begun)
        return "\n";
    std::string mend;
    if (in == In::Quote)
        mend += std::string(escaped ? " " : "") + quote;
    else if (in == In::BlockComment)
        mend += " */";
    // A statement cut short must fail when replayed, never run as half of itself (an UPDATE
    // without its WHERE): a ")" more than it opened makes it a syntax error whatever it is.
    if (begun)
        mend += "\n" + std::string(static_cast<size_t>(depth) + 1, ')') + "\n;";
    mend += "\n" + std::string(kRejectFileMendMarker) + "\n";
    return mend;
}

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
    m_file.append(text, [](const AppendOnlyFile& file, long long size) {
        if (file.read(size - static_cast<long long>(kWholeEnd.size()), kWholeEnd.size()) == kWholeEnd)
            return std::string();
        // Cut short by a crash or by an older program: the whole file tells where it stands.
        return rejectFileMending(file.read(0, static_cast<size_t>(size)));
    });
}
