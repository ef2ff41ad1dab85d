#pragma once

#include "ui/kit/CachedDropShadowEffect.h"
#include "ui/kit/MarqueeText.h"
#include "ui/kit/MarqueeTimeline.h"

#include <QWidget>
#include <optional>

namespace corvanel {

class PlayerControlsModel;

// The player's one-line title ("artist - title", or "KAVIO PLAYER") in the
// accent, 14 px semibold. Too wide, it scrolls as a seamless marquee: waits
// 1.5 s, moves left at 40 px/s until its copy stands where it began, rests
// 5 s, and again; meanwhile both ends fade over `gradientWidth`.
class TrackInfoView : public QWidget {
    Q_OBJECT
public:
    TrackInfoView(PlayerControlsModel& player, double gradientWidth, QWidget* parent = nullptr);

    QString displayTitle() const;
    QString shownText() const { return text_; }
    bool isScrolling() const { return timeline_.isScrolling(); }
    MarqueeTimeline::Frame frameNow() const;
    // Everything its picture depends on: the same key, the same picture.
    QByteArray pictureKey() const;
    // While the title scrolls: the text and where it stands now, with the
    // fade of both ends, for a glow that slides with it.
    std::optional<CachedDropShadowEffect::SlidingPicture> slidingPicture() const;
    bool isTicking() const { return frames_.isTicking(); }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void setText(const QString& text);
    void setTextColor(const QColor& color);
    void updateTextLayout();
    void stopScrolling();
    // Where the text and its copy stand now, in device pixels.
    struct Placement {
        QPoint at;
        int copyStep = 0;
        qint64 offset = 0;
    };
    Placement placement(const MarqueeTimeline::Frame& frame) const;
    // Both ends fading, the view's size in device pixels; made once per size.
    const QImage& fadeMask() const;

    PlayerControlsModel& player_;
    double gradientWidth_;
    QString text_;
    QColor color_;
    MarqueeTimeline timeline_;
    MarqueeTextImage image_;
    MarqueeFrames frames_{this, timeline_};
    mutable QImage fade_;
    mutable QImage layer_;  // the last frame composed, kept for repaints of the same frame
    mutable QByteArray layerKey_;
};

}  // namespace corvanel
