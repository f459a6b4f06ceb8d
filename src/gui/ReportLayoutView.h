#pragma once

#include "check/ReportLayout.h"

#include <QColor>
#include <QStringList>
#include <QWidget>
#include <optional>

// The first lines of a report in a fixed-width font under a ruler of positions. Each character
// is drawn at its own position, so that no bidirectional reordering moves a Hebrew letter away
// from its number. Each field's range is shaded in a colour of its own with its title above the
// ruler; the primary field is outlined, header lines, records and the lines before the first
// record are marked in the margin, and lines that EXCLUDE drops are greyed. Hovering a shaded
// character tells the field's settings and the value its record got.
class ReportLayoutView final : public QWidget {
    Q_OBJECT

public:
    explicit ReportLayoutView(QWidget* parent = nullptr);

    // The configuration's fields with the lines of its report (none: the fields only).
    void setLayout(const RecordModel& configured, std::optional<ReportPreview> preview);

    const ReportLayout& reportLayout() const { return m_layout; }
    // The colour of field i of reportLayout().fields.
    QColor fieldColour(int field) const;
    // Where line `line` (0 for the first) shows position `position` (counted from 1).
    QRect cellRect(int line, int position) const;
    // The field shaded at a point, as an index into reportLayout().fields; -1 for none.
    int fieldAt(QPoint point, int* line = nullptr) const;
    QString toolTipAt(QPoint point) const;
    // The mark in the margin of line `line` (0 for the first): "R2", "+", "-", "H", "X" or empty.
    QString lineMarkAt(int line) const { return m_marks.value(line); }
    // The greyed colour of a line that EXCLUDE drops.
    static QColor excludedColour();
    // The background of a header line.
    static QColor headerLineColour();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    int charWidth() const;
    int lineHeight() const;
    int left() const; // x of position 1
    int rulerTop() const;
    int linesTop() const;
    int bandRows() const;

    ReportLayout m_layout;
    std::optional<ReportPreview> m_preview;
    std::vector<ColumnDefinition> m_definitions; // parallel to m_layout.fields
    std::vector<int> m_bandRow; // the title band row of each field
    QStringList m_marks; // parallel to m_layout.lines
};
