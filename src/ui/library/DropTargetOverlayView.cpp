/*
 * Paints a veil over the library column while something can be dropped: a breathing glow, a
 * floating folder symbol, two texts and a glowing frame. Showing the widget starts a clock
 * reading, a delayed float and, unless motion is reduced, a frame ticker that requests repaints.
 * No animated value is stored: paintEvent() computes the glow and the float from the current time,
 * and layout() computes the geometry afresh whenever it is needed. The widget takes no input
 * itself.
 */
#include "ui/library/DropTargetOverlayView.h"

#include "ui/kit/FrameTicker.h"
#include "ui/kit/GlowRenderer.h"
#include "ui/kit/ReduceMotion.h"
#include "ui/kit/SymbolIcons.h"
#include "ui/kit/ThemeTokens.h"

#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cmath>

namespace corvanel {

namespace {

constexpr double kGlowRadius = 120;
constexpr double kGlowCycle = 2.0;   // seconds one way
constexpr double kFloatCycle = 1.5;  // seconds one way
constexpr double kFloatDelay = 0.3;
// Pixels to either side of the resting place, so the symbol travels 6 in all.
constexpr double kFloatTravel = 3;
constexpr int kCircle = 64;
constexpr int kSymbol = 28;
constexpr int kPadding = 24;
// The texts come closer to the frame than the symbol: the column is narrow.
constexpr int kTextPadding = 14;
constexpr int kSmallestTitle = 10;
constexpr int kSmallestSubtitle = 9;
constexpr int kStackSpacing = 16;
constexpr int kTextSpacing = 6;
constexpr double kFrameInset = 8;
constexpr double kFrameRadius = 8;
constexpr double kFrameLine = 1.5;

// 0 → 1 → 0 over two cycles, eased each way: a repeating, reversing animation.
double breathing(double elapsed, double cycle) {
    if (elapsed <= 0)
        return 0;
    // The remainder runs from 0 to 2, and its second half is folded back. With a cycle of 2 s, 1 s
    // gives t = 0.5, 3 s gives t = 1.5, folded to 0.5 on the way back, and 4 s starts again at 0.
    const double t = std::fmod(elapsed / cycle, 2.0);
    return Easing::easeInOut(t <= 1 ? t : 2 - t);
}

QFont titleFont() {
    QFont f = ThemeTokens::systemFont(13, QFont::Medium);
    // Absolute spacing stays at 0.3 pixels when fitted() shrinks the font.
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0.3);
    return f;
}

QFont subtitleFont() {
    QFont f = ThemeTokens::systemFont(10);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0.2);
    return f;
}

// Measuring and drawing must use the same flags, or the measured height would not match the lines
// drawn; that is why fitted() returns the flags with the text.
constexpr int kTextFlags = Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap;

// `text` in `font` (sized in pixels), a pixel smaller at a time down to
// `smallest` until its widest word fits `width`; a word wider even then
// breaks where it must.
PaintedText fitted(const QString& text, QFont font, int smallest, double width) {
    // Word wrap cannot narrow a single long word, so the needed width exceeds the room just when a
    // word is too wide. The half pixel forgives rounding in the measurement.
    const auto fits = [&](const QFont& f) {
        return PaintedText::neededSize(text, f, width, kTextFlags).width() <= width + 0.5;
    };
    // A 13-pixel font with a smallest size of 10 is tried at 13, 12, 11 and 10. The font must be
    // sized in pixels: for one sized in points pixelSize() is -1 and the loop would not shrink it.
    while (!fits(font) && font.pixelSize() > smallest)
        font.setPixelSize(font.pixelSize() - 1);
    const int flags = fits(font) ? kTextFlags : (kTextFlags & ~Qt::TextWordWrap) | Qt::TextWrapAnywhere;
    const QSizeF needed = PaintedText::neededSize(text, font, width, flags);
    // The box keeps the full width so that the centring flag works, and stands at the origin until
    // layout() moves it into place.
    return {text, font, QRectF(0, 0, width, needed.height()), flags};
}

}  // namespace

