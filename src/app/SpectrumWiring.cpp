#include "app/SpectrumWiring.h"

#include "playback/AudioService.h"
#include "player/PlayerManager.h"
#include "stage/SpectrumAnalyzer.h"

#include <memory>

namespace corvanel {

void wireSpectrumAnalyzer() {
    SpectrumAnalyzer::setSharedMaker([] {
        PlayerManager& player = PlayerManager::shared();
        auto analyzer = std::make_unique<SpectrumAnalyzer>(&player.audioService().audioEngine());
        followActiveBackend(*analyzer, player);
        return analyzer;
    });
}

void followActiveBackend(SpectrumAnalyzer& analyzer, PlayerManager& player) {
    SpectrumAnalyzer* target = &analyzer;
    QObject::connect(&player, &PlayerManager::playbackStateChanged, target, [target, &player] {
        switch (player.activeBackend()) {
            case PlaybackBackend::audio:
                target->setSource(&player.audioService().audioEngine());
                break;
            case PlaybackBackend::video:
                target->setSource(player.videoPlaybackService().audioOutputTapSource());
                break;
            case PlaybackBackend::podcastStreaming:
                target->setSource(nullptr);
                break;
        }
    });
}

}  // namespace corvanel
