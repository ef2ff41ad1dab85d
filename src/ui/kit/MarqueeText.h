#pragma once

#include "ui/kit/FrameTicker.h"
#include "ui/kit/MarqueeTimeline.h"

#include <QPixmap>
#include <QWidget>

namespace corvanel {

// The frames of a marquee: one per display frame while its text moves, none
// while it waits or rests (a single wake-up for the next move) or is hidden.
class MarqueeFrames {
public:
    MarqueeFrames(QWidget* widget, const MarqueeTimeline& timeline) : widget_(widget), timeline_(timeline) {}
    ~MarqueeFrames() { stop(); }
    MarqueeFrames(const MarqueeFrames&) = delete;
    MarqueeFrames& operator=(const MarqueeFrames&) = delete;
    // After any change of the timeline, the size or the visibility.
    void schedule();
    void stop();

private:
    void stopTicking();

    QWidget* widget_;
    const MarqueeTimeline& timeline_;
    int frameId_ = 0;
    TimerHandle wake_;
};

// Draws one line of plain text once into a pixmap (never wider than 32767
// device pixels) so marquees can translate it per frame instead of laying the
// text out again.
class MarqueeTextImage {
public:
    static constexpr int kMaxDevicePixels = 32767;
    void set(const QString& text, const QFont& font, const QColor& color, qreal dpr);
    const QPixmap& pixmap() const { return pixmap_; }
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
