#include "gui/RecordGridView.h"

#include "gui/GridCellDelegate.h"

#include <QHeaderView>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionHeader>
#include <algorithm>

namespace {

void setUniformRows(QHeaderView* rows)
{
    rows->setMinimumSectionSize(1);
    rows->setDefaultSectionSize(RecordGridView::kRowHeight);
    rows->setSectionResizeMode(QHeaderView::Fixed);
}

} // namespace

RecordGridView::RecordGridView(QWidget* parent)
    : QTableView(parent)
    , m_fixedColumn(new QTableView(this))
    , m_titleDivider(new QWidget(m_fixedColumn))
{
    setLayoutDirection(Qt::LeftToRight);
    setSelectionMode(QAbstractItemView::ContiguousSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
        | QAbstractItemView::AnyKeyPressed | QAbstractItemView::SelectedClicked);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    // Tab leaves the grid for the next control of the window.
    setTabKeyNavigation(false);
    setHorizontalScrollMode(ScrollPerPixel);
    setVerticalScrollMode(ScrollPerItem);
    verticalHeader()->hide();
    setUniformRows(verticalHeader());
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    horizontalHeader()->setMinimumSectionSize(4);

    m_fixedColumn->setLayoutDirection(Qt::LeftToRight);
    m_fixedColumn->setFocusPolicy(Qt::NoFocus);
    m_fixedColumn->verticalHeader()->hide();
    setUniformRows(m_fixedColumn->verticalHeader());
    // The fixed column's divider is the one the user sees and drags; the view below follows.
    m_fixedColumn->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    m_fixedColumn->horizontalHeader()->setMinimumSectionSize(4);
    m_fixedColumn->horizontalHeader()->setStretchLastSection(false);
    m_fixedColumn->horizontalHeader()->setHighlightSections(false);
    m_fixedColumn->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_fixedColumn->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_fixedColumn->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_fixedColumn->setVerticalScrollMode(ScrollPerItem);
    m_fixedColumn->setWordWrap(false);
    m_fixedColumn->setFrameShape(QFrame::NoFrame);
    m_fixedColumn->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_fixedColumn->setSelectionMode(QAbstractItemView::NoSelection);
    viewport()->stackUnder(m_fixedColumn);
    // One delegate each: a delegate tells every view it serves of an editor's commit and close,
    // and the view that does not own the editor complains on standard error.
    setItemDelegate(new GridCellDelegate(this));
    m_fixedColumn->setItemDelegate(new GridCellDelegate(m_fixedColumn));
    m_titleDivider->setAutoFillBackground(true);
    m_titleDivider->setBackgroundRole(QPalette::Mid);

    connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this](int section, int, int size) {
        if (section == 0) {
            m_fixedColumn->setColumnWidth(0, size);
            updateFixedColumnGeometry();
        }
        if (!m_fillingLastColumn && section == horizontalHeader()->count() - 1)
            m_lastColumnWidth = size;
        fillLastColumn();
    });
    connect(horizontalHeader(), &QHeaderView::sectionCountChanged, this, [this](int before, int now) {
        // The column that was last has its own width back; the new last one is taken as it is.
        if (before > 0 && before - 1 < now
            && horizontalHeader()->sectionSize(before - 1) != m_lastColumnWidth)
            horizontalHeader()->resizeSection(before - 1, m_lastColumnWidth);
        m_lastColumnWidth = now > 0 ? horizontalHeader()->sectionSize(now - 1) : 0;
        fillLastColumn();
    });
    connect(m_fixedColumn->horizontalHeader(), &QHeaderView::sectionResized, this,
        [this](int section, int, int size) {
            if (section == 0)
                setColumnWidth(0, size);
        });
    connect(verticalScrollBar(), &QAbstractSlider::valueChanged, m_fixedColumn->verticalScrollBar(),
        &QAbstractSlider::setValue);
    connect(m_fixedColumn->verticalScrollBar(), &QAbstractSlider::valueChanged, verticalScrollBar(),
        &QAbstractSlider::setValue);
}

void RecordGridView::setModel(QAbstractItemModel* model)
{
    QTableView::setModel(model);
    m_fixedColumn->setModel(model);
    if (!model)
        return;
    connect(model, &QAbstractItemModel::modelReset, this, &RecordGridView::syncFixedColumn);
    connect(model, &QAbstractItemModel::columnsInserted, this, &RecordGridView::syncFixedColumn);
    syncFixedColumn();
}

void RecordGridView::syncFixedColumn()
{
    const int columns = model() ? model()->columnCount() : 0;
    for (int column = 1; column < columns; ++column)
        m_fixedColumn->setColumnHidden(column, true);
    if (columns > 0)
        m_fixedColumn->setColumnWidth(0, columnWidth(0));
    m_fixedColumn->show();
    updateFixedColumnGeometry();
}

void RecordGridView::updateFixedColumnGeometry()
{
    m_fixedColumn->setGeometry(
        frameWidth(), frameWidth(), columnWidth(0), viewport()->height() + horizontalHeader()->height());
    m_fixedColumn->horizontalHeader()->setFixedHeight(horizontalHeader()->height());
    m_titleDivider->setGeometry(columnWidth(0) - 1, 0, 1, horizontalHeader()->height());
    m_titleDivider->raise();
}

void RecordGridView::resizeEvent(QResizeEvent* event)
{
    QTableView::resizeEvent(event);
    updateFixedColumnGeometry();
    fillLastColumn();
}

void RecordGridView::fillLastColumn()
{
    QHeaderView* header = horizontalHeader();
    const int last = header->count() - 1;
    if (m_fillingLastColumn || last < 0)
        return;
    const int others = header->length() - header->sectionSize(last);
    const int wanted = std::max(m_lastColumnWidth, viewport()->width() - others);
    if (wanted == header->sectionSize(last))
        return;
    m_fillingLastColumn = true;
    header->resizeSection(last, wanted);
    m_fillingLastColumn = false;
}

void RecordGridView::updateGeometries()
{
    QTableView::updateGeometries();
    updateFixedColumnGeometry();
}

void RecordGridView::fitFixedColumn(const QString& title, int characters)
{
    const int margin = 2 * (style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1) + 2;
    const int field = std::clamp(characters, 0, 200) * fontMetrics().horizontalAdvance(QLatin1Char('0'));
    QStyleOptionHeader header;
    header.initFrom(horizontalHeader());
    header.text = title;
    const int titled
        = style()->sizeFromContents(QStyle::CT_HeaderSection, &header, QSize(), horizontalHeader()).width();
    const int needed = std::max(field + margin, titled);
    if (needed > columnWidth(0))
        horizontalHeader()->resizeSection(0, needed);
}

QModelIndex RecordGridView::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers)
{
    const QModelIndex current = QTableView::moveCursor(cursorAction, modifiers);
    // A cell that moves under the fixed column is scrolled back into the open.
    const int hidden = m_fixedColumn->columnWidth(0) - visualRect(current).left();
    if (cursorAction == MoveLeft && current.column() > 0 && hidden > 0)
        horizontalScrollBar()->setValue(horizontalScrollBar()->value() - hidden);
    return current;
}

void RecordGridView::scrollTo(const QModelIndex& index, ScrollHint hint)
{
    if (index.column() > 0) {
        QTableView::scrollTo(index, hint);
        return;
    }
    // Column 0 never scrolls sideways: bring only the row into view.
    if (model() && model()->columnCount() > 1)
        QTableView::scrollTo(model()->index(index.row(), 1), hint);
}
