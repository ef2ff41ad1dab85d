/*
 * Builds the set of parts a player runs on, and completes a set that a caller has supplied in
 * part. The completing function takes its replacements from a freshly built default set and moves
 * across just the parts that are absent, so whatever the caller passed in is kept.
 */
#include "player/PlayerManagerDefaults.h"

#include "playback/AudioRouteManager.h"
#include "playback/AudioService.h"
#include "playback/NowPlayingInfoManager.h"
#include "playback/VideoPlaybackService.h"
#include "player/WindowIconUpdater.h"
#include "podcasts/PodcastStreamingService.h"

namespace corvanel {

PlayerManager::Dependencies makeDefaultPlayerDependencies() {
    PlayerManager::Dependencies deps;
    deps.audioService = std::make_unique<AudioService>();
    deps.videoPlaybackService = std::make_unique<VideoPlaybackService>();
    deps.podcastStreamingService = std::make_unique<PodcastStreamingService>();
    deps.audioRouteManager = std::make_unique<AudioRouteManager>();
    // The process's Now Playing outlives the player: not owned here.
    deps.nowPlaying = std::shared_ptr<NowPlayingCenter>(&NowPlayingInfoManager::shared(), [](NowPlayingCenter*) {});
    deps.windowIcon = std::make_shared<NullWindowIconUpdater>();
    return deps;
}

void fillMissingPlayerBackends(PlayerManager::Dependencies& deps) {
    // Now Playing and the window icon are not looked at here; a null in either stays null.
    if (deps.audioService && deps.videoPlaybackService && deps.podcastStreamingService && deps.audioRouteManager)
        return;
    // Builds a whole default set even if one part is missing; the defaults not moved out are
    // destroyed on return.
    PlayerManager::Dependencies defaults = makeDefaultPlayerDependencies();
    if (!deps.audioService)
        deps.audioService = std::move(defaults.audioService);
    if (!deps.videoPlaybackService)
        deps.videoPlaybackService = std::move(defaults.videoPlaybackService);
    if (!deps.podcastStreamingService)
        deps.podcastStreamingService = std::move(defaults.podcastStreamingService);
    if (!deps.audioRouteManager)
        deps.audioRouteManager = std::move(defaults.audioRouteManager);
}

}  // namespace corvanel
