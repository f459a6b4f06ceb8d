#pragma once

#include <QStyledItemDelegate>

// Draws cells as usual; hovering a cell whose text its column cuts shows the whole text.
class WholeValueToolTip final : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
        const QModelIndex& index) override;
};
