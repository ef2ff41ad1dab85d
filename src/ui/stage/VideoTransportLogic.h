#pragma once

#include <QList>
#include <QString>
#include <optional>

namespace corvanel {

class PlaybackState;
struct OutputDevice;

// What the video transport bar computes: times, clamps, labels. Pure
// functions; seconds as doubles that may be NaN or infinite from a stream.
namespace VideoTransportLogic {

// "m:ss" of whole seconds, minutes unpadded and uncapped (3725 reads 62:05);
// "0:00" for negative or non-finite times.
QString formatPlaybackTime(double seconds);

// Whether a seek can be honoured: a finite duration above 0 and not a live
// stream.
bool canSeek(double duration, bool isLiveStream);

// The target of a skip by `delta` from `position`, limited to 0...duration;
// none when seeking cannot be honoured or a value is not finite.
std::optional<double> skipTarget(double position, double duration, double delta, bool isLiveStream);

// A scrubbed time limited to 0...duration (0 when either is not finite).
double clampedScrubTime(double value, double duration);

// The slider's upper bound in seconds: the duration, or 0.1 when the
// duration is 0.1 or less or not finite.
double sliderMaximum(double duration);
// Seconds as whole milliseconds of the slider, limited to 0...INT_MAX;
// non-finite counts as 0.
int toSliderUnits(double seconds);
double fromSliderUnits(int units);

// The remaining time shown after the minus sign: duration - position, at
// least 0.
double remainingTime(double duration, double position);

// The play/pause button's text key and symbol by the bar's state.
QString playPauseLabelKey(const PlaybackState& state);
QString playPauseSymbol(const PlaybackState& state);
// The button takes no clicks while the player is loading.
bool playPauseEnabled(const PlaybackState& state);

// One entry of the output route menu.
struct RouteEntry {
    QString name;         // the sound server's name, what is chosen
    QString description;  // what the user reads
    bool checked = false;
    bool operator==(const RouteEntry&) const = default;
};
// The menu for `devices`: the chosen device checked, or with no choice (the
// system default) the default device.
QList<RouteEntry> routeEntries(const QList<OutputDevice>& devices, const QString& chosen,
                               const QString& defaultDeviceName);

}  // namespace VideoTransportLogic

}  // namespace corvanel
