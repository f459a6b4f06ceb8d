#pragma once

#include <QStyledItemDelegate>

// How the grid draws and edits a cell. Each cell is a paragraph of its own, laid out by its first
// strong character as the log window lays out a value: right to left (and against the cell's
// right edge) when that is a Hebrew letter, so that `מנורת שולחן LED` shows LED at the left as
// it was written. The cell editor lays its text out the same way, so nothing turns round when it
// opens or closes. Hovering a cell whose text its column cuts shows the whole text.
class GridCellDelegate final : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QWidget* createEditor(
        QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
        const QModelIndex& index) override;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};
