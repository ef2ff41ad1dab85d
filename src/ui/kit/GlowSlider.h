#pragma once

#include "ui/kit/GlowFeedback.h"
#include "ui/kit/GlowStyle.h"

#include <QWidget>

namespace corvanel {

// A horizontal slider: a rounded track, an accent fill and a round thumb that
// glows while hovered. It writes its value only in answer to the pointer (a
// click anywhere, every move of a drag of the thumb) or the keyboard, through
// valueWritten(); setValue() never writes back. A disabled slider sits at half
// opacity with a grey thumb and takes no input.
class GlowSlider : public QWidget {
    Q_OBJECT
public:
    GlowSlider(double thumbSize, double trackHeight, QWidget* parent = nullptr);

    void setValue(double value);
    double value() const { return value_; }
    void setRange(double lower, double upper);
    GlowSliderMapping mapping() const { return mapping_; }
    void setDisabled(bool disabled);
    bool isDisabled() const { return disabled_; }
    void setGlowOpacity(double opacity) { glowOpacity_ = opacity; }
    void setGlowRadius(double radius) { glowRadius_ = radius; }
    bool isThumbHovered() const { return feedback_.isHovered(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    // The value the user asked for.
    void valueWritten(double value);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool thumbContains(const QPointF& point) const;
    int paintedPosition() const;
    void write(double value);

    double thumbSize_;
    double trackHeight_;
    double value_ = 0.0;
    GlowSliderMapping mapping_;
    bool disabled_ = false;
    bool dragging_ = false;
    double glowOpacity_ = 0.8;
    double glowRadius_ = 8.0;
    GlowFeedback feedback_;
};

}  // namespace corvanel
