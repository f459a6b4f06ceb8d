#pragma once

#include "model/KeyValueList.h"

#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string_view>
#include <vector>

// Raised for a cell, column or row outside the grid.
class GridIndexError final : public std::out_of_range {
public:
    GridIndexError()
        : std::out_of_range("Grid index out of range")
    {
    }
};

// The one data model of the program: ColumnCount x RowCount cells of code page 1255 text.
// Row 0 holds the titles and carries the column definitions; the last row is the spare row.
// Each row is one compact block (cell end offsets, then the bytes), so a million records of
// ten columns cost little more than their text.
class RecordGrid final {
public:
    static constexpr int kDefaultColumnWidth = 64;

    RecordGrid(int columns = 7, int rows = 2);

    int columnCount() const { return m_columnCount; }
    int rowCount() const { return static_cast<int>(m_rows.size()); }

    // Cells outside the new size are discarded and cells the grid gains are empty;
    // the grid never goes below 1 column or 1 row.
    void setColumnCount(int columns);
    void setRowCount(int rows);

    // Removes count rows from first on; the rows below move up. The view's selection moves
    // with its row, or goes when its row does.
    void removeRows(int first, int count);

    std::string_view cell(int column, int row) const;
    void setCell(int column, int row, std::string_view text);
    // Writes every cell of a row at once; cells.size() must be the column count.
    void setRow(int row, std::span<const std::string_view> cells);

    // The column definition carried by the column's title cell, or null.
    const ColumnDefinition* definition(int column) const;
    void attachDefinition(int column, ColumnDefinition definition);

    // Puts the text into the topmost empty cell of the column; nothing when none is empty.
    void addTitle(int column, std::string_view title);
    // Empties every cell of the column and drops its definition.
    void clearColumn(int column);

    int columnWidth(int column) const;
    void setColumnWidth(int column, int pixels);

    // The row the view should select and bring into view; -1 for none.
    int selectedRow() const { return m_selectedRow; }
    void selectRow(int row) { m_selectedRow = row; }

private:
    using Offset = std::uint32_t;
    using Block = std::unique_ptr<char[]>;

    void checkCell(int column, int row) const;
    const Offset* ends(const Block& block) const { return reinterpret_cast<const Offset*>(block.get()); }
    const char* bytes(const Block& block) const { return block.get() + sizeof(Offset) * m_columnCount; }
    // Lays out one row of cells.size() columns; null when every cell is empty.
    static Block makeBlock(std::span<const std::string_view> cells);
    std::vector<std::string_view> cellsOf(int row) const;

    int m_columnCount = 0;
    std::vector<Block> m_rows; // null: a row whose cells are all empty
    std::vector<std::unique_ptr<ColumnDefinition>> m_definitions;
    std::vector<int> m_columnWidths;
    int m_selectedRow = -1;
};
