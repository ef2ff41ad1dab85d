#include "player/PlayerTimeline.h"

#include "model/Track.h"
#include "playback/NowPlayingCenter.h"
#include "playback/PlaybackBackendService.h"
#include "playback/PlaybackSession.h"
#include "player/ListeningStatsSessionTracker.h"
#include "player/PlaybackBackendChoice.h"
#include "player/PlaybackBackends.h"
#include "player/PlayerEventRecorder.h"
#include "player/PlayerSessionWriter.h"
#include "player/PlayerState.h"
#include "player/PlayerTrackFacts.h"
#include "player/PlayerTrackLoader.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace corvanel {

using player_facts::idOf;

namespace {

// The first value that is finite and not negative, else 0.
double firstValidNonNegativeDouble(std::initializer_list<double> values) {
    for (double v : values) {
        if (std::isfinite(v) && v >= 0)
            return v;
    }
    return 0;
}

}  // namespace

PlayerTimeline::PlayerTimeline(const PlayerState& state, PlaybackBackends& backends,
                               ListeningStatsSessionTracker& listeningStats, NowPlayingCenter& nowPlaying,
                               std::function<void(double, double)> announce)
    : state_(state),
      backends_(backends),
      listeningStats_(listeningStats),
      nowPlaying_(nowPlaying),
      announce_(std::move(announce)) {}

void PlayerTimeline::wire(PlayerEventRecorder& recorder, const PlayerTrackLoader& loader,
                          PlayerSessionWriter& sessionWriter) {
    recorder_ = &recorder;
    loader_ = &loader;
    sessionWriter_ = &sessionWriter;
}

void PlayerTimeline::takeStartOfTrack() {
    const auto track = state_.currentTrack();
    duration_ = track ? std::max(track->duration(), 0.0) : 0;
    if (!std::isfinite(duration_))
        duration_ = 0;
    currentTime_ = track ? PlaybackBackendChoice::resumePosition(*track) : 0;
    announce_(currentTime_, duration_);
}

void PlayerTimeline::seek(double t) {
    const auto track = state_.currentTrack();
    if (!track || PlaybackBackendChoice::isStream(*track))
        return;
    if (!std::isfinite(t) || t < 0)
        t = 0;
    double dur = duration_ > 0 ? duration_ : track->duration();
    if (!std::isfinite(dur) || dur < 0)
        dur = 0;
    const double target = (dur > 0 && t > dur) ? dur : t;
    recorder_->transition(PlaybackSessionCommand::seek(target));
    currentTime_ = target;
    announce_(target, dur);
    nowPlaying_.updateElapsedTime(target, dur);
    const bool loaded = loader_->loadedTrackID() == idOf(track);
    if (loaded)
        backends_.activeService().seek(target);
    // Playing or paused, the backend holding the track goes there itself.
    // Otherwise (stopped, ended, failed, still loading, or not holding the
    // track yet) the next play loads the track again: it starts there.
    const PlaybackState now = state_.playbackState();
    if (loaded && (now.isPlaying() || now == PlaybackState::paused()))
        pendingSeek_.reset();
    else if (const auto id = idOf(track))
        pendingSeek_ = PendingSeek{*id, target};
    sessionWriter_->savePositionIfBucketChanged(target);
}

void PlayerTimeline::backendStartedPlaying() {
    // A seek held while the loaded item was still preparing went to its backend too.
    if (pendingSeek_ && loader_->loadedTrackID() == std::optional<QUuid>(pendingSeek_->trackID))
        pendingSeek_.reset();
}

void PlayerTimeline::applyStartPosition(const std::shared_ptr<Track>& track) {
    if (!track)
        return;
    double p = 0;
    bool forced = false;
    if (pendingSeek_ && std::optional<QUuid>(pendingSeek_->trackID) == idOf(track)) {
        p = pendingSeek_->position;
        pendingSeek_.reset();
        forced = true;
    } else {
        p = PlaybackBackendChoice::resumePosition(*track);
    }
    double dur = 0;
    if (duration_ > 0)
        dur = duration_;
    else if (track->duration() > 0 && std::isfinite(track->duration()))
        dur = track->duration();
    if (!std::isfinite(p) || p < 0)
        p = 0;
    if (dur > 0 && p > dur)
        p = dur;
    currentTime_ = p;
    if (p > 0 || forced)
        backends_.activeService().seek(p);
    announce_(p, dur);
}

void PlayerTimeline::backendTimeDidUpdate(double time, double reportedDuration) {
    const double t = (std::isfinite(time) && time >= 0) ? time : 0;
    const double dur = resolvedDuration(reportedDuration);
    const double previousTime = currentTime_;
    const double previousDuration = duration_;
    currentTime_ = t;
    duration_ = dur;
    listeningStats_.tick(state_.playbackState().isPlaying());
    announce_(t, dur);
    if (std::trunc(t) == std::trunc(previousTime) && dur == previousDuration)
        return;
    nowPlaying_.updateElapsedTime(t, dur);
    sessionWriter_->timeDidChange(t);
}

double PlayerTimeline::resolvedDuration(double candidate) const {
    const auto track = state_.currentTrack();
    const double stored = track ? track->duration() : 0;
    const double known = (track && loader_->loadedTrackID() == idOf(track)) ? duration_ : 0;
    return firstValidNonNegativeDouble({candidate, stored, known});
}

}  // namespace corvanel
