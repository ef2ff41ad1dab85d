/*
 * Mouse presses are accepted here, so Qt does not hand them to the parent widget.
 */
#include "ui/kit/NonDraggableWindowArea.h"

#include <QMouseEvent>

namespace corvanel {

NonDraggableWindowArea::NonDraggableWindowArea(QWidget* parent) : QWidget(parent) {}

void NonDraggableWindowArea::mousePressEvent(QMouseEvent* event) { event->accept(); }

}  // namespace corvanel
