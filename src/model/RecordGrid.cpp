#include "model/RecordGrid.h"

#include <algorithm>
#include <cstring>

namespace {

// The widths the main window gives its first seven columns.
constexpr int kInitialWidths[] = { 64, 82, 120, 85, 59, 61, 63 };

} // namespace

RecordGrid::RecordGrid(int columns, int rows)
{
    setColumnCount(columns);
    setRowCount(rows);
    for (int c = 0; c < m_columnCount && c < static_cast<int>(std::size(kInitialWidths)); ++c)
        m_columnWidths[c] = kInitialWidths[c];
}

void RecordGrid::setColumnCount(int columns)
{
    columns = std::max(columns, 1);
    if (columns == m_columnCount)
        return;
    std::vector<Block> rebuilt(m_rows.size());
    for (size_t r = 0; r < m_rows.size(); ++r) {
        if (!m_rows[r])
            continue;
        std::vector<std::string_view> cells = cellsOf(static_cast<int>(r));
        cells.resize(columns);
        rebuilt[r] = makeBlock(cells);
    }
    m_columnCount = columns;
    m_rows = std::move(rebuilt);
    m_definitions.resize(columns);
    m_columnWidths.resize(columns, kDefaultColumnWidth);
}

void RecordGrid::setRowCount(int rows)
{
    m_rows.resize(std::max(rows, 1));
}

void RecordGrid::checkCell(int column, int row) const
{
    if (column < 0 || column >= m_columnCount || row < 0 || row >= rowCount())
        throw GridIndexError();
}

std::string_view RecordGrid::cell(int column, int row) const
{
    checkCell(column, row);
    const Block& block = m_rows[row];
    if (!block)
        return {};
    const Offset* end = ends(block);
    const Offset begin = column == 0 ? 0 : end[column - 1];
    return { bytes(block) + begin, end[column] - begin };
}

void RecordGrid::removeRows(int first, int count)
{
    if (first < 0 || count < 0 || first + count > rowCount() || count >= rowCount())
        throw GridIndexError();
    m_rows.erase(m_rows.begin() + first, m_rows.begin() + first + count);
    if (m_selectedRow >= first + count)
        m_selectedRow -= count;
    else if (m_selectedRow >= first)
        m_selectedRow = -1;
}

std::vector<std::string_view> RecordGrid::cellsOf(int row) const
{
    std::vector<std::string_view> cells(m_columnCount);
    for (int c = 0; c < m_columnCount; ++c)
        cells[c] = cell(c, row);
    return cells;
}

RecordGrid::Block RecordGrid::makeBlock(std::span<const std::string_view> cells)
{
    size_t total = 0;
    for (std::string_view c : cells)
        total += c.size();
    if (total == 0)
        return nullptr;
    Block block(new char[sizeof(Offset) * cells.size() + total]);
    auto* end = reinterpret_cast<Offset*>(block.get());
    char* out = block.get() + sizeof(Offset) * cells.size();
    Offset at = 0;
    for (size_t c = 0; c < cells.size(); ++c) {
        if (!cells[c].empty())
            std::memcpy(out + at, cells[c].data(), cells[c].size());
        at += static_cast<Offset>(cells[c].size());
        end[c] = at;
    }
    return block;
}

void RecordGrid::setCell(int column, int row, std::string_view text)
{
    checkCell(column, row);
    const std::string_view old = cell(column, row);
    if (old.size() == text.size()) {
        if (!text.empty())
            std::memmove(const_cast<char*>(old.data()), text.data(), text.size());
        return;
    }
    std::vector<std::string_view> cells = cellsOf(row);
    cells[column] = text;
    Block replaced = makeBlock(cells); // built before the old block, which the views point into, goes
    m_rows[row] = std::move(replaced);
}

void RecordGrid::setRow(int row, std::span<const std::string_view> cells)
{
    checkCell(0, row);
    if (static_cast<int>(cells.size()) != m_columnCount)
        throw GridIndexError();
    Block replaced = makeBlock(cells);
    m_rows[row] = std::move(replaced);
}

const ColumnDefinition* RecordGrid::definition(int column) const
{
    if (column < 0 || column >= m_columnCount)
        throw GridIndexError();
    return m_definitions[column].get();
}

void RecordGrid::attachDefinition(int column, ColumnDefinition definition)
{
    if (column < 0 || column >= m_columnCount)
        throw GridIndexError();
    m_definitions[column] = std::make_unique<ColumnDefinition>(std::move(definition));
}

void RecordGrid::addTitle(int column, std::string_view title)
{
    for (int r = 0; r < rowCount(); ++r) {
        if (cell(column, r).empty()) {
            setCell(column, r, title);
            return;
        }
    }
}

void RecordGrid::clearColumn(int column)
{
    if (column < 0 || column >= m_columnCount)
        throw GridIndexError();
    m_definitions[column].reset();
    for (int r = 0; r < rowCount(); ++r)
        if (m_rows[r])
            setCell(column, r, {});
}

int RecordGrid::columnWidth(int column) const
{
    if (column < 0 || column >= m_columnCount)
        throw GridIndexError();
    return m_columnWidths[column];
}

void RecordGrid::setColumnWidth(int column, int pixels)
{
    if (column < 0 || column >= m_columnCount)
        throw GridIndexError();
    m_columnWidths[column] = pixels;
}
