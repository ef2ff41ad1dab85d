#pragma once

#include <QImage>
#include <QPointer>
#include <QWidget>

namespace corvanel {

class VideoSystemControlsCoordinator;
class VideoPlaybackService;

// Shows the picture of a video player: the newest frame, whole and centred
// on black (letterboxed). It paints only when a frame arrives or its size
// changes; a frame replaced before it was painted counts as dropped. Clicks
// pass through to the views beneath. Tells its layer observer when it comes
// and goes, so picture in picture can follow the surface on screen.
class PlayerVideoSurface : public QWidget {
    Q_OBJECT
public:
    PlayerVideoSurface(VideoPlaybackService* player, VideoSystemControlsCoordinator* layerObserver,
                       QWidget* parent = nullptr);
    ~PlayerVideoSurface() override;

    VideoPlaybackService* player() const;
    // Another player, or none (shows black and takes no more frames).
    void setPlayer(VideoPlaybackService* player);

    const QImage& frame() const { return frame_; }
    // Shows `frame` as if the player had sent it (a second surface starts
    // from the picture already on screen); a null image clears.
    void showFrame(const QImage& frame);
    // The rectangle the picture fills inside `bounds`: the frame's shape,
    // as large as fits, centred; empty without a picture.
    static QRectF fittedRect(const QSizeF& picture, const QRectF& bounds);

    int paintCount() const { return paints_; }
    int framesReceived() const { return framesReceived_; }
    // Frames replaced here before a paint showed them.
    int framesDropped() const { return framesDropped_; }
    // When the frame last painted reached the player's sink (steady clock, ns; 0: unknown).
    qint64 paintedFrameArrival() const { return paintedArrival_; }

Q_SIGNALS:
    // After a paint that showed a new frame.
    void framePainted();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<VideoPlaybackService> player_;
    QPointer<VideoSystemControlsCoordinator> layerObserver_;
    QMetaObject::Connection frameConnection_;
    QImage frame_;
    bool unpainted_ = false;
    qint64 pendingArrival_ = 0;
    qint64 paintedArrival_ = 0;
    int paints_ = 0;
    int framesReceived_ = 0;
    int framesDropped_ = 0;
};

}  // namespace corvanel