// Geometry in widget coordinates, shared by painting, by the partial repaints and by
// paintedTexts(), so that all three agree on where things are.
struct DropTargetOverlayView::Layout {
    QRectF circle;  // the icon group at rest (before its float)
    PaintedText title;
    PaintedText subtitle;
};

DropTargetOverlayView::DropTargetOverlayView(const QString& title, const QString& subtitle, QWidget* parent)
    : QWidget(parent), title_(title), subtitle_(subtitle) {
    setObjectName(QStringLiteral("dropTargetOverlay"));
    // Never in the way of the drop: events go to the column beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAcceptDrops(false);
    setFocusPolicy(Qt::NoFocus);
    // The texts are painted rather than held in labels, so a screen reader can only learn them
    // from here.
    setAccessibleName(title_);
    setAccessibleDescription(subtitle_);
}

// Needed besides hideEvent(): once the base destructor runs, this class's override is no longer
// called, and the ticker's callback holds this object's pointer.
DropTargetOverlayView::~DropTargetOverlayView() { stopAnimations(); }

double DropTargetOverlayView::glowPhase(double now) const {
    if (!pulsing_)
        return 0;
    // With reduced motion the glow rests at its full strength instead of breathing.
    return still_ ? 1 : breathing(now - pulseStart_, kGlowCycle);
}

double DropTargetOverlayView::iconOffset(double now) const {
    if (!floating_)
        return kFloatTravel;
    if (still_)
        return -kFloatTravel;
    // Positive is downwards. A breath of 0 gives +3, 0.5 gives 0 and 1 gives -3. The float thus
    // begins at the same +3 that is returned before it starts, and the symbol does not jump.
    return kFloatTravel - 2 * kFloatTravel * breathing(now - floatStart_, kFloatCycle);
}

void DropTargetOverlayView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    startAnimations();
}

void DropTargetOverlayView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    stopAnimations();
}

void DropTargetOverlayView::startAnimations() {
    if (pulsing_)
        return;
    // Read once at the start, so one run is either animated or still throughout.
    still_ = ReduceMotion::shared().isEnabled();
    Clock& clock = Clock::shared();
    pulsing_ = true;
    pulseStart_ = clock.monotonicSeconds();
    // The symbol starts floating a little after the glow. With reduced motion this timer still
    // matters: its update() is what paints the symbol at its raised place, as no ticker runs then.
    floatTimer_ = clock.schedule(kFloatDelay, this, [this] {
        floating_ = true;
        floatStart_ = Clock::shared().monotonicSeconds();
        update();
    });
    if (!still_)
        ticker_ = FrameTicker::shared().start(this, [this](double) { frame(); });
    // Repaints the whole widget, because the frame's gradient and the halo's size also change with
    // pulsing_, and the frame lies outside the area that frame() refreshes.
    update();
}

void DropTargetOverlayView::stopAnimations() {
    floatTimer_.cancel();
    if (ticker_)
        FrameTicker::shared().stop(ticker_);
    // Zero means no ticker is running, so a later call, such as the destructor's after a hide,
    // does not stop it twice.
    ticker_ = 0;
}

void DropTargetOverlayView::frame() {
    // Only the glow and the symbol move: repaint their reach.
    const Layout l = layout();
    const QPointF centre = QRectF(rect()).center();
    // The glow's largest radius, 120 × 1.1 = 132, reached in paintEvent() at a full breath. The
    // two must change together, or the glow's edge would leave stale pixels.
    const double reach = kGlowRadius * 1.1;
    QRectF dirty(centre - QPointF(reach, reach), QSizeF(2 * reach, 2 * reach));
    // Covers the symbol's travel both ways plus 16 pixels for the blur around it.
    dirty |= l.circle.adjusted(-16, -kFloatTravel - 16, 16, kFloatTravel + 16);
    update(dirty.toAlignedRect());
}

