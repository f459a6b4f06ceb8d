#include "gui/ReportLayoutView.h"

#include "text/Cp1255.h"

#include <QFontDatabase>
#include <QHelpEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QToolTip>
#include <algorithm>

namespace {

constexpr int kMarginChars = 7; // "  12 R " before position 1

// Light colours, far enough apart to tell neighbours from each other.
const QColor kFieldColours[] = {
    QColor(0xFF, 0xD6, 0x8A), // amber
    QColor(0xA8, 0xD8, 0xFF), // sky
    QColor(0xB8, 0xF0, 0xB0), // green
    QColor(0xF4, 0xB8, 0xE8), // pink
    QColor(0xD4, 0xC4, 0xFF), // lavender
    QColor(0xFF, 0xB8, 0xA8), // salmon
    QColor(0xB0, 0xF0, 0xE8), // teal
    QColor(0xF0, 0xF0, 0xA0), // lemon
};

// The title above a field's range.
QString bandTitle(const LayoutField& field)
{
    QString title = cp1255::decode(field.title);
    if (field.role == LayoutField::Role::Primary)
        title += QStringLiteral(" (key)");
    else if (field.role == LayoutField::Role::Header)
        title += QStringLiteral(" (header)");
    return title;
}

} // namespace

ReportLayoutView::ReportLayoutView(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("LayoutView"));
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(14);
    font.setStyleHint(QFont::Monospace);
    setFont(font);
    setMouseTracking(true);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    setPalette(palette);
}

QColor ReportLayoutView::headerLineColour()
{
    return QColor(0xFF, 0xF4, 0xD0);
}

QColor ReportLayoutView::excludedColour()
{
    return QColor(0xD0, 0xD0, 0xD0);
}

void ReportLayoutView::setLayout(const RecordModel& configured, std::optional<ReportPreview> preview)
{
    m_preview = std::move(preview);
    m_layout = layoutOf(configured, m_preview ? &*m_preview : nullptr);
    m_definitions.clear();
    for (const LayoutField& field : m_layout.fields) {
        const ColumnDefinition* definition = configured.grid.definition(field.column);
        m_definitions.push_back(definition ? *definition : ColumnDefinition());
    }
    // The margin's marks: records numbered, lines before the first record apart from more of one.
    m_marks.clear();
    int record = 0;
    for (const PreviewLine& line : m_layout.lines) {
        if (line.role == LineRole::Record)
            m_marks << QStringLiteral("R%1").arg(++record);
        else
            m_marks << QString(QChar::fromLatin1(lineMark(line.role, record == 0))).trimmed();
    }
    // Titles go into rows of a band above the ruler; a field whose range meets one in a row
    // goes a row lower.
    // A title longer than its range runs on to the right, where the row must be free.
    m_bandRow.clear();
    std::vector<int> rowEnds; // the last position used in each row
    for (const LayoutField& field : m_layout.fields) {
        const int end = std::max(field.last, field.first + static_cast<int>(bandTitle(field).size()));
        int row = 0;
        while (row < static_cast<int>(rowEnds.size()) && rowEnds[static_cast<size_t>(row)] >= field.first)
            ++row;
        if (row == static_cast<int>(rowEnds.size()))
            rowEnds.push_back(0);
        rowEnds[static_cast<size_t>(row)] = end;
        m_bandRow.push_back(row);
    }
    updateGeometry();
    resize(sizeHint());
    update();
}

QColor ReportLayoutView::fieldColour(int field) const
{
    constexpr int count = static_cast<int>(std::size(kFieldColours));
    return kFieldColours[m_layout.fields[static_cast<size_t>(field)].column % count];
}

int ReportLayoutView::charWidth() const
{
    return std::max(1, fontMetrics().horizontalAdvance(QLatin1Char('M')));
}

int ReportLayoutView::lineHeight() const
{
    return fontMetrics().height() + 4;
}

int ReportLayoutView::left() const
{
    return kMarginChars * charWidth();
}

int ReportLayoutView::bandRows() const
{
    return m_bandRow.empty() ? 0 : *std::max_element(m_bandRow.begin(), m_bandRow.end()) + 1;
}

int ReportLayoutView::rulerTop() const
{
    return 4 + bandRows() * lineHeight();
}

int ReportLayoutView::linesTop() const
{
    return rulerTop() + 2 * lineHeight() + 2;
}

QRect ReportLayoutView::cellRect(int line, int position) const
{
    return QRect(
        left() + (position - 1) * charWidth(), linesTop() + line * lineHeight(), charWidth(), lineHeight());
}

QSize ReportLayoutView::sizeHint() const
{
    const int width = left() + (std::max(m_layout.width, 80) + 2) * charWidth();
    const int height = linesTop() + (static_cast<int>(m_layout.lines.size()) + 1) * lineHeight();
    return QSize(width, height);
}

