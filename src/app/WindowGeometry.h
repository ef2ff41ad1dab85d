#pragma once

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <optional>

namespace corvanel {

// Every window-placement formula of the shell, in one place, in logical
// pixels with y growing downwards (Qt screen coordinates). Frames are the
// outer rectangles of frameless windows. Pure functions, no widgets.
namespace WindowGeometry {

// Gap kept between a window and the main window it sits next to.
inline constexpr double kWindowGap = 1.0;

// `rect` moved (and shrunk when larger) to lie inside `visible`; an empty
// `visible` leaves it unchanged.
QRectF clampFrameToVisibleFrame(const QRectF& rect, const QRectF& visible);

// Whether `frame` lies wholly inside `visible`.
bool isInside(const QRectF& frame, const QRectF& visible);

// A saved frame put back on the screens: the first visible frame that meets
// it by at least 50 x 50 clamps it; none: centred on the main screen's visible
// frame with its size kept; no screen at all: unchanged.
QRectF fitFrameToScreens(const QRectF& rect, const QList<QRectF>& visibleFrames,
                         const std::optional<QRectF>& mainVisibleFrame);

// Where a window opens beside the main window `main`, by identifier suffix:
// "playlist" and "djAgent" 1 px below it with left edges aligned, "lyric" 1 px
// to its right with bottom edges aligned; other suffixes have no default.
std::optional<QPointF> defaultOrigin(const QString& identifierSuffix, const QRectF& main, const QSizeF& window);

// Space taken by windows snapped to each side of the main window (their
// extent plus the gap), used to keep the group on screen.
struct GroupMargins {
    double left = 0;
    double right = 0;
    double top = 0;
    double bottom = 0;
};

// The origin that keeps a moved window (with the windows grouped around it)
// on its screen: the whole group vertically inside `visible`, at least 100 px
// of it horizontally. Nothing when no correction of more than half a pixel is
// needed.
std::optional<QPointF> constrainedOrigin(const QRectF& frame, const QRectF& visible, const GroupMargins& margins);

// ---- snapping ----

enum class SnappingEdge { left, right, top, bottom, none };

// Which edges of a snapped window line up with the main window.
enum EdgeAlignment : int { alignNone = 0, alignTop = 1, alignLeft = 4 };

// The edge of the main window `main` that `window` is near enough to snap to
// (gap at most `distance`), preferring the smallest gap and then left, right,
// top, bottom. `top` means the window sits above the main window.
SnappingEdge nearestSnapEdge(const QRectF& window, const QRectF& main, double distance);
// Origin of a window of `size` snapped on `edge` of `main`, 1 px apart
// (side windows top-aligned, top and bottom windows left-aligned); `current`
// for `none`.
QPointF snappedOrigin(SnappingEdge edge, const QRectF& main, const QSizeF& size, const QPointF& current);
int alignmentFor(SnappingEdge edge);
// The stored snapping distance limited to 10...100; non-finite gives 40.
double clampSnappingDistance(double distance);

// ---- the main window's drawer ----

inline constexpr double kPlayerHeight = 197.0;
// The chrome above the drawer: the player area and the section strip.
inline constexpr double kPlayerAreaHeight = 169.0;
inline constexpr double kSectionStripHeight = 28.0;
inline constexpr double kMainWindowWidth = 396.0;
inline constexpr double kMinimumDrawerHeight = 240.0;
inline constexpr double kDefaultDrawerHeight = 440.0;
inline constexpr double kEqualizerDrawerHeight = 380.0;
inline constexpr double kDrawerAnimationSeconds = 0.18;

// The main window's frame for a new total height: left edge, width and top
// edge kept, then fitted into `bounds`.
QRectF drawerFrame(const QRectF& current, double targetHeight, const QRectF& bounds);
// The drawer height stored for a window resized to `windowHeight`.
double storedDrawerHeight(double windowHeight);

// ---- resize handles ----

// Edges grabbed by a resize bar (bit set).
enum ResizeEdge : int { edgeNone = 0, edgeLeft = 1, edgeRight = 2, edgeBottom = 4, edgeTop = 8 };

// Edges a press at `local` (bar coordinates, y down) grabs on the bar of
// `baseEdge` with `barSize`: the ends (16 px) also grab the edge meeting there.
int resizeEdgesForPress(int baseEdge, const QPointF& local, const QSizeF& barSize);
// The frame after dragging `edges` by `delta` (screen pixels, y down) from
// `initial`; the opposite edges stay where they were. Minimums at least 120.
QRectF edgeResizedFrame(const QRectF& initial, int edges, const QPointF& delta, const QSizeF& minimumSize);
// The frame after dragging the bottom handle by `dy` (down is positive): top
// edge kept, height within max(minimum, 160)...maxHeight (the minimum when
// smaller).
QRectF bottomResizedFrame(const QRectF& initial, double dy, double minimumHeight, double maxHeight);

// ---- stage window, explanation windows ----

// Content aspect of the stage window for a picture of `presentation`: the
// picture plus a 26 px strip; nothing while the size is not known.
std::optional<QSizeF> videoWindowAspect(const QSizeF& presentation);
// Where the next explanation window opens: 24 px right of and below `previous`.
QPointF cascadedOrigin(const QRectF& previous);

// ---- the DJ agent's window ----

inline constexpr double kDJAgentWidth = 396.0;
inline constexpr double kDJAgentCollapsedHeight = 52.0;
inline constexpr double kDJAgentHeight = 620.0;
inline constexpr double kDJAgentMinimumHeight = 500.0;
// Unbounded, as Qt counts it (QWIDGETSIZE_MAX).
inline constexpr double kUnboundedSize = 16777215.0;

// Frame and size limits of the DJ agent's window.
struct DJAgentWindowLayout {
    QRectF frame;
    QSizeF minimumSize;
    QSizeF maximumSize;
    bool operator==(const DJAgentWindowLayout&) const = default;
};

// The window collapsed to its bar or open at its own height: 396 wide, 1 px
// below the main window with left edges aligned (without one at
// `currentOrigin`), clamped into `visible` when there is a screen.
DJAgentWindowLayout djAgentCollapsedLayout(bool collapsed, const std::optional<QRectF>& main,
                                           const QPointF& currentOrigin, const std::optional<QRectF>& visible);
// The window spread over its screen: `visible` inset by 28 on every side,
// 396...720 wide (never wider than that inset), at most 900 high, centred.
DJAgentWindowLayout djAgentExpandedLayout(const QRectF& visible);

// ---- window icon artwork ----

inline constexpr double kDockCanvas = 500.0;
// The rectangle artwork of `imageSize` is drawn into so that it fills `square`
// keeping its aspect (centred); `square` itself for an empty size.
QRectF aspectFillRect(const QSizeF& imageSize, const QRectF& square);
// The application badge in the lower right corner of `square`.
QRectF badgeRect(const QRectF& square);

}  // namespace WindowGeometry
}  // namespace corvanel
