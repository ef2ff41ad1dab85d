#pragma once

#include <memory>
#include <optional>

namespace corvanel {

class Track;

// The system's Now Playing entry as the player feeds it (MPRIS on the
// desktop). Main thread.
class NowPlayingCenter {
public:
    virtual ~NowPlayingCenter() = default;
    // Builds and publishes the whole entry of a track.
    virtual void updateNowPlaying(const std::shared_ptr<Track>& track, double elapsed, double duration,
                                  double rate) = 0;
    // In the existing entry: the rate (the given one when playing, 0 otherwise)
    // and, when given, the elapsed time (0 when negative or not finite).
    virtual void updatePlaybackState(bool isPlaying, std::optional<double> elapsed, double rate) = 0;
    // Writes the elapsed time and the duration into the existing entry.
    virtual void updateElapsedTime(double elapsed, double duration) = 0;
    // Removes the entry.
    virtual void clearNowPlaying() = 0;
};

// Publishes nothing; what the player uses until a real one is given.
class NullNowPlayingCenter final : public NowPlayingCenter {
public:
    void updateNowPlaying(const std::shared_ptr<Track>&, double, double, double) override {}
    void updatePlaybackState(bool, std::optional<double>, double) override {}
    void updateElapsedTime(double, double) override {}
    void clearNowPlaying() override {}
};

}  // namespace corvanel
