/*
 * Lets the user resize a window by dragging a drawn grip at its bottom or one of four bars laid
 * over its edges. Both kinds store the window frame and the global pointer position at the press,
 * and compute each move from that start through WindowGeometry. The result goes to WindowSystem
 * only if it differs from the present frame, and the release ends the drag by clearing the start
 * frame. The overlay keeps its bars in place by filtering the host's events.
 */
#include "app/WindowResizeHandles.h"

#include "app/WindowGeometry.h"
#include "model/LocalizationManager.h"
#include "ui/kit/AppContext.h"
#include "ui/kit/WindowSystem.h"

#include <QCursor>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <limits>

namespace corvanel {

WindowBottomResizeHandle::WindowBottomResizeHandle(QWidget* parent) : QWidget(parent) {
    setFixedHeight(8);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::SizeVerCursor);
    setAccessibleName(LocalizationManager::shared().localizedString(QStringLiteral("menubar.view.resizeWindowHeight")));
}

void WindowBottomResizeHandle::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor colour = AppContext::color(AppTheme::current().secondaryTextHex);
    colour.setAlphaF(0.35);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    // Centres a 36 by 3 capsule: in a handle 400 wide and 8 high it starts at x 182, y 2.5.
    const QRectF capsule(width() / 2.0 - 18, height() / 2.0 - 1.5, 36, 3);
    painter.drawRoundedRect(capsule, 1.5, 1.5);
}

void WindowBottomResizeHandle::mousePressEvent(QMouseEvent* event) {
    event->accept();
    if (!window())
        return;
    initialFrame_ = WindowSystem::shared().frame(window());
    initialPointer_ = event->globalPosition();
}

void WindowBottomResizeHandle::mouseMoveEvent(QMouseEvent* event) {
    QWidget* win = window();
    if (!win || !initialFrame_)
        return;
    // Measured in global coordinates, because the handle itself moves with the bottom edge. It is
    // the total since the press, not a step: from y 500, moves to 510 and 530 give 10 and 30, both
    // applied to the initial frame, so errors do not add up.
    const double dy = event->globalPosition().y() - initialPointer_.y();
    const double minimum = minimumWindowHeight_.value_or(win->minimumHeight());
    const auto visible = WindowSystem::shared().visibleFrameOf(win);
    // Without a known usable screen area the height has no upper bound here.
    const double maximum = visible ? visible->height() : std::numeric_limits<double>::max();
    const QRectF frame = WindowGeometry::bottomResizedFrame(*initialFrame_, dy, minimum, maximum);
    // Dragging on past a limit yields the same frame again; leaving here keeps the callback to
    // real changes.
    if (frame == WindowSystem::shared().frame(win))
        return;
    WindowSystem::shared().setFrame(win, frame);
    if (onHeightChanged_)
        onHeightChanged_(frame.height());
}

void WindowBottomResizeHandle::mouseReleaseEvent(QMouseEvent*) { initialFrame_.reset(); }

namespace {

class EdgeResizeBar : public QWidget {
public:
    EdgeResizeBar(int baseEdge, QWidget* parent) : QWidget(parent), baseEdge_(baseEdge) {
        setAttribute(Qt::WA_NoSystemBackground);
        const bool side = baseEdge == WindowGeometry::edgeLeft || baseEdge == WindowGeometry::edgeRight;
        setCursor(side ? Qt::SizeHorCursor : Qt::SizeVerCursor);
    }

protected:
    void mousePressEvent(QMouseEvent* event) override {
        event->accept();
        // The edges are chosen once per press and hold for the whole drag, so sliding along the
        // bar does not change them.
        activeEdges_ = WindowGeometry::resizeEdgesForPress(baseEdge_, event->position(), QSizeF(size()));
        if (!window() || activeEdges_ == 0)
            return;
        initialFrame_ = WindowSystem::shared().frame(window());
        initialPointer_ = event->globalPosition();
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        QWidget* win = window();
        if (!win || activeEdges_ == 0 || !initialFrame_)
            return;
        const QPointF delta = event->globalPosition() - initialPointer_;
        const QRectF frame =
            WindowGeometry::edgeResizedFrame(*initialFrame_, activeEdges_, delta, QSizeF(win->minimumSize()));
        if (frame != WindowSystem::shared().frame(win))
            WindowSystem::shared().setFrame(win, frame);
    }
    void mouseReleaseEvent(QMouseEvent*) override {
        activeEdges_ = 0;
        initialFrame_.reset();
    }

private:
    int baseEdge_;
    int activeEdges_ = 0;
    std::optional<QRectF> initialFrame_;
    QPointF initialPointer_;
};

// This order is shared by index with bars_ and with the rectangles in layoutBars(), so a change
// here must be made there too.
constexpr int kEdges[] = {WindowGeometry::edgeTop, WindowGeometry::edgeBottom, WindowGeometry::edgeLeft,
                          WindowGeometry::edgeRight};
}  // namespace

WindowEdgeResizeOverlay::WindowEdgeResizeOverlay(QWidget* host) : QObject(host), host_(host) {
    for (int edge : kEdges) {
        auto* bar = new EdgeResizeBar(edge, host);
        bar->setObjectName(QStringLiteral("edgeResizeBar%1").arg(edge));
        bars_ << bar;
    }
    host->installEventFilter(this);
    // The filter reacts only to later events, so the first placement is made directly.
    layoutBars();
}

WindowEdgeResizeOverlay::~WindowEdgeResizeOverlay() {
    // The bars are also children of the host; one that Qt has already deleted reads as null here,
    // and deleting null does nothing.
    for (const auto& bar : bars_)
        delete bar.data();
}

QWidget* WindowEdgeResizeOverlay::bar(int edge) const {
    for (int i = 0; i < 4; ++i)
        if (kEdges[i] == edge)
            return bars_.value(i);
    return nullptr;
}

bool WindowEdgeResizeOverlay::eventFilter(QObject* watched, QEvent* event) {
    // A child added later is stacked above the bars, so they must be raised again, not just moved
    // on a resize.
    if (watched == host_ && (event->type() == QEvent::Resize || event->type() == QEvent::ChildAdded ||
                             event->type() == QEvent::LayoutRequest))
        layoutBars();
    return QObject::eventFilter(watched, event);
}

void WindowEdgeResizeOverlay::layoutBars() {
    if (!host_)
        return;
    const int w = host_->width(), h = host_->height();
    // For a host of 800 by 600 the bottom bar starts at y 592 and the right bar at x 792. The bars
    // overlap in the 8 by 8 corners, where the left and right ones, raised last, receive the
    // press.
    const QRect rects[] = {QRect(0, 0, w, 8), QRect(0, h - 8, w, 8), QRect(0, 0, 8, h), QRect(w - 8, 0, 8, h)};
    for (int i = 0; i < 4; ++i)
        if (QWidget* bar = bars_.value(i)) {
            bar->setGeometry(rects[i]);
            bar->raise();
        }
}

}  // namespace corvanel
