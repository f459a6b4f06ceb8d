#include "app/HeadlessUi.h"

#include "text/Cp1255.h"
#include "text/LogLines.h"

#include <string_view>

namespace {

// Lines after an entry's first begin with this, so that a reader of the stream knows them
// from entries.
constexpr std::string_view kContinuation = "  ";

} // namespace

void writeLine(std::FILE* stream, const std::string& prefix, const std::string& bytes)
{
    std::string line = prefix + cp1255::toUtf8(logEntryLines(bytes, kContinuation));
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stream);
    std::fflush(stream);
}
