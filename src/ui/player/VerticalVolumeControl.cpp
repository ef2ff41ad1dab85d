/*
 * Draws the volume as a column of bars and turns clicks, the wheel and the arrow keys into
 * setVolume calls on the player model. Such input does not alter the bars directly: the model's
 * volumeChanged signal leads back here, where the old level and the time are noted and frames are
 * started. On each paint litAmount compares the old level with the current one, bar by bar.
 * previousVolume_ deliberately trails the model, so it still holds the old level when a change
 * arrives.
 */
#include "ui/player/VerticalVolumeControl.h"

#include "model/AccessibilityStringKey.h"
#include "ui/kit/AnimatedValue.h"
#include "ui/kit/FocusRing.h"
#include "ui/kit/FrameTicker.h"
#include "ui/kit/PlayerControlsModel.h"
#include "ui/kit/ThemeTokens.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <cmath>

namespace corvanel {
namespace {

// Space above and below each bar. With the default height of 2 the pitch is 4, so 20 bars take 80.
constexpr double kBarPadding = 1.0;
constexpr double kFadeDuration = 0.15;

}  // namespace

VerticalVolumeControl::VerticalVolumeControl(PlayerControlsModel& player, int scaleCount, double scaleHeight,
                                             double scaleWidth, QWidget* parent)
    : QWidget(parent), player_(player), meter_{scaleCount}, scaleHeight_(scaleHeight), scaleWidth_(scaleWidth) {
    // Without tracking, move events come only while a button is held, and hovering would go
    // unnoticed.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    // sizeHint reads meter_ and the scale sizes, which the initialiser list has already set. The
    // defaults give 13 by 80: ceil(8 * 1.3) + 2 wide.
    setFixedSize(sizeHint());
    setAccessibleName(localized(AccessibilityStringKey::volume));
    connect(&player_, &PlayerControlsModel::volumeChanged, this, &VerticalVolumeControl::volumeChanged);
}

QSize VerticalVolumeControl::sizeHint() const {
    // The hovered bar grows to 1.3: leave it room.
    return QSize(int(std::ceil(scaleWidth_ * 1.3)) + 2,
                 int(std::ceil(meter_.scaleCount * (scaleHeight_ + 2 * kBarPadding))));
}

void VerticalVolumeControl::showEvent(QShowEvent*) {
    // Starts from the model's level, so the first change does not fade from the member's default.
    previousVolume_ = sanitizedVolume(player_.volume());
    setAccessibleDescription(QStringLiteral("%1%").arg(qRound(previousVolume_ * 100)));
}

std::optional<int> VerticalVolumeControl::indexAt(const QPointF& point) const {
    const double pitch = scaleHeight_ + 2 * kBarPadding;
    // Index 0 is the top bar. With a pitch of 4, y = 9 gives 2. floor turns y = -1 into -1, which
    // is rejected; a plain cast would make it 0.
    const int index = int(std::floor(point.y() / pitch));
    if (index < 0 || index >= meter_.scaleCount || point.x() < 0 || point.x() > width())
        return std::nullopt;
    return index;
}

void VerticalVolumeControl::setVolumeFromScale(int index) { player_.setVolume(meter_.volumeFromScale(index)); }

void VerticalVolumeControl::volumeChanged() {
    const double now = FrameTicker::shared().now();
    changeFrom_ = previousVolume_;
    changeTime_ = now;
    setAccessibleDescription(QStringLiteral("%1%").arg(qRound(sanitizedVolume(player_.volume()) * 100)));
    previousUpdate_.cancel();
    // Each new change cancels the pending update, so a quick run from 0.5 over 0.55 to 0.6 keeps
    // changeFrom_ at 0.5 and the bars fade across the whole span.
    previousUpdate_ = Clock::shared().schedule(0.05, this, [this] { previousVolume_ = sanitizedVolume(player_.volume()); });
    animate();
}

void VerticalVolumeControl::animate() {
    // A running callback reads the new changeTime_ and simply goes on for longer.
    if (frameId_)
        return;
    frameId_ = FrameTicker::shared().start(this, [this](double now) {
        update();
        // The start of the last bar plus its fade: 19 * 0.025 + 0.15 = 0.625 for 20 bars. It must
        // cover the longest animationDelay, or frames would stop with bars half lit.
        const double longest = (meter_.scaleCount - 1) * 0.025 + kFadeDuration;
        if (now - changeTime_ > longest) {
            FrameTicker::shared().stop(frameId_);
            frameId_ = 0;
        }
    });
}

double VerticalVolumeControl::litAmount(int index) const {
    const double volume = sanitizedVolume(player_.volume());
    const bool lit = meter_.isScaleActive(volume, index);
    const bool wasLit = meter_.isScaleActive(changeFrom_, index);
    // Bars that are the same before and after the change do not fade.
    if (lit == wasLit)
        return lit ? 1.0 : 0.0;
    const double delay = meter_.animationDelay(volume, changeFrom_, index);
    // Progress of this bar's own fade: with a delay of 0.1, 0.175 after the change gives 0.075 /
    // 0.15 = 0.5. It is negative until the bar's turn comes and exceeds 1 afterwards.
    const double t = (FrameTicker::shared().now() - changeTime_ - delay) / kFadeDuration;
    const double p = Easing::easeInOut(t);
    return lit ? p : 1.0 - p;
}

void VerticalVolumeControl::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ThemeTokens tokens = ThemeTokens::current();
    const QColor dim = withOpacity(tokens.secondaryText, 0.3);
    const double pitch = scaleHeight_ + 2 * kBarPadding;
    for (int i = 0; i < meter_.scaleCount; ++i) {
        const bool hovered = hovered_ == i;
        const QColor fill = hovered ? tokens.accentBright : mixColors(dim, tokens.accent, litAmount(i));
        const double scale = hovered ? 1.3 : 1.0;
        // The bar grows about its centre while the pitch stays, so hovering moves no neighbour.
        const QPointF centre(width() / 2.0, i * pitch + pitch / 2.0);
        const QRectF bar(centre.x() - scaleWidth_ * scale / 2, centre.y() - scaleHeight_ * scale / 2, scaleWidth_ * scale,
                         scaleHeight_ * scale);
        if (hovered) {
            // A halo of three rectangles, the widest first. Each has an alpha of 38 and they
            // overlap, so the light gathers towards the bar, which is painted on top.
            for (int r = 3; r >= 1; --r) {
                p.setPen(Qt::NoPen);
                p.setBrush(QColor(255, 255, 255, int(0.9 * 255 / 6)));
                p.drawRoundedRect(bar.adjusted(-r, -r, r, r), 1 + r, 1 + r);
            }
        }
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(bar, 1, 1);
    }
    if (FocusRing::isShown(this))
        FocusRing::paint(p, rect(), 3.0, ThemeTokens::current().playerBackground);
}

