/*
 * Holds the arithmetic and the choices of the transport bar, free of widgets and stored state, so
 * each result depends on the arguments alone. Times are checked for NaN and infinity before they
 * are compared or converted, because a stream may report either.
 */
#include "ui/stage/VideoTransportLogic.h"

#include "platform/media/OutputDeviceMonitor.h"
#include "playback/PlaybackState.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace corvanel::VideoTransportLogic {

namespace {
// Upper limit for conversions to whole numbers; a double holds this value exactly.
constexpr double kIntMax = static_cast<double>(std::numeric_limits<int>::max());
}

// The fraction is cut off, not rounded: 125.9 becomes 125, then 2 minutes and 5 seconds, shown as
// 2:05.
QString formatPlaybackTime(double seconds) {
    if (!std::isfinite(seconds) || seconds < 0.0)
        return QStringLiteral("0:00");
    // Clamped before the conversion: a nonsense duration must not overflow.
    const qint64 whole = static_cast<qint64>(std::min(seconds, kIntMax));
    const qint64 minutes = whole / 60;
    const qint64 secs = whole - 60 * minutes;
    return QString::number(minutes) + QLatin1Char(':') + QString::number(secs).rightJustified(2, QLatin1Char('0'));
}

bool canSeek(double duration, bool isLiveStream) {
    return !isLiveStream && std::isfinite(duration) && duration > 0.0;
}

// With a duration of 100, a skip of -10 from 5 gives 0 and a skip of 10 from 95 gives 100.
std::optional<double> skipTarget(double position, double duration, double delta, bool isLiveStream) {
    if (isLiveStream || !std::isfinite(position) || !std::isfinite(duration) || !std::isfinite(delta) ||
        duration <= 0.0)
        return std::nullopt;
    return std::min(duration, std::max(0.0, position + delta));
}

double clampedScrubTime(double value, double duration) {
    if (!std::isfinite(value) || !std::isfinite(duration))
        return 0.0;
    // The lower limit is applied last, so a negative duration still gives 0.
    return std::max(0.0, std::min(value, duration));
}

double sliderMaximum(double duration) {
    // NaN fails the comparison and so counts as below 0.1.
    return std::isfinite(duration) && duration > 0.1 ? duration : 0.1;
}

// 12.3456 s becomes 12346 units. 3,000,000 s would be 3,000,000,000 units and is cut to INT_MAX
// before rounding.
int toSliderUnits(double seconds) {
    if (!std::isfinite(seconds) || seconds <= 0.0)
        return 0;
    return static_cast<int>(std::llround(std::min(seconds * 1000.0, kIntMax)));
}

double fromSliderUnits(int units) { return units / 1000.0; }

// One test on the difference covers both inputs: an infinite duration or a NaN gives 0, and so
// does a position past the end.
double remainingTime(double duration, double position) {
    const double left = duration - position;
    return std::isfinite(left) && left > 0.0 ? left : 0.0;
}

QString playPauseLabelKey(const PlaybackState& state) {
    switch (state.kind()) {
    case PlaybackState::Case::playing:
        // The button names what it does, not the state.
        return QStringLiteral("ios.player.a11y.pause");
    case PlaybackState::Case::loading:
        return QStringLiteral("common.loading");
    default:
        return QStringLiteral("common.play");
    }
}

QString playPauseSymbol(const PlaybackState& state) {
    return state.isPlaying() ? QStringLiteral("pause.fill") : QStringLiteral("play.fill");
}

bool playPauseEnabled(const PlaybackState& state) { return state.kind() != PlaybackState::Case::loading; }

// An empty choice falls back to the default device. If both names are empty, or the current name
// is not in the list, no entry is checked. A device without a description is shown by its name.
QList<RouteEntry> routeEntries(const QList<OutputDevice>& devices, const QString& chosen,
                               const QString& defaultDeviceName) {
    const QString current = chosen.isEmpty() ? defaultDeviceName : chosen;
    QList<RouteEntry> entries;
    entries.reserve(devices.size());
    for (const OutputDevice& device : devices) {
        RouteEntry entry;
        entry.name = device.name;
        entry.description = device.description.isEmpty() ? device.name : device.description;
        entry.checked = !current.isEmpty() && device.name == current;
        entries.append(entry);
    }
    return entries;
}

}  // namespace corvanel::VideoTransportLogic
