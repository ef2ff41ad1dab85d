#include "player/PodcastStreamKeeper.h"

#include "model/Track.h"
#include "player/PlaybackBackends.h"
#include "player/PlayerState.h"
#include "player/PlayerState.h"
#include "player/PlayerTrackFacts.h"

#include <QFile>
#include <QPointer>

namespace corvanel {

using player_facts::idOf;

PodcastStreamKeeper::PodcastStreamKeeper(PlayerState& state, const PlaybackBackends& backends, Store store)
    : state_(state), backends_(backends), store_(std::move(store)) {}

QCoro::Task<> PodcastStreamKeeper::keep(PodcastStreamCacheFile file) {
    const QString path = file.temporaryURL.toLocalFile();
    const auto discard = [path] { QFile::remove(path); };
    // This keeper may be gone after the wait; the player's state (gone with its backends) is checked.
    PlayerState* state = &state_;
    const PlaybackBackends* backends = &backends_;
    if (backends->active() != PlaybackBackend::podcastStreaming)
        co_return discard();
    const auto track = state->currentTrack();
    if (!track || !idOf(track))
        co_return discard();
    const auto url = track->fileURL();
    if (!url || *url != file.originalURL)
        co_return discard();
    const QUuid trackID = *idOf(track);
    const std::uint64_t generation = backends->generation();
    QPointer<PlayerState> self(state);
    QCoro::Task<std::optional<QUrl>> storing = store_(trackID, file.originalURL, file.temporaryURL, file.contentType);
    const std::optional<QUrl> stored = co_await storing;
    if (!stored) {
        discard();  // gone already when it was moved
        co_return;
    }
    // The row now names the file; the player republishes it only while it
    // still plays that episode from the same load.
    if (!self || state->currentTrack() != track || backends->generation() != generation)
        co_return;
    state->republishCurrentTrack();
    state->updateVisualContentState();
    state->publishPlaybackViewState();
}

}  // namespace corvanel
