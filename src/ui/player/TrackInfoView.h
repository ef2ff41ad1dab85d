#pragma once

#include "ui/kit/MarqueeText.h"
#include "ui/kit/MarqueeTimeline.h"

#include <QWidget>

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

    PlayerControlsModel& player_;
    double gradientWidth_;
    QString text_;
    QColor color_;
    MarqueeTimeline timeline_;
    MarqueeTextImage image_;
    MarqueeFrames frames_{this, timeline_};
};

}  // namespace corvanel
