#pragma once

#include <QRectF>
#include <Qt>

namespace corvanel {

// Painted views lay their parts out left to right and place each part through
// these, so that where the interface reads right to left the row is mirrored
// (a leading icon at the right, text reading leftwards). Text stays unmirrored.
namespace LayoutMirror {

// `logical` inside `bounds`, reflected across the middle of `bounds` when
// `direction` is right to left.
inline QRectF visualRect(Qt::LayoutDirection direction, const QRectF& bounds, const QRectF& logical) {
    if (direction != Qt::RightToLeft)
        return logical;
    return QRectF(bounds.left() + bounds.right() - logical.right(), logical.top(), logical.width(), logical.height());
}

// The leading (left to right: left) alignment made absolute for `direction`.
inline Qt::Alignment leading(Qt::LayoutDirection direction) {
    return Qt::AlignAbsolute | (direction == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft);
}
inline Qt::Alignment trailing(Qt::LayoutDirection direction) {
    return Qt::AlignAbsolute | (direction == Qt::RightToLeft ? Qt::AlignLeft : Qt::AlignRight);
}

}  // namespace LayoutMirror

}  // namespace corvanel
