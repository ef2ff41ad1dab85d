/*
 * Paints a themed button with an icon, an elided title and an optional trailing spinner. Colours
 * are worked out from the theme and the button's state on each paint. Switching progress on starts
 * a timer whose ticks advance the spinner step and request a repaint, and the paint code lights
 * the tick at that step. The size hint and the painting share the horizontal layout constants, so
 * a change to one must be matched in the other.
 */
#include "ui/lyrics/LyricsActionButton.h"

#include "ui/kit/LayoutMirror.h"
#include "ui/kit/ReadingDirection.h"
#include "ui/kit/SymbolIcons.h"
#include "ui/kit/ThemeTokens.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <cmath>

namespace corvanel {

namespace {
constexpr int kHorizontalPadding = 12;
constexpr int kVerticalPadding = 10;
constexpr int kSpacing = 9;
constexpr int kIconSize = 14;
constexpr int kSpinnerSize = 14;
}  // namespace

LyricsActionButton::LyricsActionButton(const AppTheme& theme, const QString& title, const QString& systemImage,
                                       Role role, bool isPrimary, QWidget* parent)
    : QAbstractButton(parent), theme_(theme), systemImage_(systemImage), role_(role), isPrimary_(isPrimary) {
    setText(title);
    setAccessibleName(title);
    setFont(ThemeTokens::systemFont(13, QFont::DemiBold));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void LyricsActionButton::setDisabledState(bool disabled) { setEnabled(!disabled); }

void LyricsActionButton::setTrailingProgress(bool on) {
    // Repeated calls with the same value end here, so a running spinner keeps its timer and
    // position.
    if (trailingProgress_ == on)
        return;
    trailingProgress_ = on;
    // The timer exists only while progress is on. Twelve steps of 80 ms make one turn in about 960
    // ms.
    if (on && !spinnerTimer_)
        spinnerTimer_ = startTimer(80);
    else if (!on && spinnerTimer_) {
        killTimer(spinnerTimer_);
        // Zero stands for no timer, which lets the next switch-on start a new one.
        spinnerTimer_ = 0;
    }
    update();
}

QColor LyricsActionButton::foregroundColor() const {
    const ThemeTokens t = ThemeTokens::from(theme_);
    // The order ranks the states: disabled hides the destructive colour, and destructive beats
    // primary.
    if (!isEnabled())
        return withOpacity(t.secondaryText, 0.6);
    if (role_ == Role::destructive)
        return ThemeTokens::error();
    if (isPrimary_)
        return t.buttonText;
    return t.primaryText;
}

QColor LyricsActionButton::backgroundColor() const {
    const ThemeTokens t = ThemeTokens::from(theme_);
    if (!isEnabled())
        return withOpacity(t.surface, 0.25);
    if (isPrimary_)
        return t.accent;
    return withOpacity(t.surface, 0.45);
}

QSize LyricsActionButton::sizeHint() const {
    const QFontMetricsF fm(font());
    // Room for the spinner is counted even while it is off, so toggling progress leaves the hint
    // unchanged. A title 80 wide gives 80 + 14 + 6 + 24 + 9 + 14 = 147.
    const int width =
        int(std::ceil(fm.horizontalAdvance(text()))) + kIconSize + 6 + 2 * kHorizontalPadding + kSpacing + kSpinnerSize;
    const int height = int(std::ceil(std::max<qreal>(fm.height(), kIconSize))) + 2 * kVerticalPadding;
    return {width, height};
}

void LyricsActionButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(bounds, 8, 8);
    QColor fill = backgroundColor();
    if (isDown())
        fill = fill.darker(115);
    p.fillPath(shape, fill);
    if (hasFocus()) {
        QPen pen(ThemeTokens::from(theme_).accentBright, 2);
        p.setPen(pen);
        // The 2-wide pen is centred 1 inside the fill's edge, so the ring stays within the filled
        // shape.
        p.drawRoundedRect(bounds.adjusted(1, 1, -1, -1), 7, 7);
    }
    const QColor fg = foregroundColor();
    const QRect content = rect().adjusted(kHorizontalPadding, 0, -kHorizontalPadding, 0);
    // Laid out left to right, mirrored where the interface reads right to left.
    const Qt::LayoutDirection direction = layoutDirection();
    // Mirrors within the whole button, not the padded content: at width 200 the icon moves from x
    // 12 to x 174, keeping 12 free on the right.
    const auto visual = [&](const QRect& logical) { return QStyle::visualRect(direction, rect(), logical); };
    const QRect iconRect = visual(QRect(content.left(), (height() - kIconSize) / 2, kIconSize, kIconSize));
    p.drawPixmap(iconRect, SymbolIcons::pixmap(systemImage_, iconRect.size(), fg, devicePixelRatioF()));
    p.setPen(fg);
    p.setFont(font());
    // The title gives up the spinner's space only while progress is on, so a long one may be
    // elided sooner then.
    QRect textRect = visual(content.adjusted(kIconSize + 6, 0, trailingProgress_ ? -(kSpinnerSize + kSpacing) : 0, 0));
    p.drawText(textRect, LayoutMirror::leading(direction) | Qt::AlignVCenter | Qt::TextSingleLine,
               ReadingDirection::elided(QFontMetrics(font()), text(), Qt::ElideRight, textRect.width(), direction));
    if (trailingProgress_) {
        // A small indeterminate spinner: twelve ticks, the lit one moving.
        const QPointF centre(
            direction == Qt::RightToLeft ? content.left() + kSpinnerSize / 2.0 : content.right() - kSpinnerSize / 2.0,
            height() / 2.0);
        for (int i = 0; i < 12; ++i) {
            QColor c = fg;
            // Only the tick whose index equals the step keeps full alpha; the others get a quarter
            // of it. At step 3 that is the tick at 90 degrees.
            c.setAlphaF(c.alphaF() * (0.25 + 0.75 * (((i - spinnerStep_) % 12 + 12) % 12 == 0 ? 1.0 : 0.0)));
            // Saving and restoring per tick keeps the translation and rotation from adding up.
            p.save();
            p.translate(centre);
            p.rotate(i * 30.0);
            p.setPen(QPen(c, 1.6, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(0, -kSpinnerSize * 0.25), QPointF(0, -kSpinnerSize * 0.5));
            p.restore();
        }
    }
}

void LyricsActionButton::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange)
        update();
    QAbstractButton::changeEvent(event);
}

void LyricsActionButton::timerEvent(QTimerEvent* event) {
    if (event->timerId() == spinnerTimer_) {
        // While hidden the timer still fires, but the step stands still and no repaint is
        // requested.
        if (isVisible()) {
            spinnerStep_ = (spinnerStep_ + 1) % 12;
            update();
        }
        return;
    }
    // Timers other than the spinner's belong to the base class and must reach it.
    QAbstractButton::timerEvent(event);
}

}  // namespace corvanel
