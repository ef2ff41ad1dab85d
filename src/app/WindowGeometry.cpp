/*
 * Computes window rectangles and origins from plain numbers: fitting frames to screens, snapping
 * beside the main window, drawer and resize drags, the DJ agent's layouts and the icon's artwork.
 * clampFrameToVisibleFrame is the shared last step of the saved-frame, drawer and collapsed DJ
 * agent formulas. Nothing here keeps state, so a result depends on the arguments alone. The sums
 * rely on QRectF's right() and bottom() being exactly left plus width and top plus height, unlike
 * QRect's, which are one less.
 */
#include "app/WindowGeometry.h"

#include <QString>
#include <algorithm>
#include <limits>
#include <cmath>
#include <vector>

namespace corvanel::WindowGeometry {

QRectF clampFrameToVisibleFrame(const QRectF& rect, const QRectF& visible) {
    if (visible.isEmpty())
        return rect;
    // The size is cut first: once the width is no larger than the screen's, visible.right() -
    // width cannot lie left of visible.left(), so both limits can hold. On a screen from 0 to
    // 1000, a 300 wide window at 900 moves to 700.
    const double width = std::min(rect.width(), visible.width());
    const double height = std::min(rect.height(), visible.height());
    const double x = std::min(std::max(rect.left(), visible.left()), visible.right() - width);
    const double y = std::min(std::max(rect.top(), visible.top()), visible.bottom() - height);
    return QRectF(x, y, width, height);
}

bool isInside(const QRectF& frame, const QRectF& visible) {
    // Edges that touch count as inside.
    return frame.left() >= visible.left() && frame.top() >= visible.top() && frame.right() <= visible.right() &&
           frame.bottom() <= visible.bottom();
}

QRectF fitFrameToScreens(const QRectF& rect, const QList<QRectF>& visibleFrames,
                         const std::optional<QRectF>& mainVisibleFrame) {
    for (const QRectF& visible : visibleFrames) {
        // The first screen in list order wins, not the one with the largest overlap. Disjoint
        // rectangles meet in an empty one and fail the test, and so does a window under 50 px wide
        // or high, which is centred instead.
        const QRectF meet = rect.intersected(visible);
        if (meet.width() >= 50 && meet.height() >= 50)
            return clampFrameToVisibleFrame(rect, visible);
    }
    if (!mainVisibleFrame)
        return rect;
    const QPointF centre = mainVisibleFrame->center();
    return QRectF(centre.x() - rect.width() / 2, centre.y() - rect.height() / 2, rect.width(), rect.height());
}

std::optional<QPointF> defaultOrigin(const QString& suffix, const QRectF& main, const QSizeF& window) {
    if (suffix == QLatin1String("playlist") || suffix == QLatin1String("djAgent"))
        return QPointF(main.left(), main.bottom() + kWindowGap);
    if (suffix == QLatin1String("lyric"))
        return QPointF(main.right() + kWindowGap, main.bottom() - window.height());
    return std::nullopt;
}

std::optional<QPointF> constrainedOrigin(const QRectF& frame, const QRectF& visible, const GroupMargins& m) {
    // The frame grown by what is snapped around it. With 397 on the left, a 396 wide frame at 500
    // gives a group from 103 to 896. The limits below apply to the group, but the result is the
    // origin of the frame, hence the margins added back.
    const QRectF group(frame.left() - m.left, frame.top() - m.top, m.left + frame.width() + m.right,
                       m.top + frame.height() + m.bottom);
    bool corrected = false;
    double y = frame.top();
    if (group.bottom() > visible.bottom()) {
        y = visible.bottom() - m.bottom - frame.height();
        corrected = true;
    }
    if (group.top() < visible.top()) {  // the top edge wins when both apply
        y = visible.top() + m.top;
        corrected = true;
    }
    double x = frame.left();
    // With the screen starting at 0 and no margins, a 396 wide frame at -350 shows 46 px, so x
    // becomes 100 - 396 = -296 and 100 px stay visible.
    if (group.right() < visible.left() + 100) {
        x = visible.left() + 100 - group.width() + m.left;
        corrected = true;
    }
    if (group.left() > visible.right() - 100) {
        x = visible.right() - 100 + m.left;
        corrected = true;
    }
    if (!corrected)
        return std::nullopt;
    // Corrections of half a pixel or less count as rounding, so the caller gets no move to make
    // for them.
    if (std::abs(x - frame.left()) <= 0.5 && std::abs(y - frame.top()) <= 0.5)
        return std::nullopt;
    return QPointF(x, y);
}

SnappingEdge nearestSnapEdge(const QRectF& w, const QRectF& m, double d) {
    struct Candidate {
        SnappingEdge edge;
        double gap;
    };
    std::vector<Candidate> candidates;
    // The side edges are candidates when the vertical ranges overlap or miss each other by at most
    // d; the block below asks the same of the horizontal ranges for top and bottom. Without this a
    // window far below the main one could snap to its side.
    if (w.bottom() >= m.top() - d && m.bottom() >= w.top() - d) {
        candidates.push_back({SnappingEdge::left, std::abs(w.right() - m.left())});
        candidates.push_back({SnappingEdge::right, std::abs(w.left() - m.right())});
    }
    if (w.right() >= m.left() - d && m.right() >= w.left() - d) {
        candidates.push_back({SnappingEdge::top, std::abs(w.bottom() - m.top())});
        candidates.push_back({SnappingEdge::bottom, std::abs(w.top() - m.bottom())});
    }
    // The sort must be stable: on equal gaps the order of insertion (left, right, top, bottom)
    // decides.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.gap < b.gap; });
    // Written as a negated comparison so that a NaN gap is also refused.
    if (candidates.empty() || !(candidates.front().gap <= d))
        return SnappingEdge::none;
    return candidates.front().edge;
}

QPointF snappedOrigin(SnappingEdge edge, const QRectF& m, const QSizeF& size, const QPointF& current) {
    switch (edge) {
    case SnappingEdge::left:
        // The window's own width is taken off because the origin is its left edge: main at 500 and
        // a 300 wide window give 500 - 300 - 1 = 199.
        return QPointF(m.left() - size.width() - kWindowGap, m.top());
    case SnappingEdge::right:
        return QPointF(m.right() + kWindowGap, m.top());
    case SnappingEdge::top:
        return QPointF(m.left(), m.top() - size.height() - kWindowGap);
    case SnappingEdge::bottom:
        return QPointF(m.left(), m.bottom() + kWindowGap);
    case SnappingEdge::none:
        break;
    }
    return current;
}

int alignmentFor(SnappingEdge edge) {
    switch (edge) {
    case SnappingEdge::left:
    case SnappingEdge::right:
        return alignTop;
    case SnappingEdge::top:
    case SnappingEdge::bottom:
        return alignLeft;
    case SnappingEdge::none:
        break;
    }
    return alignNone;
}

double clampSnappingDistance(double distance) {
    // Tested before the limits because NaN compares false with everything and would pass through
    // the range checks.
    if (!std::isfinite(distance))
        return 40.0;
    if (distance <= 10)
        return 10.0;
    return std::min(distance, 100.0);
}

QRectF drawerFrame(const QRectF& current, double targetHeight, const QRectF& bounds) {
    // Growing past the lower bound moves the window up instead of cutting it: with bounds from 0
    // to 1000, a top of 700 and a target of 637 give a top of 363.
    return clampFrameToVisibleFrame(QRectF(current.left(), current.top(), current.width(), targetHeight), bounds);
}

// A 637 high window stores 637 - 197 = 440; one of 300 would leave 103 and stores the minimum of
// 240.
double storedDrawerHeight(double windowHeight) { return std::max(windowHeight - kPlayerHeight, kMinimumDrawerHeight); }

DJAgentWindowLayout djAgentCollapsedLayout(bool collapsed, const std::optional<QRectF>& main,
                                           const QPointF& currentOrigin, const std::optional<QRectF>& visible) {
    const double height = collapsed ? kDJAgentCollapsedHeight : kDJAgentHeight;
    const QPointF origin = main ? QPointF(main->left(), main->bottom() + kWindowGap) : currentOrigin;
    QRectF frame(origin, QSizeF(kDJAgentWidth, height));
    if (visible)
        frame = clampFrameToVisibleFrame(frame, *visible);
    DJAgentWindowLayout layout;
    layout.frame = frame;
    // Collapsed, minimum and maximum are the same 396 x 52, which fixes the size. Open, the width
    // stays fixed and the height is free from 500 upwards.
    layout.minimumSize = QSizeF(kDJAgentWidth, collapsed ? kDJAgentCollapsedHeight : kDJAgentMinimumHeight);
    layout.maximumSize = QSizeF(kDJAgentWidth, collapsed ? kDJAgentCollapsedHeight : kUnboundedSize);
    return layout;
}

DJAgentWindowLayout djAgentExpandedLayout(const QRectF& visible) {
    const QRectF inset = visible.adjusted(28, 28, -28, -28);
    // The outer min matters on narrow screens: an inset of 344 is first raised to 396, then
    // brought back to 344. An inset of 1864 gives 720.
    const double width = std::min(std::clamp(inset.width(), kDJAgentWidth, 720.0), inset.width());
    const double height = std::min(inset.height(), 900.0);
    DJAgentWindowLayout layout;
    layout.frame = QRectF(inset.center().x() - width / 2, inset.center().y() - height / 2, width, height);
    layout.minimumSize = QSizeF(kDJAgentWidth, kDJAgentMinimumHeight);
    layout.maximumSize = QSizeF(4000, 4000);
    return layout;
}

int resizeEdgesForPress(int baseEdge, const QPointF& p, const QSizeF& bar) {
    constexpr double corner = 16.0;
    if (baseEdge == edgeLeft || baseEdge == edgeRight) {
        // A press at y = 10 on the left bar gives edgeLeft | edgeTop = 9. The two tests are
        // independent, so on a bar of 32 px or less one press can grab both ends.
        int edges = baseEdge;
        if (p.y() <= corner)
            edges |= edgeTop;
        if (p.y() >= bar.height() - corner)
            edges |= edgeBottom;
        return edges;
    }
    if (baseEdge == edgeTop || baseEdge == edgeBottom) {
        int edges = baseEdge;
        if (p.x() <= corner)
            edges |= edgeLeft;
        if (p.x() >= bar.width() - corner)
            edges |= edgeRight;
        return edges;
    }
    return edgeNone;
}

QRectF edgeResizedFrame(const QRectF& initial, int edges, const QPointF& delta, const QSizeF& minimumSize) {
    const double minWidth = std::max(minimumSize.width(), 120.0);
    const double minHeight = std::max(minimumSize.height(), 120.0);
    double x = initial.x(), y = initial.y(), width = initial.width(), height = initial.height();
    if (edges & edgeRight)
        width = std::max(minWidth, initial.width() + delta.x());
    if (edges & edgeLeft) {
        width = std::max(minWidth, initial.width() - delta.x());
        // Derived from the right edge and the limited width, so the right edge holds even at the
        // minimum: x 100, width 400 and a drag of 350 give width 120 and x 380. Adding the delta
        // to x would push the window along.
        x = initial.right() - width;
    }
    if (edges & edgeBottom)
        height = std::max(minHeight, initial.height() + delta.y());
    if (edges & edgeTop) {
        height = std::max(minHeight, initial.height() - delta.y());
        y = initial.bottom() - height;
    }
    return QRectF(x, y, width, height);
}

QRectF bottomResizedFrame(const QRectF& initial, double dy, double minimumHeight, double maxHeight) {
    const double minimum = std::max(std::isfinite(minimumHeight) ? minimumHeight : 0.0, 160.0);
    double maximum = std::isfinite(maxHeight) ? maxHeight : std::numeric_limits<double>::max();
    // std::clamp is undefined when its lower limit exceeds the upper one, so the maximum is raised
    // first.
    if (maximum < minimum)
        maximum = minimum;
    const double height = std::clamp(initial.height() + dy, minimum, maximum);
    return QRectF(initial.x(), initial.top(), initial.width(), height);
}

std::optional<QSizeF> videoWindowAspect(const QSizeF& presentation) {
    // The negated comparisons refuse NaN as well as zero and negative sizes.
    if (!(presentation.width() > 0) || !(presentation.height() > 0) || !std::isfinite(presentation.width()) ||
        !std::isfinite(presentation.height()))
        return std::nullopt;
    return QSizeF(presentation.width(), presentation.height() + 26.0);
}

QPointF cascadedOrigin(const QRectF& previous) { return QPointF(previous.left() + 24, previous.top() + 24); }

QRectF aspectFillRect(const QSizeF& image, const QRectF& square) {
    const double w = image.width(), h = image.height();
    if (!(w > 0) || !(h > 0))
        return square;
    const double aspect = w / h;
    const double squareAspect = square.width() / square.height();
    double drawnWidth, drawnHeight;
    // The image is wider than the square: the heights match and the width overhangs. An 800 x 400
    // image in a 400 square is drawn 800 x 400, with 200 px over on each side for the caller to
    // clip.
    if (squareAspect < aspect) {
        drawnHeight = square.height();
        drawnWidth = w * (square.height() / h);
    } else {
        drawnWidth = square.width();
        drawnHeight = h * (square.width() / w);
    }
    const QPointF c = square.center();
    return QRectF(c.x() - drawnWidth / 2, c.y() - drawnHeight / 2, drawnWidth, drawnHeight);
}

QRectF badgeRect(const QRectF& square) {
    // For a 400 square at 50 the side is 160 and the margin 4, so the badge runs from 286 to 446
    // in both directions.
    const double side = square.width() * 0.4;
    const double margin = square.width() * 0.01;
    return QRectF(square.right() - side - margin, square.bottom() - margin - side, side, side);
}

}  // namespace corvanel::WindowGeometry
