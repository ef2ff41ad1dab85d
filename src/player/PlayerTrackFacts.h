#pragma once

#include "model/Track.h"

#include <QString>
#include <QUuid>
#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

// Small facts about tracks and rates that the player's parts share.
namespace corvanel::player_facts {

inline std::optional<QUuid> idOf(const Track* track) {
    if (!track || track->id().isNull())
        return std::nullopt;
    return track->id();
}
inline std::optional<QUuid> idOf(const std::shared_ptr<Track>& track) { return idOf(track.get()); }

inline QString titleOr(const std::shared_ptr<Track>& track, const QString& fallback) {
    if (!track || track->title().isNull())
        return fallback;
    return track->title();
}

// Still in the library: not deleted and held by a store.
inline bool isPlayable(const std::shared_ptr<Track>& track) {
    return track && !track->isDeleted() && track->managedObjectContext();
}

// Playback rates the player accepts: 0.5x to 3x; NaN reads as the slowest.
inline float clampRate(float rate) {
    if (std::isnan(rate) || rate < 0.5f)
        return 0.5f;
    return std::min(rate, 3.0f);
}

// The stored volume as the backends take it: 0...1; a non-finite one reads as 0.7.
inline float userVolume(double stored) { return std::isfinite(stored) ? float(std::clamp(stored, 0.0, 1.0)) : 0.7f; }

}  // namespace corvanel::player_facts
