#pragma once

#include "model/PlayMode.h"

#include <QString>
#include <array>
#include <optional>

namespace corvanel {

class PlaybackState;

// ---- Progress bar and playback speed ----

// "mm:ss" of whole seconds (minutes uncapped); "00:00" for negative or
// non-finite times.
QString formatPlaybackTime(double seconds);
// The speeds of the menu, slowest first.
inline constexpr std::array<float, 11> kPlaybackSpeeds{0.5f, 0.75f, 0.9f, 1.0f, 1.25f, 1.5f,
                                                       2.0f, 2.25f, 2.5f, 2.75f, 3.0f};
// "%g" of the rate in the C locale ("1", "1.25", "0.9"); a non-finite rate reads "1".
QString formatRate(double rate);
// The menu face: "%g×".
QString rateFaceText(double rate);
// The speed control is there for a current, non-live track unless the player
// page is locked to normal speed outside companion mode.
bool showsSpeedControl(bool hasTrack, bool isLiveStream, bool isHLSStream, bool companionMode, bool rateLocked);
// Duration as the bar uses it: non-finite or negative counts as 0.
double sanitizedDuration(double duration);
// The slider's upper bound: the duration, or 0.1 when it is 0.1 or less.
double sliderUpperBound(double displayDuration);
// The slider's value: the current time while the duration is above 0, else 0.
double sliderValue(double displayCurrentTime, double displayDuration);
// Whether the menu item of `speed` is the current rate (less than 0.01 apart).
bool isCurrentSpeed(double speed, double rate);

// ---- Play mode button ----

// The cycle order: sequential, repeatAll, repeatOne, shuffle, single.
inline constexpr std::array<PlayMode, 5> kPlayModeCycle{PlayMode::sequential, PlayMode::repeatAll, PlayMode::repeatOne,
                                                        PlayMode::shuffle, PlayMode::single};
PlayMode nextPlayMode(PlayMode mode);
QString playModeSymbol(PlayMode mode);
double playModeIconSize(PlayMode mode);

// ---- Volume meter ----

struct VolumeMeter {
    int scaleCount = 20;

    // Bars count from the top (0); each stands for 5 % from the bottom.
    bool isScaleActive(double volume, int index) const;
    // The stagger of bar `index`: bottom first while rising, top first otherwise.
    double animationDelay(double volume, double previousVolume, int index) const;
    // The volume a click on bar `index` sets: (count - index) / count.
    float volumeFromScale(int index) const;
};

// One wheel or touchpad movement over the meter. `dy` is in the meter's
// steps: negative raises (away from the user). Steps of |dy| x 0.02, at most
// 0.05; lowering below 0.05 gives silence, raising never snaps back to it.
double volumeAfterScroll(double volume, double dy);
// dy of a Qt wheel event: a notch (angleDelta 120) is one step; touchpads give
// pixelDelta / 10. Away from the user is negative.
double scrollStepsFromWheel(int angleDeltaY, int pixelDeltaY, bool hasPixelDelta);
// A volume to show: non-finite counts as 0, limited to 0...1.
double sanitizedVolume(double volume);

// ---- Status line ----

enum class AudioQualityKind { none, lossless, mono, stereo };
// The quality from the file's extension alone: lossless, or none when the
// channel count must be read (or when there is no file).
std::optional<AudioQualityKind> qualityFromExtension(const std::optional<QString>& filePath);
AudioQualityKind qualityFromChannelCount(int channels);
QString audioQualityKey(AudioQualityKind kind);
QString playbackStatusKey(const PlaybackState& state);

// ---- Track info ----

// "KAVIO PLAYER" without a track; else "artist - title" (an empty artist
// counts as none), "Unknown Track" for a missing title; one line of plain text.
QString trackDisplayTitle(bool hasTrack, const std::optional<QString>& title, const std::optional<QString>& artist);

}  // namespace corvanel
