#pragma once

#include "ui/kit/FrameTicker.h"
#include "ui/kit/MarqueeTimeline.h"

#include <QImage>
#include <QPixmap>
#include <QWidget>

namespace corvanel {

// The frames of a marquee: while its text moves, as many per second as it
// moves whole device pixels (never more than the display's), and a repaint
// of the widget only when the text has moved to another pixel; none while it
// waits or rests (a single wake-up for the next move) or is off screen.
class MarqueeFrames {
public:
    MarqueeFrames(QWidget* widget, const MarqueeTimeline& timeline) : widget_(widget), timeline_(timeline) {}
    ~MarqueeFrames() { stop(); }
    MarqueeFrames(const MarqueeFrames&) = delete;
    MarqueeFrames& operator=(const MarqueeFrames&) = delete;
    // After any change of the timeline, the size or the visibility.
    void schedule();
    void stop();
    // What a frame that moved the text does instead of repainting the widget.
    void setPresenter(std::function<void()> present) { present_ = std::move(present); }
    bool isTicking() const { return frameId_ != 0; }

    // The timeline's frame at `now` with the text on whole device pixels:
    // what a marquee paints.
    static MarqueeTimeline::Frame snapped(const MarqueeTimeline& timeline, double now, double dpr);
    // Frames per second the moving text needs: one per device pixel it moves.
    static double rateFor(const MarqueeTimeline& timeline, double dpr);

private:
    void onFrame(double now);
    void stopTicking();

    QWidget* widget_;
    const MarqueeTimeline& timeline_;
    int frameId_ = 0;
    TimerHandle wake_;
    MarqueeTimeline::Frame shown_;  // the frame last asked to be painted
    std::function<void()> present_;
};

// Draws one line of plain text once into a pixmap (never wider than 32767
// device pixels) so marquees can translate it per frame instead of laying the
// text out again.
class MarqueeTextImage {
public:
    static constexpr int kMaxDevicePixels = 32767;
    void set(const QString& text, const QFont& font, const QColor& color, qreal dpr);
    const QPixmap& pixmap() const { return pixmap_; }
    // The same picture as an image in device pixels (device pixel ratio 1),
    // made once, for composing frames.
    const QImage& deviceImage() const;
    // Logical size of the text (the pixmap's, capped).
    QSizeF size() const { return size_; }
    const QString& text() const { return text_; }

private:
    QString text_;
    QFont font_;
    QColor color_;
    qreal dpr_ = 0;
    QPixmap pixmap_;
    QSizeF size_;
    mutable QImage deviceImage_;
};

// A one-line label that shows its text still when it fits and otherwise
// scrolls it sideways in an endless, seamless loop: after `delay` seconds two
// copies slide left by one text width plus `spacing` in `duration` seconds
// with ease-in-out, and start again. Font and colour are the widget's own.
class MarqueeText : public QWidget {
    Q_OBJECT
public:
    MarqueeText(const QString& text, double duration, double delay, double spacing, QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const { return text_; }
    bool isScrolling() const { return timeline_.isScrolling(); }
    double currentOffset() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void relayout();

    QString text_;
    double spacing_;
    MarqueeTimeline timeline_;
    MarqueeTextImage image_;
    MarqueeFrames frames_{this, timeline_};
};

}  // namespace corvanel
