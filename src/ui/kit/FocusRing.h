#pragma once

class QObject;
class QPainter;
class QRectF;
class QWidget;

namespace corvanel {

// The mark of the control the keyboard moved to. Shown only while the window's
// last focus change came from the keyboard, so a click leaves no ring behind.
namespace FocusRing {

bool isShown(const QWidget* widget);

// A 1.5 px accent outline just inside `bounds`.
void paint(QPainter& painter, const QRectF& bounds, double radius);

// Gives every QToolButton under `application` the ring (their style sheets draw
// no focus mark, so an overlay child draws it above the button), and makes a
// click end keyboard navigation in its window.
void installForToolButtons(QObject* application);

}  // namespace FocusRing

}  // namespace corvanel
