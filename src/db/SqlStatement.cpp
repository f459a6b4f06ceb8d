/*
 * Builds INSERT and UPDATE statements as lists of lines and joins them into the text that is sent.
 * A start call lays out three lines, each column call appends to them with a trailing comma, and
 * the close call settles the last comma; they must run in that order, because the column calls
 * index lines the start call made. The list and the text can be reused from record to record
 * without giving up their storage.
 */
#include "db/SqlStatement.h"

namespace {

// Doubles each quote and backslash so that neither can end or alter the quoted value: O'Neil
// becomes O''Neil.
void appendEscaped(std::string& out, std::string_view text)
{
    for (const char c : text) {
        if (c == '\'' || c == '\\')
            out += c;
        out += c;
    }
}

void appendQuoted(std::string& line, std::string_view value)
{
    line.reserve(line.size() + value.size() + 2);
    line += '\'';
    appendEscaped(line, value);
    line += '\'';
}

// Makes the list hold exactly the given first lines, reusing the lines' storage.
void startList(StatementList& list, std::string_view first, std::string_view table, std::string_view second,
    std::string_view third)
{
    // Shrinking to three also drops the "where" line that an earlier UpdateClose added.
    list.resize(3);
    list[0].assign(first);
    list[0] += table;
    list[1].assign(second);
    list[2].assign(third);
}

// Text that is no plain number, such as "12a" or an empty value, falls back to quotes, so it
// cannot become bare SQL.
void appendNumberOrQuoted(std::string& line, std::string_view value)
{
    if (isPlainNumber(value))
        line += value;
    else
        appendQuoted(line, value);
}

// Pass of FlattenForLog over one kind of pair. Each replacement keeps the text before the pair,
// puts one blank in its place and keeps what follows it less the text's last character.
void replacePairs(std::string& text, std::string_view pair)
{
    for (auto at = text.find(pair); at != std::string::npos; at = text.find(pair, at)) {
        const bool followed = text.size() > at + 2;
        text[at] = ' ';
        text.erase(at + 1, 1);
        if (followed)
            text.pop_back();
    }
}

} // namespace

void appendSqlValue(std::string& text, std::string_view value, bool quoted)
{
    if (quoted)
        appendQuoted(text, value);
    else
        appendNumberOrQuoted(text, value);
}

void InsertStart(StatementList& list, std::string_view table)
{
    startList(list, "INSERT INTO ", table, "(", "VALUES (");
}

// Column and value go to separate lines, so both must grow in the same call to stay paired.
void InsertQuoted(StatementList& list, std::string_view column, std::string_view value)
{
    (list[1] += column) += ',';
    appendQuoted(list[2], value);
    list[2] += ',';
}

void InsertUnquoted(StatementList& list, std::string_view column, std::string_view value)
{
    (list[1] += column) += ',';
    appendNumberOrQuoted(list[2], value);
    list[2] += ',';
}

// Turns the last comma into the closing bracket: "(a,b," becomes "(a,b)" and "VALUES ('x',5,"
// becomes "VALUES ('x',5)".
void InsertClose(StatementList& list)
{
    for (size_t line = 1; line <= 2 && line < list.size(); ++line)
        if (!list[line].empty() && list[line].back() == ',')
            list[line].back() = ')';
}

void UpdateStart(StatementList& list, std::string_view table)
{
    // The third line stays empty in an UPDATE and is sent as a blank line.
    startList(list, "update ", table, "set ", "");
}

void UpdateQuoted(StatementList& list, std::string_view column, std::string_view value)
{
    (list[1] += column) += " = ";
    appendQuoted(list[1], value);
    list[1] += ',';
}

void UpdateUnquoted(StatementList& list, std::string_view column, std::string_view value)
{
    (list[1] += column) += " = ";
    appendNumberOrQuoted(list[1], value);
    list[1] += ',';
}

void UpdateClose(StatementList& list, std::string_view keyName, std::string_view keyValue)
{
    // Here the comma is removed, not replaced: "set a = 'x'," becomes "set a = 'x'".
    for (size_t line = 1; line <= 2 && line < list.size(); ++line)
        if (!list[line].empty() && list[line].back() == ',')
            list[line].pop_back();
    if (keyName.empty())
        return;
    std::string where = "where " + std::string(keyName) + " = ";
    // The key is quoted even when it is a number.
    appendQuoted(where, keyValue);
    list.push_back(std::move(where));
}

std::string EscapeSQLValue(std::string_view text)
{
    std::string escaped;
    escaped.reserve(text.size() + 8);
    appendEscaped(escaped, text);
    return escaped;
}

std::string FlattenForLog(std::string_view text)
{
    std::string flat(text);
    replacePairs(flat, "\n\r");
    replacePairs(flat, "\r\n");
    return flat;
}

// Takes outer blanks, one sign, digits and at most one point: " -12.50 " passes, while "1e5",
// "1.2.3", "-" and "." do not.
bool isPlainNumber(std::string_view value)
{
    while (!value.empty() && value.front() == ' ')
        value.remove_prefix(1);
    while (!value.empty() && value.back() == ' ')
        value.remove_suffix(1);
    if (!value.empty() && (value.front() == '+' || value.front() == '-'))
        value.remove_prefix(1);
    int digits = 0;
    int points = 0;
    for (const char c : value) {
        if (c >= '0' && c <= '9')
            ++digits;
        else if (c == '.' && ++points == 1)
            continue;
        else
            return false;
    }
    // At least one digit is required, which refuses an empty value or a lone sign or point.
    return digits > 0;
}

std::string statementText(const StatementList& list)
{
    std::string text;
    statementText(list, text);
    return text;
}

void statementText(const StatementList& list, std::string& text)
{
    size_t size = 0;
    // The 2 is for the CR LF that ends each line, the last one included.
    for (const auto& line : list)
        size += line.size() + 2;
    text.clear();
    text.reserve(size);
    for (const auto& line : list) {
        text += line;
        text += "\r\n";
    }
}
