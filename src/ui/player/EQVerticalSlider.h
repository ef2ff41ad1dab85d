#pragma once

#include <QWidget>

namespace corvanel {

// A band's vertical gain slider: a thin track, the zero line, the fill from
// zero to the thumb, and the thumb (grown while dragged). A click or drag sets
// the gain at the pointer, snapping to 0 within ±0.5 dB; Up/Down step 1 dB,
// Page Up/Down 3 dB, Home/End the ends. Disabled, it is grey and still.
class EQVerticalSlider : public QWidget {
    Q_OBJECT
public:
    EQVerticalSlider(double lower, double upper, QWidget* parent = nullptr);

    double value() const { return value_; }
    void setValue(double value);  // shown only; no signal
    void setSliderEnabled(bool enabled);
    bool isSliderEnabled() const { return enabled_; }
    bool isDragging() const { return dragging_; }
    QSize sizeHint() const override { return QSize(24, 100); }

    // The value at `y` of a slider `height` high (y limited to 0...height),
    // 0 within ±0.5.
    static double valueAt(double y, double height, double lower, double upper);
    // The thumb's centre for `value`.
    static double thumbY(double value, double height, double lower, double upper);

Q_SIGNALS:
    void valueEdited(double value);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void edit(double value);

    double lower_, upper_;
    double value_ = 0;
    bool enabled_ = true;
    bool dragging_ = false;
    bool hovered_ = false;
};

}  // namespace corvanel