DropTargetOverlayView::Layout DropTargetOverlayView::layout() const {
    const QRectF area = QRectF(rect()).adjusted(kPadding, kPadding, -kPadding, -kPadding);
    const QRectF textArea = QRectF(rect()).adjusted(kTextPadding, 0, -kTextPadding, 0);
    // A widget 28 pixels wide or less leaves no room between the text paddings; one pixel keeps
    // the width handed to the text measurement positive.
    const double width = std::max(1.0, textArea.width());
    Layout l;
    l.title = fitted(title_, titleFont(), kSmallestTitle, width);
    l.subtitle = fitted(subtitle_, subtitleFont(), kSmallestSubtitle, width);
    // The stack is centred as a whole. With a title 16 high and a subtitle 12 high it is 64 + 16 +
    // 16 + 6 + 12 = 114, so the circle starts 57 above the centre. A title that wraps to more
    // lines therefore pushes the symbol up.
    const double height =
        kCircle + kStackSpacing + l.title.room.height() + kTextSpacing + l.subtitle.room.height();
    const double top = area.center().y() - height / 2;
    l.circle = QRectF(area.center().x() - kCircle / 2.0, top, kCircle, kCircle);
    l.title.room.moveTopLeft(QPointF(textArea.left(), l.circle.bottom() + kStackSpacing));
    l.subtitle.room.moveTopLeft(QPointF(textArea.left(), l.title.room.bottom() + kTextSpacing));
    return l;
}

QList<PaintedText> DropTargetOverlayView::paintedTexts() const {
    const Layout l = layout();
    return {l.title, l.subtitle};
}

