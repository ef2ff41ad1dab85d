#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

namespace corvanel {

class AudioRouteManager;
class PlayerVideoSurface;
class VideoPlaybackService;
class VideoTransportPlayer;

// Whether the video bar offers the output route picker and picture in picture.
struct VideoSystemControlAvailability {
    bool airPlayEnabled = false;  // the output route picker
    bool pictureInPictureEnabled = false;
    bool operator==(const VideoSystemControlAvailability&) const = default;
};

// Plays the picture of one surface's player in a small window of its own,
// kept above the others. Bound to the surface it was made for; reports
// start, failure and stop. Main thread.
class PictureInPictureController : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The surface it was made for; null once that surface is gone.
    virtual PlayerVideoSurface* playerLayer() const = 0;
    virtual bool isPictureInPicturePossible() const = 0;
    virtual bool isPictureInPictureActive() const = 0;
    virtual void startPictureInPicture() = 0;
    virtual void stopPictureInPicture() = 0;

Q_SIGNALS:
    void pictureInPicturePossibleChanged(bool possible);
    void didStartPictureInPicture();
    void failedToStartPictureInPicture(const QString& error);
    void didStopPictureInPicture();
    // The picture's own keys: Space, and Left or Right by 10 s.
    void togglePlaybackRequested();
    void skipRequested(double seconds);
};

// The one object that decides whether the route picker and picture in
// picture are offered, owns the picture-in-picture controller and keeps the
// picture going when the view that started it goes away. Lives for the whole
// process. Main thread.
class VideoSystemControlsCoordinator : public QObject {
    Q_OBJECT
public:
    using ControllerFactory = std::function<std::unique_ptr<PictureInPictureController>(PlayerVideoSurface* layer)>;

    explicit VideoSystemControlsCoordinator(QObject* parent = nullptr);
    ~VideoSystemControlsCoordinator() override;
    static VideoSystemControlsCoordinator& shared();

    // Follows the player's current item and the output routes (more than one
    // sink: the picker is offered). `routes` may be null (no picker).
    void attachPlayer(VideoPlaybackService* player, AudioRouteManager* routes);
    void stopRouteDetection();
    // What the picture-in-picture keys act on (the player's transport); it
    // may outlive the view that set it.
    void setTransport(VideoTransportPlayer* transport);
    VideoTransportPlayer* transport() const;
    void updateAvailability();
    void configurePictureInPicture(PlayerVideoSurface* layer);

    // The surface on screen comes and goes.
    void attachPlayerLayer(PlayerVideoSurface* layer);
    // True: the surface is in use by picture in picture and keeps its player.
    bool detachPlayerLayer(PlayerVideoSurface* layer);

    VideoSystemControlAvailability availability() const { return availability_; }
    bool isPictureInPictureActive() const { return isPictureInPictureActive_; }
    PictureInPictureController* pictureInPictureController() const { return controller_.get(); }
    bool isPictureInPictureStartPending() const { return isPictureInPictureStartPending_; }
    void setPictureInPictureStartPending(bool pending) { isPictureInPictureStartPending_ = pending; }
    PlayerVideoSurface* inlinePlayerLayer() const;
    VideoPlaybackService* player() const;
    AudioRouteManager* routes() const;
    bool isRouteDetectionEnabled() const { return routeDetectionEnabled_; }

    // Replaces how controllers are made and whether this desktop can keep a
    // window above the others (tests); empty restores the real ones.
    void setControllerFactory(ControllerFactory factory);
    void setPictureInPictureSupported(std::function<bool()> supported);

Q_SIGNALS:
    // Sent on every recomputation, changed or not.
    void availabilityChanged(const corvanel::VideoSystemControlAvailability& availability);
    void isPictureInPictureActiveChanged(bool active);

private:
    bool pictureInPictureSupported() const;
    void handleCurrentItemChange();
    void handleRoutesChange();
    void dropController();
    void setActive(bool active);
    void didStart();
    void failedToStart();
    void didStop();
    void togglePlayback();
    void skip(double seconds);

    VideoSystemControlAvailability availability_;
    bool isPictureInPictureActive_ = false;
    QPointer<VideoPlaybackService> player_;
    QPointer<AudioRouteManager> routes_;
    QPointer<VideoTransportPlayer> transport_;
    QPointer<PlayerVideoSurface> inlinePlayerLayer_;
    std::unique_ptr<PictureInPictureController> controller_;
    QMetaObject::Connection currentItemObservation_;
    QMetaObject::Connection routeObserver_;
    bool routeDetectionEnabled_ = false;
    bool isPictureInPictureStartPending_ = false;
    bool hasCurrentItem_ = false;
    bool hasAirPlayRoutes_ = false;
    bool isPictureInPicturePossible_ = false;
    ControllerFactory factory_;
    std::function<bool()> supported_;
};

}  // namespace corvanel
