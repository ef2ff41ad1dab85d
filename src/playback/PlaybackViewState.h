#pragma once

#include "model/PlayMode.h"
#include "playback/PlaybackState.h"

#include <QMetaType>
#include <QUuid>
#include <optional>

namespace corvanel {

// The summary of playback that views observe; the player publishes a new
// value whenever one of these facts changes.
struct PlaybackViewState {
    std::optional<QUuid> trackID;
    PlaybackState status;
    bool isPlaying = false;  // status is playing
    double duration = 0;  // seconds
    bool hasPrevious = false;
    bool hasNext = false;
    int currentIndex = -1;
    int queueCount = 0;
    PlayMode playMode = PlayMode::sequential;  // the play mode in force
    bool isCompanionMode = false;
    bool usesVideoBackend = false;

    // Nothing playing, index -1, empty queue, sequential: what the player
    // starts with.
    static const PlaybackViewState& initial();

    // Every field equal; the duration compared exactly.
    bool operator==(const PlaybackViewState&) const = default;
};

}  // namespace corvanel

Q_DECLARE_METATYPE(corvanel::PlaybackViewState)
