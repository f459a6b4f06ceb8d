#include "app/GridPrinter.h"

#include "model/RecordGrid.h"
#include "text/Cp1255.h"

#include <string>
#include <string_view>

namespace {

std::string escapeCell(std::string_view cell)
{
    std::string out;
    out.reserve(cell.size());
    for (const char c : cell) {
        switch (c) {
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\0':
            out += "\\0";
            break;
        default:
            out += c;
        }
    }
    return out;
}

} // namespace

void printGridRows(const RecordGrid& grid, int first, int last, std::FILE* out)
{
    // Escaping works on the code page 1255 bytes: every byte it looks at is ASCII there.
    for (int row = first; row <= last; ++row) {
        std::string line;
        for (int column = 0; column < grid.columnCount(); ++column) {
            if (column > 0)
                line += '\t';
            cp1255::appendUtf8(line, escapeCell(grid.cell(column, row)));
        }
        line += '\n';
        std::fwrite(line.data(), 1, line.size(), out);
    }
    std::fflush(out);
}
