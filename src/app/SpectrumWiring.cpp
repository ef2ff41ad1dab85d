/*
 * Connects the shared spectrum analyzer to whatever the player is playing through. Wiring only
 * registers a maker; when that runs, it builds the analyzer on the audio engine and lets
 * followActiveBackend move its source with the player's signals.
 */
#include "app/SpectrumWiring.h"

#include "playback/AudioService.h"
#include "player/PlaybackBackend.h"
#include "player/PlaybackBackends.h"
#include "player/PlayerManager.h"
#include "stage/SpectrumAnalyzer.h"

#include <memory>

namespace corvanel {

void wireSpectrumAnalyzer() {
    SpectrumAnalyzer::setSharedMaker([] {
        PlayerManager& player = PlayerManager::shared();
        auto analyzer = std::make_unique<SpectrumAnalyzer>(&player.backends().audio().audioEngine());
        // The connections keep the analyzer's address, which stays the same when the unique_ptr is
        // handed to the caller.
        followActiveBackend(*analyzer, player);
        return analyzer;
    });
}

void followActiveBackend(SpectrumAnalyzer& analyzer, PlayerManager& player) {
    SpectrumAnalyzer* target = &analyzer;
    const auto follow = [target, &player] {
        switch (player.backends().active()) {
            case PlaybackBackend::audio:
                target->setSource(&player.backends().audio().audioEngine());
                break;
            case PlaybackBackend::video:
                target->setSource(player.backends().video().audioOutputTapSource());
                break;
            case PlaybackBackend::podcastStreaming:
                target->setSource(nullptr);
                break;
        }
    };
    // A switch between backends can keep the playing state (song to episode),
    // so the switch itself moves the tap too.
    QObject::connect(&player, &PlayerManager::playbackStateChanged, target, follow);
    QObject::connect(&player, &PlayerManager::activeBackendChanged, target, follow);
}

}  // namespace corvanel
