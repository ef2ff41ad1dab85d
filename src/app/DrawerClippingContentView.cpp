/*
 * Gives its one child the full width and at least the stored content height, and lays it out again
 * on a resize, a new height or a new child.
 */
#include "app/DrawerClippingContentView.h"

#include <algorithm>
#include <cmath>

namespace corvanel {

DrawerClippingContentView::DrawerClippingContentView(QWidget* parent) : QWidget(parent) {}

void DrawerClippingContentView::setContent(QWidget* content) {
    content_ = content;
    if (content) {
        // Qt hides a widget when its parent changes, so show() has to follow.
        content->setParent(this);
        content->show();
    }
    layoutContent();
}

void DrawerClippingContentView::setContentHeight(double height) {
    // NaN compares unequal to everything, so the equality test alone would let it through.
    if (!std::isfinite(height) || height == contentHeight_)
        return;
    contentHeight_ = height;
    layoutContent();
}

void DrawerClippingContentView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutContent();
}

void DrawerClippingContentView::layoutContent() {
    if (!content_)
        return;
    // With a content height of 700 in a view 400 high, the child is 700 high and its lower 300 are
    // cut off; in a view 800 high it fills all 800.
    const QRect frame(0, 0, width(), int(std::lround(std::max(contentHeight_, double(height())))));
    if (content_->geometry() != frame)
        content_->setGeometry(frame);
}

}  // namespace corvanel
