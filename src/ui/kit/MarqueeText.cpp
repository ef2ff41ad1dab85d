/*
 * Shows a line of text that scrolls when it is wider than its widget. relayout renders the text
 * into a pixmap, starts or stops the timeline, and hands over to MarqueeFrames, which ticks during
 * moves and otherwise waits for a single wake-up. Painting and frame scheduling share no stored
 * position: both sample the same timeline with the shared ticker's clock. After the timeline, size
 * or visibility changes, schedule must run again, or the frames keep following the old state.
 */
#include "ui/kit/MarqueeText.h"

#include "model/AccessibilityStringKey.h"
#include "model/TextSanitizers.h"

#include <QEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace corvanel {

void MarqueeTextImage::set(const QString& text, const QFont& font, const QColor& color, qreal dpr) {
    // Empty text leaves a null pixmap, so it fails this test and is worked out again on each call,
    // which costs little.
    if (text == text_ && font == font_ && color == color_ && dpr == dpr_ && !pixmap_.isNull())
        return;
    text_ = text;
    font_ = font;
    color_ = color;
    dpr_ = dpr;
    deviceImage_ = QImage();
    const QFontMetricsF metrics(font);
    const double width = std::ceil(metrics.horizontalAdvance(text));
    const double height = std::ceil(metrics.height());
    // The cap is in device pixels, so the logical limit shrinks with the ratio: at 2.0 it is
    // 16383.5. Text beyond it is cut off, and size() reports the capped width.
    const double maxLogical = kMaxDevicePixels / dpr;
    size_ = QSizeF(std::min(width, maxLogical), height);
    if (size_.isEmpty()) {
        pixmap_ = QPixmap();
        return;
    }
    pixmap_ = QPixmap((size_ * dpr).toSize());
    pixmap_.setDevicePixelRatio(dpr);
    pixmap_.fill(Qt::transparent);
    QPainter p(&pixmap_);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(font);
    p.setPen(color);
    p.drawText(QRectF(QPointF(0, 0), size_), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
}

const QImage& MarqueeTextImage::deviceImage() const {
    if (deviceImage_.isNull() && !pixmap_.isNull()) {
        deviceImage_ = pixmap_.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        // The pixels stay as they are; a ratio of 1 makes one unit one device pixel for whoever
        // composes with the image.
        deviceImage_.setDevicePixelRatio(1.0);
    }
    return deviceImage_;
}

MarqueeText::MarqueeText(const QString& text, double duration, double delay, double spacing, QWidget* parent)
    : QWidget(parent), spacing_(spacing), timeline_(MarqueeTimeline::marqueeText(duration, delay)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setText(text);
}

void MarqueeText::setText(const QString& text) {
    const QString line = singleLineDisplayText(text);
    if (line == text_ && !image_.pixmap().isNull())
        return;
    text_ = line;
    setAccessibleName(text_);
    // start() does nothing while the timeline runs, so without this stop a new text would keep the
    // old one's distance and start time.
    timeline_.stop();
    relayout();
}

QSize MarqueeText::sizeHint() const {
    return QSize(int(image_.size().width()), image_.size().height() > 0 ? int(image_.size().height()) : 20);
}
QSize MarqueeText::minimumSizeHint() const { return QSize(0, sizeHint().height()); }

double MarqueeText::currentOffset() const { return timeline_.sample(FrameTicker::shared().now()).offset; }

void MarqueeText::relayout() {
    image_.set(text_, font(), palette().color(QPalette::WindowText), devicePixelRatioF());
    setFixedHeight(image_.size().height() > 0 ? int(image_.size().height()) : 20);
    const bool scrolls = width() > 0 && width() < image_.size().width();
    if (!scrolls) {
        timeline_.stop();
        setAccessibleDescription(QString());
    } else if (!timeline_.isScrolling()) {
        // The distance is one text width plus the gap, which puts the second copy exactly where
        // the first began. A resize during scrolling does not come here, so the loop carries on
        // without a jump.
        timeline_.start(FrameTicker::shared().now(), image_.size().width() + spacing_);
        setAccessibleDescription(localized(AccessibilityStringKey::scrollingText));
    }
    frames_.schedule();
    update();
}

MarqueeTimeline::Frame MarqueeFrames::snapped(const MarqueeTimeline& timeline, double now, double dpr) {
    MarqueeTimeline::Frame frame = timeline.sample(now);
    const double scale = dpr > 0 ? dpr : 1.0;
    // At a ratio of 2, an offset of -10.3 becomes -20.6 device pixels, rounds to -21 and returns
    // as -10.5.
    frame.offset = std::round(frame.offset * scale) / scale;
    return frame;
}

double MarqueeFrames::rateFor(const MarqueeTimeline& timeline, double dpr) {
    const double pixelsPerSecond = timeline.peakSpeed() * (dpr > 0 ? dpr : 1.0);
    // A peak speed of 40 at a ratio of 2 asks for 80 frames per second, subject to the ticker's
    // limit. The lower bound keeps the rate at 1 when nothing moves.
    return std::clamp(std::ceil(pixelsPerSecond), 1.0, 1.0 / FrameTicker::kFrameInterval);
}

void MarqueeFrames::schedule() {
    auto& ticker = FrameTicker::shared();
    // Cancelled first, so repeated calls leave at most one wake-up pending.
    wake_.cancel();
    if (!timeline_.isScrolling() || !widget_->isVisible()) {
        stopTicking();
        return;
    }
    const double now = ticker.now();
    const double next = timeline_.nextChangeAt(now);
    // nextChangeAt returns now itself during a move, and a later time while waiting or resting. A
    // ticker already running is kept.
    if (next <= now) {
        if (!frameId_) {
            // onFrame compares against this frame, so the first tick repaints only if the text has
            // moved on since.
            shown_ = snapped(timeline_, now, widget_->devicePixelRatioF());
            frameId_ = ticker.start(
                widget_, [this](double t) { onFrame(t); }, rateFor(timeline_, widget_->devicePixelRatioF()));
        }
        return;
    }
    // Still between moves: no frames, one wake-up.
    stopTicking();
    wake_ = Clock::shared().schedule(next - now, widget_, [this] { schedule(); });
}

void MarqueeFrames::onFrame(double now) {
    const MarqueeTimeline::Frame frame = snapped(timeline_, now, widget_->devicePixelRatioF());
    // A frame that would paint the same picture again is left out.
    if (frame.phase != shown_.phase || frame.offset != shown_.offset || frame.copyVisible != shown_.copyVisible) {
        shown_ = frame;
        // Painted now rather than posted: one wake-up of the event loop per frame.
        if (present_)
            present_();
        else
            widget_->repaint();
    }
    // Runs after the repaint above, so the resting picture is on screen before the ticks stop.
    if (timeline_.nextChangeAt(now) > now)
        schedule();  // moving ended: sleep until the next move
}

void MarqueeFrames::stop() {
    wake_.cancel();
    stopTicking();
}

void MarqueeFrames::stopTicking() {
    if (frameId_)
        FrameTicker::shared().stop(frameId_);
    frameId_ = 0;
}

void MarqueeText::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setClipRect(rect());
    // The same rounding as in onFrame, so a frame skipped there as unchanged would indeed have
    // looked the same here.
    const auto frame = MarqueeFrames::snapped(timeline_, FrameTicker::shared().now(), devicePixelRatioF());
    const double y = (height() - image_.size().height()) / 2.0;
    // Right to left the line sits at the right edge and scrolls rightwards.
    const bool mirrored = layoutDirection() == Qt::RightToLeft;
    const double w = image_.size().width();
    const double x = mirrored ? width() - w - frame.offset : frame.offset;
    p.drawPixmap(QPointF(x, y), image_.pixmap());
    // With a width of 200 and a gap of 40, the move ends at offset -240: the first copy is at -240
    // and the second at 0, so the return to the start is not seen. Mirrored, both signs flip.
    if (timeline_.isScrolling() && frame.copyVisible)
        p.drawPixmap(QPointF(mirrored ? x - w - spacing_ : x + w + spacing_, y), image_.pixmap());
}

void MarqueeText::resizeEvent(QResizeEvent*) { relayout(); }
void MarqueeText::showEvent(QShowEvent*) { relayout(); }

// Only the frames stop. The timeline keeps its start time, so showing the widget again joins the
// loop where the clock has taken it.
void MarqueeText::hideEvent(QHideEvent*) { frames_.stop(); }

void MarqueeText::changeEvent(QEvent* event) {
    // Font and colour are drawn into the pixmap, so they need a new one; direction affects only
    // where it is placed.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::PaletteChange)
        relayout();
    else if (event->type() == QEvent::LayoutDirectionChange)
        update();
    QWidget::changeEvent(event);
}

}  // namespace corvanel
