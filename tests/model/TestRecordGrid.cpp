#include "model/RecordGrid.h"

#include <gtest/gtest.h>

TEST(RecordGrid, StartsWithTheMainWindowShapeAndWidths)
{
    RecordGrid grid;
    EXPECT_EQ(grid.columnCount(), 7);
    EXPECT_EQ(grid.rowCount(), 2);
    const int widths[] = { 64, 82, 120, 85, 59, 61, 63 };
    for (int c = 0; c < 7; ++c)
        EXPECT_EQ(grid.columnWidth(c), widths[c]);
    grid.setColumnCount(9);
    EXPECT_EQ(grid.columnWidth(8), 64);
}

TEST(RecordGrid, ShrinkingDiscardsCellsSoGrowingAgainShowsNoEarlierText)
{
    RecordGrid grid(3, 4);
    grid.setCell(2, 3, "gone");
    grid.setCell(1, 1, "kept");
    grid.setCell(0, 1, "x");
    grid.setColumnCount(2);
    grid.setRowCount(3);
    grid.setColumnCount(3);
    grid.setRowCount(4);
    EXPECT_EQ(grid.cell(2, 3), "");
    EXPECT_EQ(grid.cell(1, 1), "kept");
    EXPECT_EQ(grid.cell(0, 1), "x");
}

TEST(RecordGrid, NeverGoesBelowOneColumnOrRow)
{
    RecordGrid grid;
    grid.setColumnCount(0);
    grid.setRowCount(-5);
    EXPECT_EQ(grid.columnCount(), 1);
    EXPECT_EQ(grid.rowCount(), 1);
}

TEST(RecordGrid, CellsHoldAnyBytesAndChangeLength)
{
    RecordGrid grid(3, 2);
    const std::string withNul("a\0b\xE0", 4);
    grid.setCell(1, 1, withNul);
    grid.setCell(0, 1, "first");
    grid.setCell(2, 1, "third");
    EXPECT_EQ(grid.cell(1, 1), withNul);
    grid.setCell(1, 1, "much longer text");
    grid.setCell(0, 1, "FIRST"); // same length, written in place
    EXPECT_EQ(grid.cell(0, 1), "FIRST");
    EXPECT_EQ(grid.cell(1, 1), "much longer text");
    EXPECT_EQ(grid.cell(2, 1), "third");
    grid.setCell(1, 1, grid.cell(2, 1)); // a view into the same row
    EXPECT_EQ(grid.cell(1, 1), "third");
}

TEST(RecordGrid, OutsideTheGridIsAnError)
{
    RecordGrid grid(2, 2);
    EXPECT_THROW(grid.cell(2, 0), GridIndexError);
    EXPECT_THROW(grid.setCell(0, 2, "x"), GridIndexError);
    EXPECT_THROW(grid.attachDefinition(2, {}), GridIndexError);
    EXPECT_STREQ(GridIndexError().what(), "Grid index out of range");
}

TEST(RecordGrid, AddTitleFillsTheTopmostEmptyCell)
{
    RecordGrid grid(1, 3);
    grid.addTitle(0, "A");
    grid.addTitle(0, "B");
    grid.addTitle(0, "C");
    grid.addTitle(0, "D"); // no empty cell left: nothing happens
    EXPECT_EQ(grid.cell(0, 0), "A");
    EXPECT_EQ(grid.cell(0, 1), "B");
    EXPECT_EQ(grid.cell(0, 2), "C");
}

TEST(RecordGrid, ClearColumnEmptiesCellsAndDropsTheDefinition)
{
    RecordGrid grid(2, 3);
    grid.attachDefinition(0, KeyValueList::fromLines({ "NAME=x" }));
    grid.attachDefinition(1, KeyValueList::fromLines({ "NAME=y" }));
    grid.setCell(0, 0, "title");
    grid.setCell(0, 2, "value");
    grid.setCell(1, 2, "other");
    grid.clearColumn(0);
    EXPECT_EQ(grid.definition(0), nullptr);
    ASSERT_NE(grid.definition(1), nullptr);
    EXPECT_EQ(grid.definition(1)->value("name"), "y");
    EXPECT_EQ(grid.cell(0, 0), "");
    EXPECT_EQ(grid.cell(0, 2), "");
    EXPECT_EQ(grid.cell(1, 2), "other");
}

TEST(RecordGrid, SetRowWritesAllCellsAtOnce)
{
    RecordGrid grid(3, 2);
    const std::string_view cells[] = { "a", "", "ccc" };
    grid.setRow(1, cells);
    EXPECT_EQ(grid.cell(0, 1), "a");
    EXPECT_EQ(grid.cell(1, 1), "");
    EXPECT_EQ(grid.cell(2, 1), "ccc");
    const std::string_view tooFew[] = { "a" };
    EXPECT_THROW(grid.setRow(1, tooFew), GridIndexError);
}

TEST(RecordGrid, RemovedRowsTakeTheirCellsAndTheSelectionMovesWithItsRow)
{
    RecordGrid grid(2, 6);
    for (int row = 0; row < 6; ++row)
        grid.setCell(0, row, std::to_string(row));
    grid.selectRow(4);
    grid.removeRows(1, 2);
    EXPECT_EQ(grid.rowCount(), 4);
    EXPECT_EQ(grid.cell(0, 0), "0");
    EXPECT_EQ(grid.cell(0, 1), "3");
    EXPECT_EQ(grid.cell(0, 3), "5");
    EXPECT_EQ(grid.selectedRow(), 2);
    grid.removeRows(2, 1);
    EXPECT_EQ(grid.selectedRow(), -1);
    grid.removeRows(1, 0);
    EXPECT_EQ(grid.rowCount(), 3);

    // Rows outside the grid, and the last row (a grid keeps at least one).
    for (const auto& [first, count] : { std::pair { 2, 2 }, std::pair { -1, 1 }, std::pair { 0, 3 } })
        EXPECT_THROW(grid.removeRows(first, count), GridIndexError) << first << " " << count;
    EXPECT_EQ(grid.rowCount(), 3);
}
