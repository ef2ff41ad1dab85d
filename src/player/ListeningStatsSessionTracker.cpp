/*
 * Measures how long an item really plays and passes the time to ListeningStatsService in batches.
 * prepare chooses the item, tick adds the time between calls while playing, and flush records the
 * batch under the current snapshot. Every change of item or mode must therefore flush before the
 * snapshot is replaced, or the time would go to the wrong row.
 */
#include "player/ListeningStatsSessionTracker.h"

#include "model/SettingsManager.h"
#include "model/Track.h"
#include "platform/dispatch/Clock.h"
#include "player/ListeningStatsService.h"

#include <cmath>

namespace corvanel {

ListeningStatsSessionTracker::ListeningStatsSessionTracker(ListeningStatsService& service, Clock& clock,
                                                           double flushInterval, std::function<bool()> enabled)
    : service_(service), clock_(clock), flushInterval_(flushInterval), enabled_(std::move(enabled)) {
    // The setting is read again at each flush, so switching it takes effect without a new tracker.
    if (!enabled_)
        enabled_ = [] { return SettingsManager::shared().listeningStatsEnabled(); };
}

// Follows the same order of identities as recordListening, with the activity kind in front so that
// a change of kind starts a new session.
QString ListeningStatsSessionTracker::identity(const ListeningStatsTrackSnapshot& snapshot) {
    QString base;
    if (snapshot.trackID)
        base = snapshot.trackID->toString(QUuid::WithoutBraces).toUpper();
    else if (snapshot.libraryPersistentID)
        base = *snapshot.libraryPersistentID;
    else
        base = rawValue(snapshot.sourceKind) + QLatin1Char('-') + snapshot.title + QLatin1Char('-') +
               snapshot.artist.value_or(QString()) + QLatin1Char('-') + snapshot.album.value_or(QString());
    return rawValue(snapshot.activityKind) + QLatin1Char('-') + base;
}

void ListeningStatsSessionTracker::prepare(const std::shared_ptr<Track>& track, bool countPlayStart,
                                           bool companionMode) {
    if (!track)
        return;
    auto snapshot = ListeningStatsTrackSnapshot::make(
        *track, companionMode ? std::optional(ListeningStatsActivityKind::learning) : std::nullopt);
    const QString id = identity(snapshot);
    if (identity_ && *identity_ == id) {
        // Only ever raised here, so a repeated prepare without a play start does not cancel one
        // still pending.
        if (countPlayStart)
            countPlayStartPending_ = true;
    } else {
        flush();
        snapshot_ = std::move(snapshot);
        identity_ = id;
        accumulatedSeconds_ = 0;
        countPlayStartPending_ = countPlayStart;
    }
    // Measuring restarts from now for the same item too, so time since the last tick is not
    // counted.
    lastTick_ = clock_.monotonicSeconds();
}

void ListeningStatsSessionTracker::playbackDidStart(const std::shared_ptr<Track>& track, bool companionMode) {
    if (!track)
        return;
    // Once a snapshot exists, the track passed in is not compared with it; changing items takes a
    // prepare.
    if (!snapshot_)
        prepare(track, false, companionMode);
    else
        lastTick_ = clock_.monotonicSeconds();
}

void ListeningStatsSessionTracker::tick(bool isPlaying, std::optional<double> at) {
    const double t = at.value_or(clock_.monotonicSeconds());
    if (!isPlaying || !snapshot_) {
        // Forgetting the last tick keeps a pause out of the total: the first playing tick
        // afterwards only sets a new starting point.
        lastTick_.reset();
        return;
    }
    if (!lastTick_) {
        lastTick_ = t;
        return;
    }
    const double elapsed = t - *lastTick_;
    lastTick_ = t;
    // Ticks at 10.0 and 10.5 add 0.5 seconds. A gap of kMaxTickGap or more is dropped whole, and
    // measuring continues from the newer tick.
    if (std::isfinite(elapsed) && elapsed > 0 && elapsed < kMaxTickGap) {
        accumulatedSeconds_ += elapsed;
        if (accumulatedSeconds_ >= flushInterval_)
            flush();
    }
}

void ListeningStatsSessionTracker::flush() {
    // Written as a negated comparison so that NaN returns here too. A pending play start waits
    // until there is time to record with it.
    if (!snapshot_ || !(accumulatedSeconds_ > 0))
        return;
    if (enabled_() && std::isfinite(accumulatedSeconds_))
        service_.recordListening(*snapshot_, accumulatedSeconds_, countPlayStartPending_, clock_.now());
    // Cleared even when recording is disabled, so time played while it was off is not stored
    // later.
    accumulatedSeconds_ = 0;
    countPlayStartPending_ = false;
}

void ListeningStatsSessionTracker::companionModeDidChange(const std::shared_ptr<Track>& track, bool isPlaying,
                                                          bool companionMode) {
    if (!track || !snapshot_)
        return;
    // The last stretch belongs to the old mode, so it is counted and flushed before the snapshot
    // goes.
    tick(isPlaying);
    flush();
    snapshot_.reset();
    identity_.reset();
    accumulatedSeconds_ = 0;
    countPlayStartPending_ = false;
    // Playback is merely continuing, so no second play start is counted.
    if (isPlaying)
        prepare(track, false, companionMode);
}

// If tick has already flushed, the second flush finds zero seconds and returns.
void ListeningStatsSessionTracker::finish(bool isPlaying) {
    tick(isPlaying);
    flush();
    lastTick_.reset();
    snapshot_.reset();
    identity_.reset();
    accumulatedSeconds_ = 0;
    countPlayStartPending_ = false;
}

}  // namespace corvanel
