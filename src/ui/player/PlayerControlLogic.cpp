/*
 * Holds the rules behind the player controls as functions without side effects: they turn raw
 * times, rates, volumes, modes and tracks into texts, symbol names, text keys and limits for the
 * widgets. Non-finite numbers are caught in many of them, so that a broken value from a stream
 * does not reach the screen. The volume functions share one scale of 0 to 1, and sanitizedVolume
 * brings input into it first.
 */
#include "ui/player/PlayerControlLogic.h"

#include "model/MediaFormats.h"
#include "model/TextSanitizers.h"
#include "playback/PlaybackState.h"

#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <cstdio>

namespace corvanel {

// Fractions are cut off, not rounded: 3661.9 becomes 3661, which gives 61 minutes and 1 second,
// "61:01". The range checks come before the cast, as casting NaN or a too large double to an
// integer is undefined.
QString formatPlaybackTime(double seconds) {
    if (!std::isfinite(seconds) || seconds < 0.0)
        return QStringLiteral("00:00");
    // Beyond any real duration the minutes would overflow an integer.
    const long long t = seconds >= 9.0e15 ? 9000000000000000LL : static_cast<long long>(seconds);
    const long long minutes = t / 60;
    const long long secs = t - 60 * minutes;
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%02lld:%02lld", minutes, secs);
    return QString::fromLatin1(buffer);
}

QString formatRate(double rate) {
    if (!std::isfinite(rate))
        rate = 1.0;
    // snprintf's "%g" follows LC_NUMERIC; Qt's 'g' is locale-free.
    return QString::number(rate, 'g', 6);
}

QString rateFaceText(double rate) { return formatRate(rate) + QChar(0x00D7); }

bool showsSpeedControl(bool hasTrack, bool isLiveStream, bool isHLSStream, bool companionMode, bool rateLocked) {
    if (!hasTrack)
        return false;
    if (isLiveStream || isHLSStream)
        return false;
    // Companion mode overrides the lock, but not the live and HLS checks above.
    return companionMode || !rateLocked;
}

double sanitizedDuration(double duration) { return std::isfinite(duration) && duration > 0.0 ? duration : 0.0; }

// Keeps the slider's range from being empty. NaN fails the comparison and is returned as it is, so
// the duration should have gone through sanitizedDuration.
double sliderUpperBound(double displayDuration) { return displayDuration <= 0.1 ? 0.1 : displayDuration; }

double sliderValue(double displayCurrentTime, double displayDuration) {
    // Written as a negated "greater than" so that a NaN duration also ends here.
    if (!(displayDuration > 0.0) || !std::isfinite(displayCurrentTime))
        return 0.0;
    return displayCurrentTime;
}

// An exact comparison would miss speeds such as 0.9f, which differs from the double 0.9. The
// menu's speeds lie at least 0.1 apart, so at most one of them matches.
bool isCurrentSpeed(double speed, double rate) { return std::abs(speed - rate) < 0.01; }

PlayMode nextPlayMode(PlayMode mode) {
    const auto found = std::find(kPlayModeCycle.begin(), kPlayModeCycle.end(), mode);
    if (found == kPlayModeCycle.end())
        return kPlayModeCycle.front();
    const auto next = std::next(found);
    return next == kPlayModeCycle.end() ? kPlayModeCycle.front() : *next;
}

QString playModeSymbol(PlayMode mode) {
    switch (mode) {
    case PlayMode::sequential: return QStringLiteral("arrow.forward.to.line");
    case PlayMode::repeatAll: return QStringLiteral("repeat");
    case PlayMode::repeatOne: return QStringLiteral("repeat.1");
    case PlayMode::shuffle: return QStringLiteral("shuffle");
    case PlayMode::single: return QStringLiteral("1.square");
    }
    // Reached only by a value outside the enumerators; the switch has no default, which lets
    // compilers warn when a new mode lacks a case.
    return QStringLiteral("arrow.forward.to.line");
}

double playModeIconSize(PlayMode mode) { return mode == PlayMode::single ? 12.5 : 11.0; }

bool VolumeMeter::isScaleActive(double volume, int index) const {
    volume = sanitizedVolume(volume);
    if (volume == 0.0)
        return false;
    // The 5 is the percentage per bar and fits a scaleCount of 20. Volume 0.5 gives n = 10 and
    // lights indexes 10 to 19; 0.02 rounds to n = 0 and lights none.
    const long n = std::lround(volume * 100.0 / 5.0);
    return (scaleCount - 1 - index) < n;
}

// With 20 bars and a rising volume, index 19 starts at once and index 0 after 0.475 s. An
// unchanged volume or a drop runs the other way.
double VolumeMeter::animationDelay(double volume, double previousVolume, int index) const {
    if (volume != 0.0 && previousVolume < volume)
        return (scaleCount - 1 - index) * 0.025;
    return index * 0.025;
}

// With 20 bars the top one sets 1.0 and the bottom one 0.05, so no bar sets silence.
float VolumeMeter::volumeFromScale(int index) const {
    if (scaleCount <= 0)
        return 0.0f;
    return float(scaleCount - index) / float(scaleCount);
}

double volumeAfterScroll(double volume, double dy) {
    volume = sanitizedVolume(volume);
    if (!std::isfinite(dy) || dy == 0.0)
        return volume;
    // One step changes the volume by 0.02; from 2.5 steps on the cap of 0.05 holds. Lowering 0.06
    // by one step gives 0.04, which becomes 0.
    const double step = std::min(std::abs(dy) * 0.02, 0.05);
    if (dy < 0.0)
        return std::min(volume + step, 1.0);
    const double lowered = volume - step;
    // Only a move down snaps the last few percent to silence.
    return lowered < 0.05 ? 0.0 : lowered;
}

// A pixel delta of 0 falls back to the angle. A notch of 120 away from the user gives -1, which
// volumeAfterScroll takes as a rise of 0.02.
double scrollStepsFromWheel(int angleDeltaY, int pixelDeltaY, bool hasPixelDelta) {
    if (hasPixelDelta && pixelDeltaY != 0)
        return -double(pixelDeltaY) / 10.0;
    return -double(angleDeltaY) / 120.0;
}

// Infinity gives 0 as well, not full volume, since the finite check comes before the clamp.
double sanitizedVolume(double volume) { return std::isfinite(volume) ? std::clamp(volume, 0.0, 1.0) : 0.0; }

// The two empty answers differ: none means there is no file to judge, while nullopt tells the
// caller to read the channel count and ask qualityFromChannelCount.
std::optional<AudioQualityKind> qualityFromExtension(const std::optional<QString>& filePath) {
    if (!filePath || filePath->isEmpty())
        return AudioQualityKind::none;
    const QString extension = QFileInfo(*filePath).suffix().toLower();
    if (MediaFormats::losslessAudioExtensions().contains(extension))
        return AudioQualityKind::lossless;
    return std::nullopt;
}

// Anything but exactly one channel counts as stereo, a count of 6 included.
AudioQualityKind qualityFromChannelCount(int channels) {
    return channels == 1 ? AudioQualityKind::mono : AudioQualityKind::stereo;
}

QString audioQualityKey(AudioQualityKind kind) {
    switch (kind) {
    case AudioQualityKind::none: return {};
    case AudioQualityKind::lossless: return QStringLiteral("statusInfo.audioQuality.lossless");
    case AudioQualityKind::mono: return QStringLiteral("statusInfo.audioQuality.mono");
    case AudioQualityKind::stereo: return QStringLiteral("statusInfo.audioQuality.stereo");
    }
    return {};
}

QString playbackStatusKey(const PlaybackState& state) {
    switch (state.kind()) {
    case PlaybackState::Case::playing: return QStringLiteral("statusInfo.playbackState.playing");
    case PlaybackState::Case::paused: return QStringLiteral("statusInfo.playbackState.paused");
    case PlaybackState::Case::idle: return QStringLiteral("statusInfo.playbackState.ready");
    // Asked to play and waiting for its bytes (a slow host): not "Ready".
    case PlaybackState::Case::loading: return QStringLiteral("common.loading");
    // An error shares the "stopped" text, so the status line does not tell the two apart.
    case PlaybackState::Case::stopped:
    case PlaybackState::Case::error: return QStringLiteral("statusInfo.playbackState.stopped");
    }
    return QStringLiteral("statusInfo.playbackState.ready");
}

QString trackDisplayTitle(bool hasTrack, const std::optional<QString>& title, const std::optional<QString>& artist) {
    if (!hasTrack)
        return QStringLiteral("KAVIO PLAYER");
    const QString name = title && !title->isEmpty() ? *title : QStringLiteral("Unknown Track");
    QString line = artist && !artist->trimmed().isEmpty() ? *artist + QStringLiteral(" - ") + name : name;
    // Runs last, over the joined text, so that it covers artist and title alike.
    return singleLineDisplayText(line);
}

}  // namespace corvanel
