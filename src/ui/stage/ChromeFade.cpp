/*
 * Drives a widget's opacity through one reusable animation, whose finished handler either switches
 * the effect off or hides the target. While the effect is disabled its stored opacity is ignored
 * and a visible target counts as 1.
 */
#include "ui/stage/ChromeFade.h"

#include <QGraphicsOpacityEffect>
#include <QVariantAnimation>
#include <QWidget>

namespace corvanel {

ChromeFade::ChromeFade(QWidget* target) : QObject(target), target_(target) {
    effect_ = new QGraphicsOpacityEffect(target);
    effect_->setOpacity(1.0);
    effect_->setEnabled(false);
    target->setGraphicsEffect(effect_);
    animation_ = new QVariantAnimation(this);
    animation_->setDuration(kDurationMs);
    animation_->setEasingCurve(QEasingCurve::OutCubic);
    connect(animation_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& v) { effect_->setOpacity(v.toDouble()); });
    // Stopping an animation midway does not emit finished, so a fade-out that is turned round does
    // not hide the target.
    connect(animation_, &QVariantAnimation::finished, this, [this] {
        if (effect_->opacity() >= 1.0) {
            effect_->setEnabled(false);
        } else if (target_) {
            if (beforeHide_)
                beforeHide_();
            target_->hide();
        }
    });
}

void ChromeFade::fadeTo(bool shown) {
    if (!target_)
        return;
    // A fade turned round at 0.4 goes on from 0.4, still over the full duration.
    const double from = target_->isHidden() ? 0.0 : effect_->isEnabled() ? effect_->opacity() : 1.0;
    animation_->stop();
    // Set before the target is shown, so a hidden one appears at 0 instead of flashing up.
    effect_->setOpacity(from);
    effect_->setEnabled(true);
    if (shown)
        target_->show();
    animation_->setStartValue(from);
    animation_->setEndValue(shown ? 1.0 : 0.0);
    animation_->start();
}

void ChromeFade::showNow() {
    animation_->stop();
    effect_->setOpacity(1.0);
    effect_->setEnabled(false);
    if (target_)
        target_->show();
}

double ChromeFade::opacity() const {
    if (!target_ || target_->isHidden())
        return 0.0;
    return effect_->isEnabled() ? effect_->opacity() : 1.0;
}

}  // namespace corvanel
