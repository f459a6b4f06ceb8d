#pragma once

#include <QTableView>

// The record grid on screen: the title row is the header and column 0 stays in place while
// the other columns scroll sideways, drawn by a second view laid over the left edge, whose
// divider the user drags as any other. Every row is 14 pixels high and no row is ever measured,
// so a million records scroll smoothly. A cell its column cuts shows its whole text on hover.
class RecordGridView final : public QTableView {
    Q_OBJECT

public:
    static constexpr int kRowHeight = 14;

    explicit RecordGridView(QWidget* parent = nullptr);

    void setModel(QAbstractItemModel* model) override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;

    QTableView* fixedColumnView() const { return m_fixedColumn; }

    // Columns narrower than the grid leave no blank strip at its right: the last one reaches the
    // edge, and has its own width back once the others leave it no room. True while the view
    // widens it so: the width is the view's, not the column's own.
    bool isFillingLastColumn() const { return m_fillingLastColumn; }

    // Widens the fixed column, when it is narrower, to what `characters` of the grid's font and
    // the title need.
    void fitFixedColumn(const QString& title, int characters);

protected:
    void resizeEvent(QResizeEvent* event) override;
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    void updateGeometries() override;

private:
    void syncFixedColumn();
    void fillLastColumn();
    // The last column's own width, as it had it before the view widened it.
    int m_lastColumnWidth = 0;
    bool m_fillingLastColumn = false;
    void updateFixedColumnGeometry();

    QTableView* m_fixedColumn;
    // The header shows the fixed column's title as a section of its own, which the style draws
    // without the line that parts it from the next title.
    QWidget* m_titleDivider;
};
