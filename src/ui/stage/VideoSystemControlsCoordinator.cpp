/*
 * Turns the current item, the output routes, the support check and the controller's readiness into
 * one availability value for listeners. The handlers store their own flag and then call
 * updateAvailability, which reads them all together. While a picture is starting or active,
 * attachPlayerLayer only records the new surface and leaves the controller with the old one;
 * didStop later catches up with whichever surface is then on screen. Player, routes, transport and
 * surface are held by QPointer and may vanish at any time; only the controller is owned.
 */
#include "ui/stage/VideoSystemControlsCoordinator.h"

#include "playback/AudioRouteManager.h"
#include "playback/VideoPlaybackService.h"
#include "ui/kit/WindowSystem.h"
#include "ui/stage/PictureInPictureWindow.h"
#include "ui/stage/PlayerVideoSurface.h"
#include "ui/stage/VideoTransportLogic.h"
#include "ui/stage/VideoTransportPlayer.h"

#include <QCoreApplication>
#include <QPointer>

namespace corvanel {
namespace {

// Runs `fn` on a later turn of the main loop while `target` lives.
template <class Fn>
void deliverOnMain(QObject* target, Fn fn) {
    // Queued even when called on the main thread, so `fn` runs after the current signal has
    // returned. Qt drops the call if `target` is deleted first, which is why the lambdas may
    // capture it as a raw pointer.
    QMetaObject::invokeMethod(target, std::move(fn), Qt::QueuedConnection);
}

}  // namespace

VideoSystemControlsCoordinator::VideoSystemControlsCoordinator(QObject* parent) : QObject(parent) {}

VideoSystemControlsCoordinator::~VideoSystemControlsCoordinator() {
    disconnect(currentItemObservation_);
    disconnect(routeObserver_);
}

// Made on the first call with the application object as its parent, so that object must exist by
// then.
VideoSystemControlsCoordinator& VideoSystemControlsCoordinator::shared() {
    static auto* instance = new VideoSystemControlsCoordinator(qApp);
    return *instance;
}

PlayerVideoSurface* VideoSystemControlsCoordinator::inlinePlayerLayer() const { return inlinePlayerLayer_; }

VideoPlaybackService* VideoSystemControlsCoordinator::player() const { return player_; }

AudioRouteManager* VideoSystemControlsCoordinator::routes() const { return routes_; }

void VideoSystemControlsCoordinator::setTransport(VideoTransportPlayer* transport) { transport_ = transport; }

VideoTransportPlayer* VideoSystemControlsCoordinator::transport() const { return transport_; }

void VideoSystemControlsCoordinator::togglePlayback() {
    if (!transport_)
        return;
    transport_->logFacadeCommand(QStringLiteral("toggle"), PlaybackCommandSource::playerUI);
    transport_->togglePlayPause();
}

void VideoSystemControlsCoordinator::skip(double seconds) {
    if (!transport_)
        return;
    // The target is worked out from the transport's present position, not from a stored one. No
    // target, as for a live stream, means that nothing is logged or sought.
    const auto target = VideoTransportLogic::skipTarget(transport_->currentTime(), transport_->duration(), seconds,
                                                        transport_->currentTrackIsLiveStream());
    if (!target)
        return;
    transport_->logFacadeCommand(QStringLiteral("seek"), PlaybackCommandSource::playerUI);
    transport_->seek(*target);
}

// Takes effect the next time a controller is made; one that already exists stays in place.
void VideoSystemControlsCoordinator::setControllerFactory(ControllerFactory factory) { factory_ = std::move(factory); }

void VideoSystemControlsCoordinator::setPictureInPictureSupported(std::function<bool()> supported) {
    supported_ = std::move(supported);
}

bool VideoSystemControlsCoordinator::pictureInPictureSupported() const {
    // A window kept above the others needs an X11 window manager.
    return supported_ ? supported_() : WindowSystem::shared().supportsWindowPlacement();
}

// An active picture keeps its control enabled even if support or readiness is lost meanwhile, but
// without a current item both controls are off. The new value is stored before the signal, so a
// listener that calls availability() reads the same one.
void VideoSystemControlsCoordinator::updateAvailability() {
    VideoSystemControlAvailability next;
    next.airPlayEnabled = hasCurrentItem_ && hasAirPlayRoutes_;
    next.pictureInPictureEnabled =
        hasCurrentItem_ && (isPictureInPictureActive_ || (pictureInPictureSupported() && isPictureInPicturePossible_));
    availability_ = next;
    Q_EMIT availabilityChanged(availability_);
}

void VideoSystemControlsCoordinator::attachPlayer(VideoPlaybackService* player, AudioRouteManager* routes) {
    // The second test lets a null player through again, also after the old player was deleted and
    // the QPointer cleared itself, so the item flag is still recomputed.
    if (player_ != player || !player_) {
        disconnect(currentItemObservation_);
        player_ = player;
        if (player) {
            currentItemObservation_ = connect(player, &VideoPlaybackService::currentItemChanged, this,
                                              [this] { deliverOnMain(this, [this] { handleCurrentItemChange(); }); });
        }
        // The present value arrives the same way as later ones.
        deliverOnMain(this, [this] { handleCurrentItemChange(); });
    }
    if (routes_ != routes) {
        disconnect(routeObserver_);
        routeObserver_ = {};
        routes_ = routes;
    }
    // The empty handle shows that nothing is connected: either the manager is new or
    // stopRouteDetection ran. Attaching the same manager twice therefore never connects it twice.
    if (!routeObserver_ && routes)
        routeObserver_ = connect(routes, &AudioRouteManager::outputDevicesChanged, this,
                                 &VideoSystemControlsCoordinator::handleRoutesChange);
    routeDetectionEnabled_ = true;
    // Runs at once, while the item change above is queued, so a new player leads to one
    // recomputation now and another on a later turn.
    handleRoutesChange();
}

void VideoSystemControlsCoordinator::handleCurrentItemChange() {
    hasCurrentItem_ = player_ && player_->hasCurrentItem();
    updateAvailability();
}

void VideoSystemControlsCoordinator::handleRoutesChange() {
    AudioRouteManager* r = routes();
    hasAirPlayRoutes_ = routeDetectionEnabled_ && r && r->hasMultipleRoutes();
    updateAvailability();
}

// The flag is cleared as well as the connection, so route changes count for nothing until the next
// attachPlayer.
void VideoSystemControlsCoordinator::stopRouteDetection() {
    routeDetectionEnabled_ = false;
    if (routeObserver_) {
        disconnect(routeObserver_);
        routeObserver_ = {};
    }
    hasAirPlayRoutes_ = false;
    updateAvailability();
}

// The readiness flag describes the controller and must go with it. Callers follow up with
// updateAvailability, since this sends nothing. It deletes at once, so it must not run inside a
// signal of that controller.
void VideoSystemControlsCoordinator::dropController() {
    controller_.reset();
    isPictureInPicturePossible_ = false;
}

void VideoSystemControlsCoordinator::configurePictureInPicture(PlayerVideoSurface* layer) {
    if (!pictureInPictureSupported()) {
        dropController();
        updateAvailability();
        return;
    }
    // One controller serves one surface for its whole life: the same surface keeps it, another
    // surface needs a new one.
    if (controller_ && controller_->playerLayer() == layer)
        return;
    std::unique_ptr<PictureInPictureController> controller =
        factory_ ? factory_(layer) : std::make_unique<PictureInPictureWindowController>(layer);
    if (!controller) {
        dropController();
        updateAvailability();
        return;
    }
    // The raw pointer is kept because ownership moves to the member below, while the lambdas still
    // need to name this controller.
    PictureInPictureController* c = controller.get();
    connect(c, &PictureInPictureController::didStartPictureInPicture, this, [this] { didStart(); });
    connect(c, &PictureInPictureController::failedToStartPictureInPicture, this, [this] { failedToStart(); });
    connect(c, &PictureInPictureController::didStopPictureInPicture, this, [this] { didStop(); });
    connect(c, &PictureInPictureController::togglePlaybackRequested, this, [this] { togglePlayback(); });
    connect(c, &PictureInPictureController::skipRequested, this, [this](double seconds) { skip(seconds); });
    // Queued on the controller itself, so the call dies with it. The identity check covers one
    // that was released but is still waiting for deleteLater: its late news must not overwrite the
    // flag. Readiness is read on delivery, which gives the latest value.
    const auto possibleChanged = [this, c] {
        deliverOnMain(c, [this, c] {
            if (controller_.get() != c)
                return;
            isPictureInPicturePossible_ = c->isPictureInPicturePossible();
            updateAvailability();
        });
    };
    connect(c, &PictureInPictureController::pictureInPicturePossibleChanged, this, possibleChanged);
    // Deletes the previous controller, which is why didStop reaches this method only through a
    // queued call.
    controller_ = std::move(controller);
    possibleChanged();
}

void VideoSystemControlsCoordinator::attachPlayerLayer(PlayerVideoSurface* layer) {
    // Recorded even while the picture is active, because didStop compares against it to find the
    // surface to return to.
    inlinePlayerLayer_ = layer;
    // While the picture plays elsewhere its controller stays where it is.
    if (!isPictureInPictureActive_ && !isPictureInPictureStartPending_)
        configurePictureInPicture(layer);
}

bool VideoSystemControlsCoordinator::detachPlayerLayer(PlayerVideoSurface* layer) {
    if (inlinePlayerLayer_ == layer)
        inlinePlayerLayer_ = nullptr;
    if (!controller_ || controller_->playerLayer() != layer)
        return false;
    // The caller leaves the player on the surface here; didStop takes it away once the picture
    // ends.
    if (isPictureInPictureActive_ || isPictureInPictureStartPending_)
        return true;
    dropController();
    updateAvailability();
    return false;
}

void VideoSystemControlsCoordinator::setActive(bool active) {
    if (isPictureInPictureActive_ == active)
        return;
    isPictureInPictureActive_ = active;
    Q_EMIT isPictureInPictureActiveChanged(active);
}

// The pending flag is cleared before setActive emits, so listeners to that signal never see a
// start both pending and done. Availability follows last because it depends on the active flag.
void VideoSystemControlsCoordinator::didStart() {
    isPictureInPictureStartPending_ = false;
    setActive(true);
    updateAvailability();
}

void VideoSystemControlsCoordinator::failedToStart() {
    isPictureInPictureStartPending_ = false;
    setActive(false);
    updateAvailability();
}

// Example: surface A starts the picture, leaves, and B is attached meanwhile. On stop, A loses its
// player and a queued call makes a controller for B. With no B, the controller is released
// instead. If A is still on screen, it keeps its player, and the queued call finds its controller
// already fitting.
void VideoSystemControlsCoordinator::didStop() {
    isPictureInPictureStartPending_ = false;
    setActive(false);
    PlayerVideoSurface* oldLayer = controller_ ? controller_->playerLayer() : nullptr;
    // A surface that left the screen while the picture played lets go of its player.
    if (oldLayer && oldLayer != inlinePlayerLayer_)
        oldLayer->setPlayer(nullptr);
    if (PlayerVideoSurface* inlineLayer = inlinePlayerLayer_) {
        // Not from inside the old controller's own signal: it is released here.
        QPointer<PlayerVideoSurface> target(inlineLayer);
        // The state is checked again on delivery, as the surface may be gone or a new start may be
        // under way by then.
        deliverOnMain(this, [this, target] {
            if (target && !isPictureInPictureActive_ && !isPictureInPictureStartPending_)
                configurePictureInPicture(target);
        });
    } else if (controller_) {
        // Released on a later turn: this runs inside its signal.
        controller_.release()->deleteLater();
        isPictureInPicturePossible_ = false;
    }
    updateAvailability();
}

}  // namespace corvanel
