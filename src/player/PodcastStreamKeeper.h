#pragma once

#include "podcasts/PodcastStreamingBackend.h"

#include <QString>
#include <QUrl>
#include <QUuid>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace corvanel {

class PlaybackBackends;
class PlayerState;

// Keeps a podcast stream that finished downloading while it played as the
// episode's download. The player's episode is published again, now naming
// the file, only while the player still streams it from the same load; a
// file nobody keeps is removed. Main thread.
class PodcastStreamKeeper {
public:
    // Keeps the file as the episode's download; none when it kept nothing.
    using Store = std::function<QCoro::Task<std::optional<QUrl>>(QUuid trackID, QUrl originalURL, QUrl temporaryURL,
                                                                 QString contentType)>;

    PodcastStreamKeeper(PlayerState& state, const PlaybackBackends& backends, Store store);

    QCoro::Task<> keep(PodcastStreamCacheFile file);

private:
    PlayerState& state_;
    const PlaybackBackends& backends_;
    Store store_;
};

}  // namespace corvanel
