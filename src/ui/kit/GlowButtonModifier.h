#pragma once

#include "ui/kit/GlowFeedback.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

namespace corvanel {

// Adds the hover glow and press feedback of the glow controls to any widget,
// as an event filter: the widget keeps its own clicks and keys. The glow is
// drawn by a transparent halo placed just behind the widget, from the
// widget's own pixels; it follows the widget's moves and visibility. The
// modifier belongs to the widget and goes with it.
class GlowButtonModifier : public QObject {
    Q_OBJECT
public:
    GlowButtonModifier(QWidget* target, double glowOpacity, double glowRadius, double pressScale);
    ~GlowButtonModifier() override;

    bool isHovered() const { return hovered_; }
    bool isPressed() const { return pressed_; }
    double pressScale() const { return pressScale_; }
    // The scale the target is shown at now (1 unless pressed).
    double currentScale() const;
    QWidget* halo() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class Halo;
    void placeHalo();

    QPointer<QWidget> target_;
    double glowOpacity_;
    double glowRadius_;
    double pressScale_;
    bool hovered_ = false;
    bool pressed_ = false;
    // Owned by the parent widget too, which may delete it first.
    QPointer<Halo> halo_;
};

}  // namespace corvanel
