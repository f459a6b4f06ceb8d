// The serial line splitter, fed the input in chunks whose sizes the input's first bytes choose:
// the lines it hands over, joined with what still waits, are the input; every line ends with its
// first CR LF or LF CR; what waits holds no line end; and the chunks change nothing.
#include "FuzzSupport.h"
#include "serial/SerialLineSplitter.h"

#include <string>
#include <string_view>
#include <vector>

namespace {

bool isLineEnd(char a, char b)
{
    return (a == '\r' && b == '\n') || (a == '\n' && b == '\r');
}

// Lines as a reader of the whole text at once would cut them.
std::vector<std::string> wholeTextLines(std::string_view text, std::string& rest)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t i = 1; i < text.size(); ++i) {
        if (i > start && isLineEnd(text[i - 1], text[i])) {
            lines.emplace_back(text.substr(start, i + 1 - start));
            start = i + 1;
        }
    }
    rest = std::string(text.substr(start));
    return lines;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 4)
        return 0;
    // Four chunk sizes (1 to 16 characters) repeat over the rest of the input.
    const std::uint8_t chunkSizes[4] = { data[0], data[1], data[2], data[3] };
    const std::string_view text(reinterpret_cast<const char*>(data) + 4, size - 4);

    SerialLineSplitter splitter;
    std::vector<std::string> lines;
    size_t at = 0;
    for (int chunk = 0; at < text.size(); ++chunk) {
        const size_t length = std::min<size_t>(1 + chunkSizes[chunk % 4] % 16, text.size() - at);
        for (const char c : text.substr(at, length)) {
            if (splitter.add(c))
                lines.push_back(splitter.takeLine());
        }
        at += length;
    }

    std::string expectedRest;
    FUZZ_CHECK(lines == wholeTextLines(text, expectedRest));
    FUZZ_CHECK(splitter.pending() == expectedRest);
    std::string joined;
    for (const std::string& line : lines) {
        FUZZ_CHECK(line.size() >= 2 && isLineEnd(line[line.size() - 2], line.back()));
        joined += line;
    }
    FUZZ_CHECK(joined + splitter.pending() == text);
    return 0;
}
