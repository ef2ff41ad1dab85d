#pragma once

#include <QWidget>

namespace corvanel {

// A transparent area whose presses never start a move of a window that moves
// by its background. Controls sit on it (or it is their container).
class NonDraggableWindowArea : public QWidget {
    Q_OBJECT
public:
    explicit NonDraggableWindowArea(QWidget* parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent* event) override;
};

}  // namespace corvanel