void VerticalVolumeControl::mouseMoveEvent(QMouseEvent* event) {
    const auto index = indexAt(event->position());
    // Repaints only when the pointer enters another bar or leaves them all, not on each move.
    if (index != hovered_) {
        hovered_ = index;
        update();
    }
}

void VerticalVolumeControl::leaveEvent(QEvent*) {
    hovered_.reset();
    update();
}

void VerticalVolumeControl::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    // A press outside the column finds no index and leaves the volume alone.
    if (const auto index = indexAt(event->position()))
        setVolumeFromScale(*index);
}

void VerticalVolumeControl::wheelEvent(QWheelEvent* event) {
    // Only over the column: the event is ours.
    const double dy = scrollStepsFromWheel(event->angleDelta().y(), event->pixelDelta().y(), !event->pixelDelta().isNull());
    player_.setVolume(float(volumeAfterScroll(player_.volume(), dy)));
    // Passed on, as the platform's monitor returns the event unchanged.
    event->ignore();
}

void VerticalVolumeControl::keyPressEvent(QKeyEvent* event) {
    // Negative steps raise the volume, so Up passes -1.0. Other keys go to QWidget, which lets the
    // parent have them.
    if (event->key() == Qt::Key_Up)
        player_.setVolume(float(volumeAfterScroll(player_.volume(), -1.0)));
    else if (event->key() == Qt::Key_Down)
        player_.setVolume(float(volumeAfterScroll(player_.volume(), 1.0)));
    else
        QWidget::keyPressEvent(event);
}

}  // namespace corvanel