int ReportLayoutView::fieldAt(QPoint point, int* lineOut) const
{
    if (point.x() < left() || point.y() < linesTop())
        return -1;
    const int line = (point.y() - linesTop()) / lineHeight();
    const int position = (point.x() - left()) / charWidth() + 1;
    if (line >= static_cast<int>(m_layout.lines.size()))
        return -1;
    if (lineOut)
        *lineOut = line;
    const LineRole role = m_layout.lines[static_cast<size_t>(line)].role;
    // The last field drawn over a position is the one a person sees.
    for (int i = static_cast<int>(m_layout.fields.size()) - 1; i >= 0; --i) {
        const LayoutField& field = m_layout.fields[static_cast<size_t>(i)];
        if (field.readOn(role) && field.first <= position && position <= field.last)
            return i;
    }
    return -1;
}

QString ReportLayoutView::toolTipAt(QPoint point) const
{
    int line = -1;
    const int field = fieldAt(point, &line);
    if (field < 0)
        return {};
    return cp1255::decode(fieldDescription(m_layout.fields[static_cast<size_t>(field)],
        &m_definitions[static_cast<size_t>(field)], m_preview ? &*m_preview : nullptr, line));
}

bool ReportLayoutView::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QString text = toolTipAt(help->pos());
        if (text.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), text, this);
        return true;
    }
    return QWidget::event(event);
}

void ReportLayoutView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const int cw = charWidth();
    const int lh = lineHeight();
    const int width = std::max(m_layout.width, 80);
    const QColor ink(0x20, 0x20, 0x20);

    // The title band: each field's range in its colour, with its title.
    for (size_t i = 0; i < m_layout.fields.size(); ++i) {
        const LayoutField& field = m_layout.fields[i];
        const QRect band(left() + (field.first - 1) * cw, 4 + m_bandRow[i] * lh,
            (field.last - field.first + 1) * cw, lh - 2);
        painter.fillRect(band, fieldColour(static_cast<int>(i)));
        QFont font = painter.font();
        font.setBold(field.role == LayoutField::Role::Primary);
        painter.setFont(font);
        painter.setPen(ink);
        painter.drawText(
            band.adjusted(2, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextDontClip, bandTitle(field));
        font.setBold(false);
        painter.setFont(font);
    }

    // The ruler: tens above units.
    painter.setPen(QColor(0x60, 0x60, 0x60));
    for (int position = 1; position <= width; ++position) {
        const int x = left() + (position - 1) * cw;
        if (position % 10 == 0)
            painter.drawText(
                QRect(x, rulerTop(), cw, lh), Qt::AlignCenter, QString::number((position / 10) % 10));
        painter.drawText(QRect(x, rulerTop() + lh, cw, lh), Qt::AlignCenter, QString::number(position % 10));
    }
    painter.drawLine(left(), linesTop() - 1, left() + width * cw, linesTop() - 1);

    for (size_t lineIndex = 0; lineIndex < m_layout.lines.size(); ++lineIndex) {
        const PreviewLine& line = m_layout.lines[lineIndex];
        const int y = linesTop() + static_cast<int>(lineIndex) * lh;
        const QRect whole(left(), y, width * cw, lh);
        if (line.role == LineRole::Header)
            painter.fillRect(whole, headerLineColour());
        else if (line.role == LineRole::Excluded)
            painter.fillRect(whole, excludedColour());
        painter.setPen(QColor(0x80, 0x80, 0x80));
        painter.drawText(QRect(0, y, left() - cw / 2, lh), Qt::AlignVCenter | Qt::AlignRight,
            QStringLiteral("%1 %2").arg(lineIndex + 1).arg(m_marks[lineIndex], -3));
        if (line.role != LineRole::Excluded) {
            for (size_t i = 0; i < m_layout.fields.size(); ++i) {
                const LayoutField& field = m_layout.fields[i];
                if (!field.readOn(line.role))
                    continue;
                const QRect shade(
                    left() + (field.first - 1) * cw, y, (field.last - field.first + 1) * cw, lh);
                painter.fillRect(shade, fieldColour(static_cast<int>(i)));
                if (field.role == LayoutField::Role::Primary) {
                    painter.setPen(QColor(0x90, 0x50, 0x00));
                    painter.drawRect(shade.adjusted(0, 0, -1, -1));
                }
            }
        }
        // One character at a time, each at its own position: no reordering can move it.
        painter.setPen(line.role == LineRole::Excluded ? QColor(0x90, 0x90, 0x90) : ink);
        const QString text = dosScreenText(line.text);
        for (int position = 1; position <= text.size(); ++position) {
            const QChar c = text.at(position - 1);
            if (c != u' ')
                painter.drawText(
                    cellRect(static_cast<int>(lineIndex), position), Qt::AlignCenter, QString(c));
        }
    }
}
