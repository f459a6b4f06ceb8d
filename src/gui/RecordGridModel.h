#pragma once

#include <QAbstractTableModel>

class RecordGrid;

// The record grid as a table model. Grid row 0, the titles, is the horizontal header; grid
// row r is model row r - 1. Column 0 is the fixed column: shown, not edited. Cells are decoded
// from code page 1255 when they are asked for, so the model holds nothing per cell.
//
// The core changes the grid without telling anyone; refresh() brings the views up to date.
// Until then the model keeps reporting the shape it last announced and answers cells that
// have gone with empty text.
class RecordGridModel final : public QAbstractTableModel {
    Q_OBJECT

public:
    explicit RecordGridModel(RecordGrid& grid, QObject* parent = nullptr);

    static int toGridRow(int modelRow) { return modelRow + 1; }
    static int toModelRow(int gridRow) { return gridRow - 1; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Announces the grid's current shape and contents. Rows gained or lost at the end are
    // announced as such, so that the views keep their scroll position; a new column count
    // resets the model.
    void refresh();
    // True when the grid's shape differs from the one last announced.
    bool isStale() const;

private:
    int gridRows() const;

    RecordGrid& m_grid;
    int m_rows = 0;
    int m_columns = 0;
};
