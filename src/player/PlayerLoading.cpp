/*
 * Gets the current queue entry playing and spreads the outcome of each load to the other parts. A
 * start first settles on an entry that can be played, then hands its track and index to the
 * loader. The loader reports through the callback given at construction, which ends in apply. No
 * queue or position is kept here: both are read from the shared state and timeline when needed.
 */
#include "player/PlayerLoading.h"

#include "model/SettingsManager.h"
#include "platform/notify/Console.h"
#include "playback/LoudnessScanner.h"
#include "playback/NowPlayingCenter.h"
#include "player/ListeningStatsSessionTracker.h"
#include "player/PlaybackBackendChoice.h"
#include "player/PlayerAudioSettings.h"
#include "player/PlayerCurrentEntry.h"
#include "player/PlayerEventRecorder.h"
#include "player/PlayerPlaybackModes.h"
#include "player/PlayerSessionWriter.h"
#include "player/PlayerState.h"
#include "player/PlayerStateChanges.h"
#include "player/PlayerTimeline.h"
#include "player/PlayerTrackFacts.h"

#include <QTimer>
#include <algorithm>
#include <iterator>

namespace corvanel {

PlayerLoading::PlayerLoading(Parts parts) : parts_(std::move(parts)) {
    // Built from parts_, since the argument has already been moved from. The callback may capture
    // this because the loader is owned here and goes with it.
    loader_ = std::make_unique<PlayerTrackLoader>(
        PlayerTrackLoader::Parts{parts_.backends, parts_.choice, parts_.cloudDownloads, parts_.state, parts_.modes,
                                 parts_.audio, parts_.settings, parts_.timeline, parts_.recorder, parts_.stateChanges,
                                 parts_.attempts, *this},
        [this](const LoadOutcome& outcome) { apply(outcome); });
}

PlayerLoading::~PlayerLoading() = default;

PlaybackBackend PlayerLoading::backend(const Track& track) const { return parts_.choice.backend(track); }

bool PlayerLoading::settleOnPlayableEntry() {
    const PlayerState& state = parts_.state;
    if (!state.currentTrack()) {
        Console::print(QStringLiteral("⚠️ playCurrentTrack: currentTrack is nil"));
        return false;
    }
    if (player_facts::isPlayable(state.currentTrack()))
        return true;
    Console::print(QStringLiteral("⚠️ [PlayerManager] playCurrentTrack: track is deleted or invalid, skipping"));
    // What is left is playable by construction: its first entry is current, or none is.
    PlayerState::Tracks valid;
    // The order is kept, but the position is not: with A, B, C queued and a deleted B current, the
    // new queue is A, C and A becomes current, not C.
    std::copy_if(state.queue().begin(), state.queue().end(), std::back_inserter(valid), player_facts::isPlayable);
    const bool none = valid.empty();
    parts_.currentEntry.switchToQueue(std::move(valid), none ? -1 : 0);
    return !none;
}

void PlayerLoading::playCurrentTrack() {
    // Track and index are read after settling, which may have replaced the queue.
    if (settleOnPlayableEntry())
        loader_->playTrack(parts_.state.currentTrack(), parts_.state.currentIndex());
}

void PlayerLoading::holdCurrentTrack() {
    // Without this mark the loader could resume what it loaded for the previous entry.
    loader_->setNeedsReload();
    if (const auto track = parts_.state.currentTrack())
        parts_.nowPlaying.updateNowPlaying(track, 0, 0, 0);
}

void PlayerLoading::apply(const LoadOutcome& outcome) {
    const auto& track = outcome.track;
    switch (outcome.kind) {
        case LoadOutcome::Kind::heldPaused:
            parts_.stateChanges.takePlaybackState(PlaybackState::paused());
            // Rate 0 shows a held track as standing still at its position.
            parts_.nowPlaying.updateNowPlaying(track, parts_.timeline.currentTime(), parts_.timeline.duration(), 0);
            return;
        case LoadOutcome::Kind::started: {
            parts_.sessionWriter.trackDidStart(track, outcome.duration);
            parts_.listeningStats.prepare(track, true, parts_.modes.isCompanionMode());
            parts_.showTrackIcon(track);
            parts_.nowPlaying.updateNowPlaying(track, 0, outcome.duration, parts_.modes.nowPlayingPlaybackRate());
            parts_.state.updateNavigationAvailability();
            if (outcome.backend != PlaybackBackend::audio || !parts_.audio.loudnessNormalizationEnabled())
                return;
            // A copy of the function, so the deferred call needs nothing from this object. The
            // zero timer fires from the event loop, so the upcoming track is worked out then,
            // after this start has been handled.
            auto scanner = parts_.scanner;
            // The state and the modes outlive this part; the call dies with it.
            QTimer::singleShot(0, this, [scanner, track, &state = parts_.state, &modes = parts_.modes] {
                scanner().trackDidStartPlaying(track, state.entries().upcomingTrack(modes.effectivePlayMode()));
            });
            return;
        }
        case LoadOutcome::Kind::failed:
            switch (outcome.next) {
                case LoadOutcome::Next::stay:
                    return;
                case LoadOutcome::Next::advance:
                case LoadOutcome::Next::stop:
                    Q_EMIT failedLoadAsks(outcome.next);
                    return;
            }
    }
}

}  // namespace corvanel
