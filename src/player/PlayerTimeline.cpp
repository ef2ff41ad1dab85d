/*
 * Keeps the current time and any held seek, while the duration lives in PlayerState. Times and
 * durations from tracks, seeks and backends are cleaned of non-finite and negative values, stored,
 * and then announced. A held seek carries its track's id and waits until that track's load takes
 * it in applyStartPosition, or until the loaded item reaches playing.
 */
#include "player/PlayerTimeline.h"

#include "model/Track.h"
#include "playback/PlaybackBackendService.h"
#include "player/ListeningStatsSessionTracker.h"
#include "player/PlaybackBackendChoice.h"
#include "player/PlaybackBackends.h"
#include "player/PlayerState.h"
#include "player/PlayerTrackFacts.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace corvanel {

using player_facts::idOf;

namespace {

// The first value that is finite and not negative, else 0.
double firstValidNonNegativeDouble(std::initializer_list<double> values) {
    for (double v : values) {
        // Zero passes this test, so only NaN, infinities and negative values fall through to the
        // next candidate.
        if (std::isfinite(v) && v >= 0)
            return v;
    }
    return 0;
}

}  // namespace

PlayerTimeline::PlayerTimeline(PlayerState& state, PlaybackBackends& backends,
                               ListeningStatsSessionTracker& listeningStats, std::function<void(double, double)> announce)
    : state_(state), backends_(backends), listeningStats_(listeningStats), announce_(std::move(announce)) {}

double PlayerTimeline::duration() const { return state_.duration(); }

void PlayerTimeline::setDuration(double seconds) { state_.assignDuration(seconds); }

void PlayerTimeline::takeStartOfTrack() {
    const auto track = state_.currentTrack();
    double length = track ? std::max(track->duration(), 0.0) : 0;
    // std::max returns its first argument when that is NaN and lets infinity through, so both are
    // caught here.
    if (!std::isfinite(length))
        length = 0;
    state_.assignDuration(length);
    currentTime_ = track ? PlaybackBackendChoice::resumePosition(*track) : 0;
    announce_(currentTime_, length);
}

PlayerTimeline::SeekTarget PlayerTimeline::seekTarget(double t) const {
    const auto track = state_.currentTrack();
    if (!std::isfinite(t) || t < 0)
        t = 0;
    double dur = duration() > 0 ? duration() : (track ? track->duration() : 0);
    if (!std::isfinite(dur) || dur < 0)
        dur = 0;
    // With a length of 200, a seek to 250 lands at 200. With an unknown length (0) there is no
    // upper limit and 250 stays 250.
    return {(dur > 0 && t > dur) ? dur : t, dur};
}

void PlayerTimeline::moveTo(const SeekTarget& to) {
    currentTime_ = to.position;
    announce_(to.position, to.duration);
}

void PlayerTimeline::holdSeek(double position) {
    // Without a current track nothing is held. A later seek replaces the earlier one, so just the
    // last position counts.
    if (const auto id = idOf(state_.currentTrack()))
        pendingSeek_ = PendingSeek{*id, position};
}

void PlayerTimeline::backendStartedPlaying() {
    // A seek held while the loaded item was still preparing went to its backend too.
    if (pendingSeek_ && backends_.loadedTrackID() == std::optional<QUuid>(pendingSeek_->trackID))
        pendingSeek_.reset();
}

void PlayerTimeline::applyStartPosition(const std::shared_ptr<Track>& track) {
    if (!track)
        return;
    double p = 0;
    bool forced = false;
    // A seek held for another track is left in place and this load uses its own resume position.
    if (pendingSeek_ && std::optional<QUuid>(pendingSeek_->trackID) == idOf(track)) {
        p = pendingSeek_->position;
        pendingSeek_.reset();
        forced = true;
    } else {
        p = PlaybackBackendChoice::resumePosition(*track);
    }
    double dur = 0;
    if (duration() > 0)
        dur = duration();
    else if (track->duration() > 0 && std::isfinite(track->duration()))
        dur = track->duration();
    if (!std::isfinite(p) || p < 0)
        p = 0;
    if (dur > 0 && p > dur)
        p = dur;
    currentTime_ = p;
    // A held seek to 0 must still reach the backend, hence the flag; a resume position of 0 needs
    // no seek.
    if (p > 0 || forced)
        backends_.activeService().seek(p);
    announce_(p, dur);
}

bool PlayerTimeline::backendTimeDidUpdate(double time, double reportedDuration) {
    const double t = (std::isfinite(time) && time >= 0) ? time : 0;
    const double dur = resolvedDuration(reportedDuration);
    // The old values are saved before they are overwritten, for the comparison at the end.
    const double previousTime = currentTime_;
    const double previousDuration = duration();
    currentTime_ = t;
    state_.assignDuration(dur);
    listeningStats_.tick(state_.playbackState().isPlaying());
    announce_(t, dur);
    // From 12.9 to 13.1 gives true; from 12.1 to 12.8 gives false unless the duration changed.
    return std::trunc(t) != std::trunc(previousTime) || dur != previousDuration;
}

double PlayerTimeline::resolvedDuration(double candidate) const {
    const auto track = state_.currentTrack();
    const double stored = track ? track->duration() : 0;
    // The state's duration counts only while the loaded item is the current track; otherwise it
    // could describe another item. For example, a reported NaN with a stored 200 gives 200.
    const double known = (track && backends_.loadedTrackID() == idOf(track)) ? duration() : 0;
    return firstValidNonNegativeDouble({candidate, stored, known});
}

}  // namespace corvanel
