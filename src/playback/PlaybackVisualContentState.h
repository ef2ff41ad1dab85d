#pragma once

#include "model/RawValueEnum.h"

#include <QMetaType>

namespace corvanel {

// What is known of the current item's picture.
enum class PlaybackVisualContentState { unknown, audioOnly, visual };

template <>
struct RawValues<PlaybackVisualContentState> {
    static constexpr std::array<const char*, 3> names{"unknown", "audioOnly", "visual"};
};

}  // namespace corvanel

Q_DECLARE_METATYPE(corvanel::PlaybackVisualContentState)
