#pragma once

#include <QColor>
#include <optional>

class QObject;
class QPainter;
class QRectF;
class QWidget;

namespace corvanel {

// The mark of the control the keyboard moved to. Shown only while the window's
// last focus change came from the keyboard, so a click leaves no ring behind.
namespace FocusRing {

bool isShown(const QWidget* widget);

// The ring's colour: the brightened accent, made to stand out 3:1 from
// `ground` when the ring's ground is known (a light accent on a light theme).
QColor color(const std::optional<QColor>& ground = std::nullopt);
// A 1.5 px outline in that colour just inside `bounds`.
void paint(QPainter& painter, const QRectF& bounds, double radius,
           const std::optional<QColor>& ground = std::nullopt);

// Gives every QToolButton under `application` the ring (their style sheets draw
// no focus mark, so an overlay child draws it above the button), and makes a
// click end keyboard navigation in its window.
void installForToolButtons(QObject* application);

}  // namespace FocusRing

}  // namespace corvanel