void DropTargetOverlayView::paintEvent(QPaintEvent*) {
    const ThemeTokens theme = ThemeTokens::current();
    // One reading of the clock serves both the glow and the float, so they show the same instant.
    const double now = Clock::shared().monotonicSeconds();
    const double dpr = devicePixelRatioF();
    const double breath = glowPhase(now);
    const QRectF area = rect();
    const QPointF centre = area.center();
    const Layout l = layout();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);

    // 1: the veil and the accent's breathing glow.
    p.fillRect(area, withOpacity(Qt::black, 0.85));
    {
        // The radius runs from 108 to 132 while the opacity runs from 0.4 to 0.8. That opacity
        // multiplies the colours' own, so the centre is at most 0.15 × 0.8 = 0.12 opaque.
        const double scale = 0.9 + 0.2 * breath;
        QRadialGradient glow(centre, kGlowRadius * scale);
        glow.setColorAt(0, withOpacity(theme.accent, 0.15));
        glow.setColorAt(0.5, withOpacity(theme.accent, 0.05));
        glow.setColorAt(1, Qt::transparent);
        p.save();
        p.setOpacity(0.4 + 0.4 * breath);
        p.fillRect(area, glow);
        p.restore();
    }

    // 2: the symbol on its halo, then the two texts.
    const double lift = iconOffset(now);
    const QRectF circle = l.circle.translated(0, lift);
    {
        const double haloScale = pulsing_ ? 1.15 : 0.95;
        const double side = kCircle * haloScale;
        // Sized in device pixels and rounded up so the edge is not cut off: 64 × 1.15 = 73.6, at a
        // ratio of 2, gives 148. With the ratio set on the image, the drawing below can stay in
        // logical units.
        QImage halo(QSize(int(std::ceil(side * dpr)), int(std::ceil(side * dpr))), QImage::Format_ARGB32_Premultiplied);
        halo.setDevicePixelRatio(dpr);
        halo.fill(Qt::transparent);
        {
            QPainter h(&halo);
            h.setRenderHint(QPainter::Antialiasing);
            h.setPen(Qt::NoPen);
            h.setBrush(Qt::black);
            h.drawEllipse(QRectF(0, 0, side, side));
        }
        GlowRenderer::drawGlow(p, circle.center() - QPointF(side / 2, side / 2),
                               QStringLiteral("dropzone:halo:%1").arg(side), halo, 8, withOpacity(theme.accent, 0.2));
    }
    {
        const QSize size(kSymbol, kSymbol);
        QImage symbol = SymbolIcons::image(QStringLiteral("folder.badge.plus"), size, Qt::white, dpr);
        {
            QPainter s(&symbol);
            // Keeps the symbol's own alpha and replaces its white with the gradient. The painter's
            // block ends before the image is used, because an image should not be read while a
            // painter is still active on it.
            s.setCompositionMode(QPainter::CompositionMode_SourceIn);
            QLinearGradient fill(QPointF(0, 0), QPointF(kSymbol, kSymbol));
            if (layoutDirection() == Qt::RightToLeft)
                fill = QLinearGradient(QPointF(kSymbol, 0), QPointF(0, kSymbol));
            fill.setColorAt(0, theme.accentBright);
            fill.setColorAt(1, theme.accent);
            s.fillRect(QRectF(0, 0, kSymbol, kSymbol), fill);
        }
        // Centred on the moved circle, so halo, glow and symbol float together while the texts
        // stay put.
        const QPointF at = circle.center() - QPointF(kSymbol / 2.0, kSymbol / 2.0);
        GlowRenderer::drawGlow(p, at + QPointF(0, 4), QStringLiteral("dropzone:symbol"), symbol, 12,
                               withOpacity(theme.accent, 0.6));
        p.drawImage(at, symbol);
    }
    {
        // The title's shadow: its own letters, blurred, 2 px lower.
        const QRectF title = l.title.room;
        QImage mask(QSize(int(std::ceil(title.width() * dpr)), int(std::ceil(title.height() * dpr))),
                    QImage::Format_ARGB32_Premultiplied);
        mask.setDevicePixelRatio(dpr);
        mask.fill(Qt::transparent);
        {
            QPainter m(&mask);
            m.setPen(Qt::black);
            // A copy moved to the origin, since the mask has its own coordinates; the title itself
            // keeps its place for the drawing below.
            PaintedText shadow = l.title;
            shadow.room.moveTopLeft(QPointF(0, 0));
            shadow.draw(m);
        }
        GlowRenderer::drawGlow(p, title.topLeft() + QPointF(0, 2),
                               QStringLiteral("dropzone:title:%1:%2:%3")
                                   .arg(title_)
                                   .arg(title.width())
                                   .arg(l.title.font.pixelSize()),
                               mask, 4, withOpacity(theme.accent, 0.4));
        p.setPen(theme.accentBright);
        l.title.draw(p);
        p.setPen(withOpacity(theme.secondaryText, 0.8));
        l.subtitle.draw(p);
    }

    // 3: the frame, its gradient leaning the other way while pulsing.
    {
        const QRectF frame = area.adjusted(kFrameInset, kFrameInset, -kFrameInset, -kFrameInset);
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        // The gradient runs from the leading top corner to the opposite bottom one, mirrored for
        // right-to-left layouts as with the symbol.
        QLinearGradient stroke(rtl ? frame.topRight() : frame.topLeft(), rtl ? frame.bottomLeft() : frame.bottomRight());
        stroke.setColorAt(0, withOpacity(theme.accent, pulsing_ ? 0.6 : 0.3));
        stroke.setColorAt(1, withOpacity(theme.accent, pulsing_ ? 0.3 : 0.6));
        // Stroked inside its edge: the path runs half a line in.
        const QRectF line = frame.adjusted(kFrameLine / 2, kFrameLine / 2, -kFrameLine / 2, -kFrameLine / 2);
        QImage mask(QSize(int(std::ceil(frame.width() * dpr)), int(std::ceil(frame.height() * dpr))),
                    QImage::Format_ARGB32_Premultiplied);
        mask.setDevicePixelRatio(dpr);
        mask.fill(Qt::transparent);
        {
            QPainter m(&mask);
            m.setRenderHint(QPainter::Antialiasing);
            m.setPen(QPen(Qt::black, kFrameLine));
            // The path lies 0.75 inside the edge, so its radius is 8 - 0.75 = 7.25 and the line's
            // outer edge is rounded by the full 8.
            m.drawRoundedRect(line.translated(-frame.topLeft()), kFrameRadius - kFrameLine / 2,
                              kFrameRadius - kFrameLine / 2);
        }
        GlowRenderer::drawGlow(p, frame.topLeft(),
                               QStringLiteral("dropzone:frame:%1x%2").arg(frame.width()).arg(frame.height()), mask,
                               pulsing_ ? 12 : 6, withOpacity(theme.accent, 0.3));
        // The sharp line goes over its own blurred glow, on the same path as the mask.
        p.setPen(QPen(QBrush(stroke), kFrameLine));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(line, kFrameRadius - kFrameLine / 2, kFrameRadius - kFrameLine / 2);
    }
}

}  // namespace corvanel
