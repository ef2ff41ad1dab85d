#pragma once

#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QWidget>
#include <functional>
#include <optional>

namespace corvanel {

// A grab bar along the bottom of a window that changes only its height, the
// top edge staying where it is: between the window's minimum (or the given
// minimum), never below 160, and the height of the screen's usable area.
class WindowBottomResizeHandle : public QWidget {
    Q_OBJECT
public:
    explicit WindowBottomResizeHandle(QWidget* parent = nullptr);

    void setMinimumWindowHeight(std::optional<double> height) { minimumWindowHeight_ = height; }
    // Told after every applied change, with the new window height.
    void setOnHeightChanged(std::function<void(double)> callback) { onHeightChanged_ = std::move(callback); }

    QSize sizeHint() const override { return QSize(36, 8); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::optional<double> minimumWindowHeight_;
    std::function<void(double)> onHeightChanged_;
    std::optional<QRectF> initialFrame_;
    QPointF initialPointer_;
};

// Invisible 8 px bars along the four edges of a window's content that resize
// the window from any edge; the 16 px at each end of a bar also move the edge
// that meets it there. The inside of the window stays free for its content.
class WindowEdgeResizeOverlay : public QObject {
    Q_OBJECT
public:
    // Places the bars in `host` (the window's content) and keeps them on its edges.
    explicit WindowEdgeResizeOverlay(QWidget* host);
    ~WindowEdgeResizeOverlay() override;
    // The bar of one edge (WindowGeometry::ResizeEdge), for tests.
    QWidget* bar(int edge) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void layoutBars();
    QPointer<QWidget> host_;
    QList<QPointer<QWidget>> bars_;
};

}  // namespace corvanel
