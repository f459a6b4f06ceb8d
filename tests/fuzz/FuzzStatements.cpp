// The statement builder and the escaping: values divided by NUL bytes go into an INSERT and an
// UPDATE; a small tokenizer of MySQL string literals, independent of the builder, must read back
// exactly the values that were put in, byte for byte.
#include "FuzzSupport.h"
#include "db/SqlStatement.h"

#include <string>
#include <vector>

namespace {

// The string literals of a statement, as the server reads them without NO_BACKSLASH_ESCAPES.
// Empty when a literal does not end.
std::vector<std::string> literals(std::string_view statement, bool& complete)
{
    std::vector<std::string> out;
    complete = true;
    for (std::size_t i = 0; i < statement.size(); ++i) {
        if (statement[i] != '\'')
            continue;
        std::string literal;
        bool closed = false;
        for (++i; i < statement.size(); ++i) {
            const char c = statement[i];
            if (c == '\\' && i + 1 < statement.size()) {
                const char next = statement[++i];
                switch (next) {
                case '0':
                    literal += '\0';
                    break;
                case 'b':
                    literal += '\b';
                    break;
                case 'n':
                    literal += '\n';
                    break;
                case 'r':
                    literal += '\r';
                    break;
                case 't':
                    literal += '\t';
                    break;
                case 'Z':
                    literal += '\x1a';
                    break;
                case '%':
                    literal += "\\%";
                    break;
                case '_':
                    literal += "\\_";
                    break;
                default:
                    literal += next;
                    break;
                }
            } else if (c == '\'' && i + 1 < statement.size() && statement[i + 1] == '\'') {
                literal += '\'';
                ++i;
            } else if (c == '\'') {
                closed = true;
                break;
            } else {
                literal += c;
            }
        }
        if (!closed)
            complete = false;
        out.push_back(literal);
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> values;
    std::size_t begin = 0;
    for (;;) {
        const std::size_t end = bytes.find('\0', begin);
        values.emplace_back(
            bytes.substr(begin, end == std::string_view::npos ? std::string_view::npos : end - begin));
        if (end == std::string_view::npos)
            break;
        begin = end + 1;
    }
    StatementList list;
    InsertStart(list, "t");
    for (std::size_t i = 0; i < values.size(); ++i)
        InsertQuoted(list, "c" + std::to_string(i), values[i]);
    InsertClose(list);
    bool complete = false;
    FUZZ_CHECK(literals(statementText(list), complete) == values);
    FUZZ_CHECK(complete);

    UpdateStart(list, "t");
    for (std::size_t i = 1; i < values.size(); ++i)
        UpdateQuoted(list, "c" + std::to_string(i), values[i]);
    UpdateClose(list, "c0", values[0]);
    std::vector<std::string> expected(values.begin() + 1, values.end());
    expected.push_back(values[0]);
    FUZZ_CHECK(literals(statementText(list), complete) == expected);
    FUZZ_CHECK(complete);
    return 0;
}
