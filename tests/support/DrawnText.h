#pragma once

#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainterPath>
#include <QRegion>
#include <QString>
#include <QTextItem>
#include <QTransform>
#include <QWidget>
#include <algorithm>
#include <vector>

// The text a widget draws, as the paint engine receives it: each run of glyphs with its place and
// direction. A widget rendered into it shows where its letters land on the screen without
// reading pixels, so that a test sees the order in which a person reads them.
class DrawnText final : public QPaintDevice {
public:
    // The letters and digits drawn inside `area` of `widget`, left to right on the screen.
    static QString lettersLeftToRight(QWidget& widget, const QRect& area)
    {
        DrawnText drawn(widget.size());
        widget.render(&drawn, QPoint(), QRegion(area), QWidget::DrawChildren);
        return drawn.m_engine.lettersLeftToRight();
    }

    QPaintEngine* paintEngine() const override { return &m_engine; }

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth:
            return m_size.width();
        case PdmHeight:
            return m_size.height();
        case PdmDepth:
            return 32;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(devicePixelRatioFScale());
        default:
            return QPaintDevice::metric(metric);
        }
    }

private:
    explicit DrawnText(QSize size)
        : m_size(size)
    {
    }

    class Engine final : public QPaintEngine {
    public:
        Engine()
            : QPaintEngine(AllFeatures)
        {
        }
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        Type type() const override { return User; }
        void updateState(const QPaintEngineState& state) override
        {
            if (state.state() & DirtyTransform)
                m_transform = state.transform();
        }
        // Everything but text is drawn nowhere.
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override { }
        void drawPath(const QPainterPath&) override { }
        void drawPolygon(const QPointF*, int, PolygonDrawMode) override { }
        void drawPolygon(const QPoint*, int, PolygonDrawMode) override { }
        void drawRects(const QRectF*, int) override { }
        void drawRects(const QRect*, int) override { }
        void drawLines(const QLineF*, int) override { }
        void drawLines(const QLine*, int) override { }
        void drawPoints(const QPointF*, int) override { }
        void drawPoints(const QPoint*, int) override { }
        void drawEllipse(const QRectF&) override { }
        void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override { }
        void drawTiledPixmap(const QRectF&, const QPixmap&, const QPointF&) override { }
        void drawTextItem(const QPointF& at, const QTextItem& item) override
        {
            QString letters;
            for (const QChar c : item.text())
                if (c.isLetterOrNumber())
                    letters += c;
            // A right-to-left run is drawn from its last character on the left to its first.
            if (item.renderFlags() & QTextItem::RightToLeft)
                std::reverse(letters.begin(), letters.end());
            if (!letters.isEmpty())
                m_runs.push_back({ m_transform.map(at).x(), letters });
        }
        QString lettersLeftToRight()
        {
            std::stable_sort(
                m_runs.begin(), m_runs.end(), [](const Run& a, const Run& b) { return a.left < b.left; });
            QString text;
            for (const Run& run : m_runs)
                text += run.letters;
            return text;
        }

    private:
        struct Run {
            qreal left;
            QString letters;
        };
        QTransform m_transform;
        std::vector<Run> m_runs;
    };

    QSize m_size;
    mutable Engine m_engine;
};
