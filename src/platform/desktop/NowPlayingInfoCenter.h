#pragma once

#include <QString>
#include <optional>

namespace corvanel {

// The entry the desktop shows for what the application plays. Absent fields
// were not written.
struct NowPlayingInfo {
    std::optional<QString> title;
    std::optional<QString> artist;
    std::optional<QString> albumTitle;
    std::optional<double> elapsedPlaybackTime;  // seconds
    std::optional<double> playbackDuration;     // seconds
    std::optional<double> playbackRate;         // 0 while paused
    std::optional<quint64> persistentID;
    std::optional<QString> artworkFile;  // path of a picture file
    bool operator==(const NowPlayingInfo&) const = default;
};

enum class NowPlayingPlaybackState { stopped, playing, paused };

// Publishes the Now Playing entry. Main thread.
class NowPlayingInfoCenter {
public:
    virtual ~NowPlayingInfoCenter() = default;
    // The entry as it stands now: while playing, its elapsed time has moved
    // on at its rate since it was written, so that an entry read, changed and
    // written back keeps its place.
    virtual std::optional<NowPlayingInfo> nowPlayingInfo() const = 0;
    // Absent removes the entry. A written elapsed time holds from now on.
    virtual void setNowPlayingInfo(const std::optional<NowPlayingInfo>& info) = 0;
    virtual NowPlayingPlaybackState playbackState() const = 0;
    virtual void setPlaybackState(NowPlayingPlaybackState state) = 0;
};

}  // namespace corvanel
