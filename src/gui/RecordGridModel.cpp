#include "gui/RecordGridModel.h"

#include "model/RecordGrid.h"
#include "text/Cp1255.h"

#include <QApplication>
#include <QPalette>

RecordGridModel::RecordGridModel(RecordGrid& grid, QObject* parent)
    : QAbstractTableModel(parent)
    , m_grid(grid)
    , m_rows(gridRows())
    , m_columns(grid.columnCount())
{
}

int RecordGridModel::gridRows() const
{
    return m_grid.rowCount() - 1;
}

int RecordGridModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_rows;
}

int RecordGridModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_columns;
}

QVariant RecordGridModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    const int column = index.column();
    const int row = toGridRow(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        if (column >= m_grid.columnCount() || row >= m_grid.rowCount())
            return QString();
        return cp1255::decode(m_grid.cell(column, row));
    case Qt::BackgroundRole:
        if (column == 0)
            return QApplication::palette().button();
        return {};
    default:
        return {};
    }
}

bool RecordGridModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::EditRole || !(flags(index) & Qt::ItemIsEditable))
        return false;
    const int row = toGridRow(index.row());
    if (index.column() >= m_grid.columnCount() || row >= m_grid.rowCount())
        return false;
    m_grid.setCell(index.column(), row, cp1255::encode(value.toString()));
    Q_EMIT dataChanged(index, index, { Qt::DisplayRole, Qt::EditRole });
    return true;
}

QVariant RecordGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Vertical) {
        if (role == Qt::DisplayRole)
            return QString::number(toGridRow(section));
        return {};
    }
    if (role != Qt::DisplayRole || section >= m_grid.columnCount())
        return {};
    return cp1255::decode(m_grid.cell(section, 0));
}

Qt::ItemFlags RecordGridModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    if (index.column() == 0)
        return Qt::ItemIsEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
}

bool RecordGridModel::isStale() const
{
    return m_rows != gridRows() || m_columns != m_grid.columnCount();
}

void RecordGridModel::refresh()
{
    const int rows = gridRows();
    const int columns = m_grid.columnCount();
    if (columns != m_columns) {
        beginResetModel();
        m_rows = rows;
        m_columns = columns;
        endResetModel();
        return;
    }
    if (rows > m_rows) {
        beginInsertRows({}, m_rows, rows - 1);
        m_rows = rows;
        endInsertRows();
    } else if (rows < m_rows) {
        beginRemoveRows({}, rows, m_rows - 1);
        m_rows = rows;
        endRemoveRows();
    }
    if (m_columns > 0) {
        Q_EMIT headerDataChanged(Qt::Horizontal, 0, m_columns - 1);
        if (m_rows > 0)
            Q_EMIT dataChanged(index(0, 0), index(m_rows - 1, m_columns - 1));
    }
}
