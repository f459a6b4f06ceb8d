#include "db/RejectFile.h"

#include "db/DbConnection.h"
#include "db/ReplayText.h"
#include "text/Cp1255.h"

#include <algorithm>

namespace {

// Reads a reject file's bytes as the server's client reads them (quotes, comments, and whether a
// statement has begun since the last ";"), piece by piece, so that a large file is never held
// whole; a piece's last bytes wait for the next one where a token may span them.
class ClientReading {
public:
    void feed(std::string_view piece, bool last);
    // What goes after the bytes read so that the next record starts a statement of its own.
    std::string mending() const;

private:
    enum class In { Statement, Quote, LineComment, BlockComment };
    In m_in = In::Statement;
    char m_quote = 0;
    bool m_escaped = false;
    bool m_begun = false;
    int m_depth = 0;
    bool m_any = false;
    char m_lastByte = 0;
    std::string m_carry;
};

// The longest look ahead: "/*M!" at a byte.
constexpr size_t kLookAhead = 3;

void ClientReading::feed(std::string_view piece, bool last)
{
    if (!piece.empty()) {
        m_any = true;
        m_lastByte = piece.back();
    }
    std::string bytes = std::move(m_carry);
    bytes += piece;
    m_carry.clear();
    const auto at = [&](size_t i) { return i < bytes.size() ? bytes[i] : '\0'; };
    size_t i = 0;
    for (; i < bytes.size(); ++i) {
        if (!last && i + kLookAhead >= bytes.size())
            break;
        const char c = bytes[i];
        const char next = at(i + 1);
        switch (m_in) {
        case In::Quote:
            if (m_escaped)
                m_escaped = false;
            else if (c == '\\' && m_quote != '`')
                m_escaped = true;
            else if (c == m_quote)
                m_in = In::Statement;
            break;
        case In::LineComment:
            if (c == '\n')
                m_in = In::Statement;
            break;
        case In::BlockComment:
            if (c == '*' && next == '/') {
                m_in = In::Statement;
                ++i;
            }
            break;
        case In::Statement:
            if (c == '\'' || c == '"' || c == '`') {
                m_in = In::Quote;
                m_quote = c;
                m_begun = true;
            } else if (c == '#'
                || (c == '-' && next == '-'
                    && (i + 2 >= bytes.size() || at(i + 2) == ' ' || at(i + 2) == '\t' || at(i + 2) == '\n'
                        || at(i + 2) == '\r'))) {
                m_in = In::LineComment;
            } else if (c == '/' && next == '*' && at(i + 2) != '!'
                && !(at(i + 2) == 'M' && at(i + 3) == '!')) {
                // "/*!" and "/*M!" are no comments to the client: it sends them, and the server
                // runs what they hold.
                m_in = In::BlockComment;
                ++i;
            } else if (c == ';') {
                m_begun = false;
                m_depth = 0;
            } else if (c == '(') {
                ++m_depth;
                m_begun = true;
            } else if (c == ')') {
                m_depth = std::max(0, m_depth - 1);
                m_begun = true;
            } else if (c != ' ' && c != '\n' && c != '\r' && c != '\t') {
                m_begun = true;
            }
            break;
        }
    }
    m_carry = bytes.substr(std::min(i, bytes.size()));
}

std::string ClientReading::mending() const
{
    if (!m_any)
        return {};
    // Nothing open: the file ends on whole statements and comments.
    if (m_in == In::Statement && !m_begun)
        return m_lastByte == '\n' ? std::string() : std::string("\n");
    if (m_in == In::LineComment && !m_begun)
        return "\n";
    std::string mend;
    if (m_in == In::Quote)
        mend += std::string(m_escaped ? " " : "") + m_quote;
    else if (m_in == In::BlockComment)
        mend += " */";
    // A statement cut short must fail when replayed, never run as half of itself (an UPDATE
    // without its WHERE): a ")" more than it opened makes it a syntax error whatever it is.
    if (m_begun)
        mend += "\n" + std::string(static_cast<size_t>(m_depth) + 1, ')') + "\n;";
    mend += "\n" + std::string(kRejectFileMendMarker) + "\n";
    return mend;
}

// How much of a file is read at a time to mend it.
constexpr size_t kMendPiece = 1 << 20;

} // namespace

std::string rejectFileMending(std::string_view bytes)
{
    ClientReading reading;
    reading.feed(bytes, true);
    return reading.mending();
}

std::string rejectedRecordText(
    const RejectedRecord& record, const DbConnection& connection, const QDateTime& when)
{
    std::string text = connection.sessionPrologue();
    text += "-- " + when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString();
    text += " record " + std::to_string(record.number) + ", key [";
    text += commentLineText(connection.wireText(record.key));
    text += "]: error " + std::to_string(record.errorNumber) + ": ";
    text += commentLineText(connection.wireText(record.errorText));
    text += '\n';
    for (const std::string& statement : record.statements) {
        text += replayStatementText(connection.wireText(statement));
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
    long long start = 0;
    size_t mended = 0;
    m_file.append(text, [&](const AppendOnlyFile& file, long long size) {
        start = size;
        // The file ends where this run's last record did: nobody else wrote since.
        if (size == m_wholeEnd)
            return std::string();
        // Opened anew, or another program appended: the whole file tells where it stands, a cut
        // anywhere in its last record (a value's ";" LF in a file written before line ends were
        // escaped looks like a statement's end) as much as one that left half a line.
        ClientReading reading;
        for (long long from = 0; from < size; from += static_cast<long long>(kMendPiece)) {
            const size_t length = static_cast<size_t>(std::min<long long>(kMendPiece, size - from));
            const std::string piece = file.read(from, length);
            reading.feed(piece, from + static_cast<long long>(length) >= size || piece.size() < length);
            if (piece.size() < length)
                break;
        }
        std::string mend = reading.mending();
        mended = mend.size();
        return mend;
    });
    m_wholeEnd = start + static_cast<long long>(mended + text.size());
}
