#pragma once

#include "ui/kit/MarqueeText.h"
#include "ui/kit/MarqueeTimeline.h"

#include <QImage>
#include <QWidget>

namespace corvanel {

class DirectSurface;
class PlayerControlsModel;

// The player's one-line title ("artist - title", or "KAVIO PLAYER") in the
// accent, 14 px semibold. Too wide, it scrolls as a seamless marquee: waits
// 1.5 s, moves left at 40 px/s until its copy stands where it began, rests
// 5 s, and again; meanwhile both ends fade over `gradientWidth`.
//
// The strip owns its pictures: the text with its glow, made once per text,
// colour and glow, the fade of both ends, made once per size, and what lies
// beneath it in the window, taken once per place. While the title moves,
// each frame lays them, and nothing under the strip is painted again.
class TrackInfoView : public QWidget {
    Q_OBJECT
public:
    // A soft light round the text: Qt's drop shadow with no offset.
    struct Glow {
        QColor color;
        double blurRadius = 0;
    };
    TrackInfoView(PlayerControlsModel& player, double gradientWidth, QWidget* parent = nullptr);

    void setGlow(const Glow& glow);
    // Where the line stands in the view.
    QRect lineRect() const;

    QString displayTitle() const;
    QString shownText() const { return text_; }
    bool isScrolling() const { return timeline_.isScrolling(); }
    MarqueeTimeline::Frame frameNow() const;
    bool isTicking() const { return frames_.isTicking(); }
    // How often the text (with its glow) has been drawn into a picture, and
    // what lies beneath taken (tests).
    int picturesMade() const { return picturesMade_; }
    int backgroundsTaken() const { return backgroundsTaken_; }
    // Paints over what lies beneath from its own picture of it, so nothing
    // under it is painted with it.
    bool coversWhatLiesBeneath() const { return testAttribute(Qt::WA_OpaquePaintEvent); }
    // While it moves over what it has taken of the window, the title shows
    // its frames in a native window of its own where the display allows:
    // each frame is then one picture sent to the display and nothing of the
    // window is painted.
    bool showsOnOwnSurface() const;
    int framesOnOwnSurface() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setText(const QString& text);
    void setTextColor(const QColor& color);
    void updateTextLayout();
    void stopScrolling();
    int lineHeight() const;
    // The text and its glow, made again only when one of them changes.
    void makePicture();
    // Both ends fading, the view's size in device pixels; made once per size.
    const QImage& fadeMask();
    // What lies beneath, see-through where the line shows whole and opaque
    // at the edges: laid over the line, it fades both ends.
    const QImage& fadedBackground();
    // What the window paints beneath the view, taken once per place and
    // look; until it is, the view is painted over its window as any other.
    void forgetBackground();
    void takeBackground();
    // The view's rectangle in `ancestor`'s coordinates.
    QRect placeIn(const QWidget* ancestor) const;
    // The view has moved within its window since what lies beneath was taken.
    bool backgroundIsElsewhere() const;
    // Where the picture and its copy stand now, in device pixels.
    struct Placement {
        QPoint at;
        int copyStep = 0;
    };
    Placement placement(const MarqueeTimeline::Frame& frame) const;
    // The frame as it stands now, in device pixels.
    void compose(QPainter& p);
    // A frame of the moving title: on its own surface when it may, else painted.
    void presentFrame();
    bool wantsOwnSurface() const;
    bool keepsOwnSurface() const;
    void leaveOwnSurface();
    // A widget of the window stacked above the view and over part of it.
    const QWidget* widgetAbove() const;

    PlayerControlsModel& player_;
    double gradientWidth_;
    QString text_;
    QColor color_;
    Glow glow_;
    MarqueeTimeline timeline_;
    MarqueeTextImage image_;
    MarqueeFrames frames_{this, timeline_};

    QImage picture_;  // the text over its glow, `pad_` device pixels round it
    int pad_ = 0;
    QByteArray pictureKey_;
    int picturesMade_ = 0;
    QImage fade_;
    QImage band_;  // a faded end, composed per frame over a see-through ground
    QImage fadedBackground_;
    qint64 fadedBackgroundKey_ = 0;
    QImage background_;
    QPoint backgroundAt_;  // the view's place in its window when taken
    bool backgroundQueued_ = false;
    int backgroundsTaken_ = 0;
    DirectSurface* surface_ = nullptr;
    bool surfaceRefused_ = false;  // the display would not take its pictures
};

}  // namespace corvanel
