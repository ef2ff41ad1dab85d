/*
 * Paints a round-trip of pointer, focus and click states as a symbol with a glow. Events only feed
 * the shared feedback object, which animates hover and press progress and asks for repaints;
 * painting then derives colour, glow strength and scale from those values. Setters store a look,
 * and most of them request a repaint themselves.
 */
#include "ui/kit/GlowIconButton.h"

#include "ui/kit/FocusRing.h"
#include "ui/kit/GlowRenderer.h"
#include "ui/kit/GlowStyle.h"
#include "ui/kit/SymbolIcons.h"
#include "ui/kit/ThemeTokens.h"

#include <QFocusEvent>
#include <QPainter>
#include <cmath>

namespace corvanel {

GlowIconButton::GlowIconButton(const QString& icon, double size, double iconSize, QWidget* parent)
    : QAbstractButton(parent), icon_(icon), size_(size), iconSize_(iconSize), feedback_(this) {
    // Fractional sizes round up, so 27.5 gives a 28 px square; sizeHint() rounds the same way.
    setFixedSize(int(std::ceil(size)), int(std::ceil(size)));
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    // The clicked signal also comes from the keyboard, so a press with the space bar gets the same
    // feedback as the mouse.
    connect(this, &QAbstractButton::clicked, this, [this] { feedback_.click(); });
}

void GlowIconButton::setIcon(const QString& icon) {
    if (icon_ == icon)
        return;
    icon_ = icon;
    update();
}

void GlowIconButton::setIconSize(double iconSize) {
    iconSize_ = iconSize;
    update();
}

void GlowIconButton::setIconColor(std::optional<QColor> color) {
    iconColor_ = color;
    update();
}

void GlowIconButton::setActive(bool active) {
    if (active_ == active)
        return;
    active_ = active;
    update();
}

void GlowIconButton::setGlowColor(std::optional<QColor> color) {
    glowColor_ = color;
    update();
}

// Neither this setter nor the next asks for a repaint; the new value shows the next time the
// button is painted.
void GlowIconButton::setGlowOpacity(double opacity) { glowOpacity_ = opacity; }
void GlowIconButton::setGlowRadius(double radius) { glowRadius_ = radius; }

void GlowIconButton::setSymbolRotation(double radians) {
    rotation_ = radians;
    update();
}

void GlowIconButton::setContentOpacity(double opacity) {
    if (contentOpacity_ == opacity)
        return;
    contentOpacity_ = opacity;
    update();
}

void GlowIconButton::setLabel(const QString& text) {
    setToolTip(text);
    setAccessibleName(text);
}

QSize GlowIconButton::sizeHint() const { return QSize(int(std::ceil(size_)), int(std::ceil(size_))); }

void GlowIconButton::enterEvent(QEnterEvent* event) {
    // Kept apart from the feedback's hover flag, which keyboard focus sets too, so that losing
    // focus can return to the pointer's real state.
    pointerInside_ = true;
    feedback_.setHovered(true);
    QAbstractButton::enterEvent(event);
}

void GlowIconButton::leaveEvent(QEvent* event) {
    pointerInside_ = false;
    feedback_.setHovered(false);
    QAbstractButton::leaveEvent(event);
}

void GlowIconButton::focusInEvent(QFocusEvent* event) {
    // A keyboard focus shows the hover look, so the focused control is visible.
    if (event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason)
        feedback_.setHovered(true);
    QAbstractButton::focusInEvent(event);
}

void GlowIconButton::focusOutEvent(QFocusEvent* event) {
    // The hover look stays if the pointer is still over the button.
    feedback_.setHovered(pointerInside_);
    QAbstractButton::focusOutEvent(event);
}

QColor GlowIconButton::foregroundColor() const {
    // Asks for the plain, hovered and pressed looks in turn, adding to the same inputs, then
    // blends them by progress. The hover blend comes first and the press blend goes over it, so a
    // full press shows the pressed colour whatever the hover. The dereferences need glowLook() to
    // give icon buttons a foreground in each of these states.
    GlowInputs in;
    in.accent = ThemeTokens::current().accent;
    in.iconColor = iconColor_;
    in.active = active_;
    const QColor plain = *glowLook(GlowControlKind::iconButton, in).foreground;
    in.hovered = true;
    const QColor hovered = *glowLook(GlowControlKind::iconButton, in).foreground;
    in.pressed = true;
    const QColor pressed = *glowLook(GlowControlKind::iconButton, in).foreground;
    return mixColors(mixColors(plain, hovered, feedback_.hoverProgress()), pressed, feedback_.pressProgress());
}

void GlowIconButton::setReadableOnPlayerGround(bool readable) {
    readableOnPlayerGround_ = readable;
    update();
}

QColor GlowIconButton::symbolColor() const {
    // 3:1, what a control's symbol needs against what is around it.
    return readableOnPlayerGround_ ? readableOn(foregroundColor(), ThemeTokens::current().playerBackground)
                                   : foregroundColor();
}

void GlowIconButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setOpacity(contentOpacity_);
    const ThemeTokens tokens = ThemeTokens::current();
    const double dpr = devicePixelRatioF();
    // An active button glows at full strength without the pointer.
    const double glowStrength = active_ ? 1.0 : feedback_.hoverProgress();
    const double scale = 1.0 - 0.1 * feedback_.pressProgress();
    // The symbol is drawn at 1.2 times the icon size, in whole pixels and at least 1: an icon size
    // of 16 gives 19.2, hence 19.
    const int symbol = std::max(1, int(std::lround(iconSize_ * 1.2)));
    const QSize symbolSize(symbol, symbol);

    // With the origin at the centre, the press scale (down to 0.9) and the rotation leave the
    // symbol in the middle.
    p.translate(width() / 2.0, height() / 2.0);
    p.scale(scale, scale);
    p.rotate(rotation_ * 180.0 / M_PI);
    const QPointF topLeft(-symbol / 2.0, -symbol / 2.0);
    if (glowStrength > 0.0 && glowRadius_ > 0.0) {
        const QImage mask = SymbolIcons::image(icon_, symbolSize, Qt::black, dpr);
        p.save();
        // setOpacity() replaces the earlier value instead of multiplying it, so the content
        // opacity is included again: strength 0.5 at content opacity 0.8 gives 0.4.
        p.setOpacity(glowStrength * contentOpacity_);
        GlowRenderer::drawGlow(p, topLeft, QStringLiteral("icon:%1:%2").arg(icon_).arg(symbol), mask, glowRadius_,
                               withOpacity(glowColor_.value_or(tokens.accent), glowOpacity_));
        p.restore();
    }
    p.drawImage(topLeft, SymbolIcons::image(icon_, symbolSize, symbolColor(), dpr));
    if (FocusRing::isShown(this)) {
        // The ring belongs to the button, not the symbol: dropping the transform and opacity keeps
        // it from shrinking, turning or fading. Its corner radius is a quarter of the shorter
        // side, 7 for a 28 px button.
        p.resetTransform();
        p.setOpacity(1.0);
        FocusRing::paint(p, rect(), std::min(width(), height()) / 4.0,
                         readableOnPlayerGround_ ? std::optional<QColor>(tokens.playerBackground) : std::nullopt);
    }
}

}  // namespace corvanel
