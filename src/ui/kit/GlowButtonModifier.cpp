/*
 * Watches a widget through an event filter and turns its hover and press events into a glow drawn
 * by a sibling widget stacked beneath it. The filter passes pointer states to the halo's feedback,
 * whose animation repaints the halo, and the halo draws from a cached image of the target.
 * Geometry and visibility events drop that image and place the halo again.
 */
#include "ui/kit/GlowButtonModifier.h"

#include "ui/kit/GlowRenderer.h"
#include "ui/kit/ThemeTokens.h"

#include <QEvent>
#include <QPainter>

namespace corvanel {

class GlowButtonModifier::Halo : public QWidget {
public:
    Halo(GlowButtonModifier* owner, QWidget* parent) : QWidget(parent), owner_(owner), feedback(this) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
    }
    void paintEvent(QPaintEvent*) override {
        QWidget* target = owner_->target_;
        if (!target || feedback.hoverProgress() <= 0.0)
            return;
        const double dpr = target->devicePixelRatioF();
        // The widget's own pixels are its shape; grabbed when its size changes.
        if (mask.isNull() || mask.size() != target->size() * dpr) {
            mask = target->grab().toImage();
            mask.setDevicePixelRatio(dpr);
        }
        QPainter p(this);
        p.setOpacity(feedback.hoverProgress());
        // The margin is worked out in device pixels and divided back, since the painter works in
        // logical ones.
        const int margin = GlowRenderer::margin(owner_->glowRadius_ * dpr);
        GlowRenderer::drawGlow(p, QPointF(margin / dpr, margin / dpr),
                               QStringLiteral("modifier:%1").arg(quintptr(target)), mask, owner_->glowRadius_,
                               withOpacity(ThemeTokens::current().accent, owner_->glowOpacity_));
    }
    // A plain pointer is enough, because the modifier deletes the halo in its own destructor.
    GlowButtonModifier* owner_;
    GlowFeedback feedback;
    QImage mask;
};

GlowButtonModifier::GlowButtonModifier(QWidget* target, double glowOpacity, double glowRadius, double pressScale)
    : QObject(target), target_(target), glowOpacity_(glowOpacity), glowRadius_(glowRadius), pressScale_(pressScale) {
    target->setAttribute(Qt::WA_Hover);
    target->installEventFilter(this);
    // The halo has to be a sibling to reach beyond the target's edges, so a target without a
    // parent at this point gets none and only the hover and press flags are kept.
    if (target->parentWidget()) {
        halo_ = new Halo(this, target->parentWidget());
        placeHalo();
    }
}

GlowButtonModifier::~GlowButtonModifier() { delete halo_.data(); }

QWidget* GlowButtonModifier::halo() const { return halo_; }

double GlowButtonModifier::currentScale() const {
    if (!halo_)
        return pressed_ ? pressScale_ : 1.0;
    // Follows the press animation: with a press scale of 0.9 and progress 0.5 the result is 0.95.
    // Without a halo there is no animation, and the value jumps between the two ends.
    return 1.0 - (1.0 - pressScale_) * halo_->feedback.pressProgress();
}

void GlowButtonModifier::placeHalo() {
    if (!halo_ || !target_)
        return;
    // Rounded up to whole logical pixels so the glow is not cut off: 25 device pixels at a ratio
    // of 2 make 12.5, hence 13.
    const int margin = int(std::ceil(GlowRenderer::margin(glowRadius_ * target_->devicePixelRatioF()) /
                                     target_->devicePixelRatioF()));
    halo_->setGeometry(target_->geometry().adjusted(-margin, -margin, margin, margin));
    halo_->stackUnder(target_);
    halo_->setVisible(target_->isVisible());
}

bool GlowButtonModifier::eventFilter(QObject* watched, QEvent* event) {
    if (watched != target_)
        return false;
    switch (event->type()) {
    // With WA_Hover set, both kinds of enter event can arrive for one entry; the feedback ignores
    // a repeated state.
    case QEvent::Enter:
    case QEvent::HoverEnter:
        hovered_ = true;
        if (halo_)
            halo_->feedback.setHovered(true);
        break;
    case QEvent::Leave:
    case QEvent::HoverLeave:
        hovered_ = false;
        if (halo_)
            halo_->feedback.setHovered(false);
        break;
    case QEvent::MouseButtonPress:
        pressed_ = true;
        if (halo_)
            halo_->feedback.setPressed(true);
        break;
    case QEvent::MouseButtonRelease:
        pressed_ = false;
        if (halo_)
            halo_->feedback.setPressed(false);
        break;
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
        if (halo_) {
            halo_->mask = QImage();
            placeHalo();
        }
        break;
    default:
        break;
    }
    return false;  // the widget keeps its own handling
}

}  // namespace corvanel
