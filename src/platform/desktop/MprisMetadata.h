#pragma once

#include "platform/desktop/NowPlayingInfoCenter.h"

#include <QString>
#include <QVariantMap>
#include <optional>

namespace corvanel {

// The MPRIS Metadata of a Now Playing entry: its track id, the xesam title,
// artist and album, the length and the artwork's file address.
class MprisMetadata {
public:
    static constexpr const char* kNoTrack = "/org/mpris/MediaPlayer2/TrackList/NoTrack";

    // A path made of the entry's persistent id; kNoTrack without one.
    static QString trackID(const std::optional<NowPlayingInfo>& info);
    static QVariantMap build(const std::optional<NowPlayingInfo>& info);
    // Seconds as the bus's microseconds; non-finite is zero.
    static qlonglong microseconds(double seconds);
};

}  // namespace corvanel
