/*
 * Passes resize, show and hide events on to two overridable hooks, after QWidget has handled each
 * event, so a subclass can manage its layers by overriding the hooks alone and leave the event
 * handlers as they are.
 */
#include "ui/stage/StageLayerBackingView.h"

#include <QResizeEvent>

namespace corvanel {

StageLayerBackingView::StageLayerBackingView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void StageLayerBackingView::layoutStageLayers(const QSizeF&) {}

void StageLayerBackingView::stageViewDidMoveToWindow(bool) {}

void StageLayerBackingView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutStageLayers(QSizeF(event->size()));
}

void StageLayerBackingView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    stageViewDidMoveToWindow(true);
}

void StageLayerBackingView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    stageViewDidMoveToWindow(false);
}

}  // namespace corvanel
