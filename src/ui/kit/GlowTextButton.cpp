/*
 * Paints a text label that brightens on hover, shrinks for a click and glows while hovered or
 * active. Pointer events and clicks feed feedback_, whose progress values paintEvent() reads
 * through glowStrength(), foregroundColor() and labelColor(). The glow is drawn first, from a mask
 * of the same text, and the label goes on top in a colour adjusted to stay readable.
 */
#include "ui/kit/GlowTextButton.h"

#include "model/AppTheme.h"
#include "ui/kit/FocusRing.h"
#include "ui/kit/GlowRenderer.h"
#include "ui/kit/GlowStyle.h"
#include "ui/kit/RelativeLuminance.h"
#include "ui/kit/ThemeTokens.h"

#include <QPainter>

namespace corvanel {
namespace {

// How much of the glow's colour lies under the letters' strokes: the blurred
// mask of a 12 px bold label is about this dense there.
constexpr double kGlowDensityUnderLetters = 0.4;
constexpr double kGlowingTextContrast = 4.5;

}  // namespace

GlowTextButton::GlowTextButton(const QString& title, QWidget* parent) : QAbstractButton(parent), feedback_(this) {
    setText(title);
    setAccessibleName(title);
    setFont(ThemeTokens::systemFont(12, QFont::Bold));
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    // Tied to clicked, not to the mouse press, so activating the button from the keyboard plays
    // the shrink as well.
    connect(this, &QAbstractButton::clicked, this, [this] { feedback_.click(); });
}

void GlowTextButton::setActive(bool active) {
    active_ = active;
    update();
}

QSize GlowTextButton::sizeHint() const {
    const QFontMetrics metrics(font());
    return QSize(metrics.horizontalAdvance(text()) + 2, metrics.height());
}

// The one source of text, font and rectangle for both the label and its glow mask, which keeps the
// two aligned. paintEvent() takes first(), so the list must not be empty.
QList<PaintedText> GlowTextButton::paintedTexts() const {
    return {{text(), font(), QRectF(rect()), Qt::AlignCenter}};
}

void GlowTextButton::enterEvent(QEnterEvent* event) {
    feedback_.setHovered(true);
    QAbstractButton::enterEvent(event);
}

void GlowTextButton::leaveEvent(QEvent* event) {
    feedback_.setHovered(false);
    QAbstractButton::leaveEvent(event);
}

// Flags pile up from plain to hovered to pressed; this works because glowLook() tests pressed
// first. An active button is already brightened in its plain state, so hovering changes its colour
// no further.
QColor GlowTextButton::foregroundColor() const {
    GlowInputs in;
    in.accent = ThemeTokens::current().accent;
    in.active = active_;
    const QColor plain = *glowLook(GlowControlKind::textButton, in).foreground;
    in.hovered = true;
    const QColor hovered = *glowLook(GlowControlKind::textButton, in).foreground;
    in.pressed = true;
    const QColor pressed = *glowLook(GlowControlKind::textButton, in).foreground;
    return mixColors(mixColors(plain, hovered, feedback_.hoverProgress()), pressed, feedback_.pressProgress());
}

// An active button glows at full strength at once, without the hover animation.
double GlowTextButton::glowStrength() const { return active_ ? 1.0 : feedback_.hoverProgress(); }

QColor GlowTextButton::labelColor() const {
    const ThemeTokens theme = ThemeTokens::current();
    const double glow = glowRadius_ > 0.0 ? glowStrength() : 0.0;
    // No visible glow, or a dark ground: the label is judged against the bare background.
    // Otherwise the ground is tinted first; strength 0.5 and opacity 0.8 mix in 0.5 * 0.8 * 0.4 =
    // 0.16 of the accent.
    if (glow <= 0.0 || !isLightBackground(AppTheme::current().playerBackgroundHex))
        return readableOn(foregroundColor(), theme.playerBackground);
    // On a light ground the brightened accent fades into the ground and its own glow: it is judged against the
    // ground as the glow tints it under the letters, with the contrast of body text, so the chosen section never
    // reads fainter than the others.
    const QColor ground =
        mixColors(theme.playerBackground, theme.accent, glow * glowOpacity_ * kGlowDensityUnderLetters);
    return readableOn(foregroundColor(), ground, kGlowingTextContrast);
}

void GlowTextButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double scale = 1.0 - 0.1 * feedback_.pressProgress();
    // Moving the origin to the centre makes the label shrink in place, down to 0.9 at full press,
    // not towards the top left corner.
    p.translate(width() / 2.0, height() / 2.0);
    p.scale(scale, scale);
    p.translate(-width() / 2.0, -height() / 2.0);
    const double strength = glowStrength();
    if (strength > 0.0 && glowRadius_ > 0.0) {
        const double dpr = devicePixelRatioF();
        QImage mask(size() * dpr, QImage::Format_ARGB32_Premultiplied);
        // Set before the painter opens, so the text is laid out in logical coordinates, as on the
        // widget, while filling device pixels.
        mask.setDevicePixelRatio(dpr);
        mask.fill(Qt::transparent);
        {
            QPainter m(&mask);
            m.setPen(Qt::black);
            paintedTexts().first().draw(m);
        }
        p.save();
        // Fading through the painter keeps the glow's colour, and with it the cache key, the same
        // throughout the animation.
        p.setOpacity(strength);
        GlowRenderer::drawGlow(p, QPointF(0, 0), QStringLiteral("text:%1:%2x%3").arg(text()).arg(width()).arg(height()),
                               mask, glowRadius_, withOpacity(ThemeTokens::current().accent, glowOpacity_));
        p.restore();
    }
    p.setPen(labelColor());
    paintedTexts().first().draw(p);
    if (FocusRing::isShown(this)) {
        // Drops the press scaling, so the ring follows the widget's full rectangle even while the
        // label is shrunk.
        p.resetTransform();
        FocusRing::paint(p, rect(), 3.0, ThemeTokens::current().playerBackground);
    }
}

}  // namespace corvanel
