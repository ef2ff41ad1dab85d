/*
 * Ties the player to the MPRIS service and to a MediaKeyHandler, which is created once and kept in
 * a function-local static. That pointer is also the flag for being set up: setUp returns when it
 * is filled, tearDown when it is empty. Volume changes flow from the settings to MPRIS, and
 * like-state updates from NowPlayingInfoManager to the handler.
 */
#include "app/DesktopMediaControls.h"

#include "app/WindowManager.h"
#include "model/SettingsManager.h"
#include "platform/desktop/MprisRootAdaptor.h"
#include "platform/desktop/MprisService.h"
#include "platform/notify/Console.h"
#include "playback/NowPlayingInfoManager.h"
#include "player/MediaKeyHandler.h"
#include "player/PlayerEventRecorder.h"
#include "player/PlayerManager.h"
#include "player/PlayerPlaybackModes.h"
#include "player/PlayerState.h"

#include <QCoreApplication>
#include <memory>

namespace corvanel::DesktopMediaControls {
namespace {

std::unique_ptr<MediaKeyHandler>& handler() {
    static std::unique_ptr<MediaKeyHandler> instance;
    return instance;
}

}  // namespace

void setUp(PlayerManager& player, LibraryManager& library) {
    if (handler())
        return;
    MprisService& mpris = MprisService::system();
    mpris.root().setRaiseHandler([] { WindowManager::shared().showMainWindow(); });
    mpris.root().setQuitHandler([] { QCoreApplication::quit(); });
    // The sound menu shows the player's own volume.
    SettingsManager& settings = SettingsManager::shared();
    // The current value is pushed once by hand because the signal below reports only later
    // changes.
    mpris.setVolume(settings.playerVolume());
    QObject::connect(&settings, &SettingsManager::playerVolumeChanged, &mpris,
                     [&mpris](double volume) { mpris.setVolume(volume); });
    // Handlers and volume are in place before the name goes on the bus. A failed registration is
    // printed and the set-up goes on, since the keyboard part does not need the bus.
    if (!mpris.registerOnBus())
        Console::print(QStringLiteral("⚠️ MPRIS: no session bus (or the name is taken): only the keyboard's media keys "
                                      "reach the player"));
    handler() = std::make_unique<MediaKeyHandler>(
        MediaKeyHandler::Parts{player, player.state(), player.eventRecorder(), player.modes()}, library,
        mpris.remoteCommands());
    MediaKeyHandler* keys = handler().get();
    keys->setupKeyboardMonitoring();
    keys->setupRemoteCommands();
    keys->setupObservers();
    // The callback holds a raw pointer to the handler, so it must be cleared before the handler is
    // destroyed.
    NowPlayingInfoManager::shared().setLikeStateUpdater([keys] { keys->updateLikeCommandState(); });
    Console::print(QStringLiteral("✅ MediaKeyHandler: Setup complete"));
}

void tearDown() {
    if (!handler())
        return;
    // Clearing the updater first means no like-state update can reach the handler while it is torn
    // down and freed.
    NowPlayingInfoManager::shared().setLikeStateUpdater({});
    handler()->teardown();
    handler().reset();
    MprisService::system().unregisterFromBus();
}

}  // namespace corvanel::DesktopMediaControls
