/*
 * Decides what of the session is worth writing and hands it to the settings, the track's own model
 * context, the playlist catalog or the startup snapshot. For positions, callers first ask whether
 * a new five-second bucket was entered, and savePosition() then applies its own threshold before
 * it touches the track. The two bucket counters are independent, so a snapshot write does not use
 * up a position write. Apart from storage, two flags carry a play request across the restore:
 * deferPlay() sets the waiting play and setRestoreInProgress() hands it out once.
 */
#include "player/PlayerSessionPersistence.h"

#include "library/LibraryManager.h"
#include "library/PlaylistCatalog.h"
#include "model/MediaFormats.h"
#include "model/ModelContext.h"
#include "model/SettingsManager.h"
#include "model/Track.h"
#include "platform/dispatch/Clock.h"
#include "platform/notify/Console.h"
#include "platform/text/UuidText.h"
#include "playback/PlaybackDiagnostics.h"
#include "playback/StartupPlaybackSnapshot.h"
#include "player/PlayerTrackFacts.h"

#include <cmath>

namespace corvanel {

using player_facts::idOf;
using player_facts::titleOr;

PlayerSessionPersistence::PlayerSessionPersistence(SettingsManager& settings, std::function<LibraryManager&()> library,
                                                   std::function<UserDefaults&()> defaults, Clock& clock)
    : settings_(settings), library_(std::move(library)), defaults_(std::move(defaults)), clock_(clock) {}

QDateTime PlayerSessionPersistence::now() const { return clock_.now(); }

// The two halves are independent: a missing track leaves the stored track ID as it was, while a
// missing list still clears the stored list.
void PlayerSessionPersistence::saveLastPlayed(const std::shared_ptr<Track>& track,
                                              const std::optional<PlaylistIdentifier>& identifier) {
    if (const auto id = idOf(track)) {
        settings_.setLastPlayedTrackID(*id);
        Console::print(QStringLiteral("💾 [TASK-71] Saved lastPlayedTrackID: %1, track: %2")
                           .arg(uuidText(*id), titleOr(track, QStringLiteral("Unknown"))));
    }
    if (identifier) {
        settings_.setLastPlayedPlaylistID(identifier->storageString());
        Console::print(QStringLiteral("💾 [TASK-71] Saved lastPlayedPlaylistID: ") + identifier->storageString());
    } else {
        settings_.setLastPlayedPlaylistID(std::nullopt);
        Console::print(QStringLiteral("💾 [TASK-71] Cleared lastPlayedPlaylistID"));
    }
}

// Unlike saveLastPlayed(), a null track changes nothing, not even the stored list.
void PlayerSessionPersistence::persistLastPlayed(const std::shared_ptr<Track>& track,
                                                 const std::optional<PlaylistIdentifier>& identifier) {
    if (!track)
        return;
    if (const auto id = idOf(track)) {
        settings_.setLastPlayedTrackID(*id);
        Console::print(QStringLiteral("💾 [TASK-71] Saved lastPlayedTrackID: %1, track: %2")
                           .arg(uuidText(*id), titleOr(track, QStringLiteral("Unknown"))));
    }
    settings_.setLastPlayedPlaylistID(identifier ? std::optional(identifier->storageString()) : std::nullopt);
    if (!identifier) {
        Console::print(QStringLiteral("💾 [TASK-71] Cleared lastPlayedPlaylistID for started track"));
        return;
    }
    // Only custom playlists keep a last track of their own, and only a track with an ID can be
    // remembered there.
    if (identifier->kind() == PlaylistIdentifier::Kind::custom && idOf(track))
        library_().playlistCatalog().updatePlaylistLastPlayedTrack(identifier->uuid(), idOf(track));
    Console::print(QStringLiteral("💾 [TASK-71] Saved lastPlayedPlaylistID: ") + identifier->storageString());
}

// The track must not be null. Without a model context the new count and date stay in memory, and a
// failed save is logged while the changed values remain on the track.
void PlayerSessionPersistence::recordPlayStart(const std::shared_ptr<Track>& track) {
    track->setPlayCount(track->playCount() + 1);
    track->setLastPlayedDate(clock_.now());
    if (auto* context = track->managedObjectContext()) {
        const SaveResult saved = context->save();
        if (!saved)
            Console::print(QStringLiteral("⚠️ Failed to save play count: ") + saved.error->localizedDescription());
    }
}

// With a duration of 200, position 192 is at 96 percent and gives 0, or none if 0 is already
// stored. With 100 stored, position 104 gives none because it moved only 4 seconds, but 104 when
// forced. Even a forced call gives none for an unchanged position.
std::optional<double> PlayerSessionPersistence::positionToStore(double position, double duration, double stored,
                                                                bool force) {
    if (!std::isfinite(position) || position < 0)
        return std::nullopt;
    // An unknown or endless duration skips the near-end rule, so such items keep their plain
    // position.
    if (std::isfinite(duration) && duration > 0 && position / duration >= 0.95)
        return stored != 0 ? std::optional<double>(0) : std::nullopt;
    const double threshold = force ? 0 : 5;
    if (std::abs(stored - position) <= threshold)
        return std::nullopt;
    return position;
}

// Does nothing for a track that is null, deleted or without a context, as there is nowhere to save
// it. The track's own duration steps in when the player does not know one yet, that is when it
// reports 0 or less.
void PlayerSessionPersistence::savePosition(const std::shared_ptr<Track>& track, double position,
                                            double knownDuration, bool force) {
    if (!track || !track->managedObjectContext() || track->isDeleted())
        return;
    const double duration = knownDuration > 0 ? knownDuration : track->duration();
    const auto value = positionToStore(position, duration, track->lastPlaybackPosition(), force);
    if (!value)
        return;
    track->setLastPlaybackPosition(*value);
    const SaveResult saved = track->managedObjectContext()->save();
    if (!saved)
        Console::print(QStringLiteral("⚠️ Failed to save lastPlaybackPosition: ") + saved.error->localizedDescription());
}

// Position 12.3 falls in bucket 2 and so does 14.9, while 15 opens bucket 3. The test is for a
// different bucket, not a later one, so seeking back also counts as a change.
bool PlayerSessionPersistence::take(int& bucket, double position) {
    const int current = int(std::trunc(position / 5.0));
    if (current == bucket)
        return false;
    bucket = current;
    return true;
}

// No position from 0 up maps to -1, so the next report always differs and is taken.
void PlayerSessionPersistence::resetBuckets() {
    snapshotBucket_ = -1;
    positionBucket_ = -1;
}

void PlayerSessionPersistence::persistStartupSnapshot(const Track& track, const SnapshotContext& context,
                                                      double position, double duration,
                                                      const std::optional<QDateTime>& stoppedAt) {
    StartupPlaybackSnapshot::Source source;
    if (!track.id().isNull())
        source.trackID = track.id();
    // This follows the backend that really played the track, whereas the source's backend below is
    // judged from the URL alone; the two can differ.
    source.playedByStreamingBackend = context.backend != PlaybackBackend::audio;
    source.isMusicLibraryTrack = track.isMusicLibraryTrack();
    const auto url = track.fileURL();
    source.backend = (url && !url->isLocalFile() && isRemoteStreamURL(*url)) ? StartupPlaybackBackend::remote
                                                                             : StartupPlaybackBackend::audio;
    if (context.playlist)
        source.playlistID = context.playlist->storageString();
    // The track's stored string wins, and the resolved URL fills in only when that string is null.
    if (!track.fileURLString().isNull())
        source.fileURLString = track.fileURLString();
    else if (url)
        source.fileURLString = url->toString();
    if (!track.bookmarkData().isNull())
        source.bookmarkData = track.bookmarkData();
    source.playMode = context.playMode;
    StartupPlaybackSnapshot::persist(defaults_(), source, stoppedAt, position, duration, clock_.now());
}

void PlayerSessionPersistence::forgetDeletedTrack(const QUuid& trackID) {
    StartupPlaybackSnapshot::removeIfReferencing(trackID, defaults_());
}

// The waiting play is cleared as it is reported, so ending the restore twice yields true only the
// first time. Beginning a restore leaves a waiting play in place.
bool PlayerSessionPersistence::setRestoreInProgress(bool inProgress) {
    restoreInProgress_ = inProgress;
    if (inProgress || !playWhenRestoreCompletes_)
        return false;
    playWhenRestoreCompletes_ = false;
    return true;
}

// False tells the caller to go on and play now. Several plays asked for during one restore set the
// same flag and so become a single play.
bool PlayerSessionPersistence::deferPlay(bool hasSomethingToPlay) {
    if (!restoreInProgress_ || hasSomethingToPlay)
        return false;
    playWhenRestoreCompletes_ = true;
    PlaybackDiagnostics::shared().recordEvent(QStringLiteral("player.play.deferred"), QStringLiteral("PlayerManager"),
                                              QStringLiteral("playback state restore in progress"));
    Console::print(QStringLiteral("▶️ [PlayerManager] Queued startup play until playback state restore completes"));
    return true;
}

}  // namespace corvanel
