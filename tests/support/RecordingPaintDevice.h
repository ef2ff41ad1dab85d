/*
 * Collects the drawing calls of a QPainter as a list of operations. The painter reports state
 * changes to the engine's updateState(), which keeps the latest values; the draw calls then go
 * through record(), which joins those values with the shape's bounds mapped to the device. The
 * device owns the engine and reads the list from it, and the list grows across painters until
 * clear().
 */
#pragma once

#include <QBrush>
#include <QList>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPolygonF>
#include <QRectF>
#include <QTransform>
#include <memory>

namespace corvanel::test {

// A paint device that draws nothing and records what a painter asked of it:
// ellipses, images, paths and rectangles in device coordinates with the pen,
// brush, opacity and blend mode in force. For tests of drawing code that are
// about counts and positions, not pixels.
class RecordingPaintDevice final : public QPaintDevice {
public:
    enum class Kind { ellipse, image, path, rect, polygon, text };
    struct Op {
        Kind kind;
        QRectF rect;  // device bounds
        QPen pen;
        QBrush brush;
        double opacity = 1;
        QPainter::CompositionMode mode = QPainter::CompositionMode_SourceOver;
    };

    explicit RecordingPaintDevice(QSize size) : size_(size), engine_(std::make_unique<Engine>(this)) {}
    ~RecordingPaintDevice() override = default;

    QPaintEngine* paintEngine() const override { return engine_.get(); }
    // This is a reference into the engine's list, so later drawing or clear() changes what the
    // caller sees; the overload with a kind returns a copy.
    const QList<Op>& ops() const { return engine_->ops; }
    QList<Op> ops(Kind kind) const {
        QList<Op> result;
        for (const Op& op : engine_->ops)
            if (op.kind == kind)
                result.append(op);
        return result;
    }
    void clear() { engine_->ops.clear(); }

protected:
    int metric(PaintDeviceMetric metric) const override {
        switch (metric) {
        case PdmWidth:
            return size_.width();
        case PdmHeight:
            return size_.height();
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDepth:
            return 32;
        case PdmNumColors:
            return INT_MAX;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            // The scaled metric is the ratio times this factor, so it stands for a ratio of 1, the
            // same as the plain metric above.
            return int(QPaintDevice::devicePixelRatioFScale());
        case PdmWidthMM:
            // Millimetres at 96 dpi: 960 pixels are 10 inches or 254 mm, so a width of 480 gives
            // 127.
            return size_.width() * 254 / 960;
        case PdmHeightMM:
            return size_.height() * 254 / 960;
        }
        return 0;
    }

private:
    class Engine final : public QPaintEngine {
    public:
        // Claiming all features makes QPainter pass shapes and state on instead of emulating what
        // an engine lacks.
        explicit Engine(RecordingPaintDevice*) : QPaintEngine(QPaintEngine::AllFeatures) {}
        QList<Op> ops;
        QPen pen;
        QBrush brush;
        double opacity = 1;
        QTransform transform;
        QPainter::CompositionMode mode = QPainter::CompositionMode_SourceOver;

        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        Type type() const override { return QPaintEngine::User; }
        void updateState(const QPaintEngineState& state) override {
            // The painter flags only what changed, so the other values must stay as earlier calls
            // left them.
            const auto flags = state.state();
            if (flags & DirtyPen)
                pen = state.pen();
            if (flags & DirtyBrush)
                brush = state.brush();
            if (flags & DirtyOpacity)
                opacity = state.opacity();
            if (flags & DirtyTransform)
                transform = state.transform();
            if (flags & DirtyCompositionMode)
                mode = state.compositionMode();
        }
        // mapRect() gives the bounding box of the mapped rectangle: a 10 by 10 square turned by 45
        // degrees is recorded as about 14.1 by 14.1. The pen's width is not added.
        void record(Kind kind, const QRectF& rect) { ops.append(Op{kind, transform.mapRect(rect), pen, brush, opacity, mode}); }
        void drawEllipse(const QRectF& r) override { record(Kind::ellipse, r); }
        void drawEllipse(const QRect& r) override { record(Kind::ellipse, QRectF(r)); }
        void drawImage(const QRectF& r, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {
            record(Kind::image, r);
        }
        void drawPixmap(const QRectF& r, const QPixmap&, const QRectF&) override { record(Kind::image, r); }
        void drawPath(const QPainterPath& path) override { record(Kind::path, path.boundingRect()); }
        // A batch becomes one operation per rectangle, so counts don't depend on how the painter
        // groups them.
        void drawRects(const QRectF* rects, int count) override {
            for (int i = 0; i < count; ++i)
                record(Kind::rect, rects[i]);
        }
        void drawRects(const QRect* rects, int count) override {
            for (int i = 0; i < count; ++i)
                record(Kind::rect, QRectF(rects[i]));
        }
        // The mode is dropped, so an open polyline is recorded as a polygon too.
        void drawPolygon(const QPointF* points, int count, PolygonDrawMode) override {
            record(Kind::polygon, QPolygonF(QList<QPointF>(points, points + count)).boundingRect());
        }
        // Only the position means something here: QSizeF() is an invalid size of -1 by -1, not the
        // extent of the text.
        void drawTextItem(const QPointF& p, const QTextItem&) override { record(Kind::text, QRectF(p, QSizeF())); }
    };

    QSize size_;
    std::unique_ptr<Engine> engine_;
};

}  // namespace corvanel::test
