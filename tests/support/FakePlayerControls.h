/*
 * Turns player commands into strings in one ordered list and answers queries from plain fields.
 * The setters for volume, rate and mode store the value before they emit, so a slot that reads it
 * back gets the new one. Transport commands such as play() and playNext() only log. The track, the
 * time and the playing answer change only when the test changes them.
 */
#pragma once

#include "player/PlayerManager.h"
#include "player/TrackChangeDirection.h"
#include "ui/kit/PlayerControlsModel.h"

#include <QStringList>
#include <functional>

namespace corvanel::test {

// Player controls that record every command and hold their state in plain
// fields; the test sets fields and emits the signals it needs.
class FakePlayerControls final : public PlayerControlsModel {
public:
    QStringList commands;
    std::function<bool()> playing;  // whether the player plays; not playing when none

    double volumeValue = 0.7;
    PlayMode mode = PlayMode::sequential;
    int queueSize = 3;
    std::shared_ptr<Track> track;
    double time = 0.0;
    double length = 0.0;
    float rate = 1.0f;
    bool companion = false;
    bool rateLocked = false;
    TrackChangeDirection direction = TrackChangeDirection::next;

    void play() override { commands << QStringLiteral("play"); }
    void pause() override { commands << QStringLiteral("pause"); }
    // Decides from `playing` as the player decides from its state.
    void togglePlayPause() override {
        // Logs the command the toggle comes down to, not the toggle itself: pause when `playing`
        // returns true, and play when it returns false or no function is set.
        commands << ((playing && playing()) ? QStringLiteral("pause") : QStringLiteral("play"));
    }
    void stop() override { commands << QStringLiteral("stop"); }
    void playNext() override { commands << QStringLiteral("next"); }
    void playPrevious() override { commands << QStringLiteral("previous"); }
    // Logged only: volumeValue keeps its level and no signal is emitted.
    void toggleMute() override { commands << QStringLiteral("toggleMute"); }
    void setVolume(float v) override {
        // Logs the value as passed, before the limit below: setVolume(1.5f) logs "volume 1.5" and
        // stores 1.0.
        commands << QStringLiteral("volume %1").arg(double(v));
        // The value arrives as a float, so after setVolume(0.7f) this is not exactly the double
        // 0.7. Compare it with a tolerance.
        volumeValue = std::clamp(double(v), 0.0, 1.0);
        Q_EMIT volumeChanged();
    }
    // Leaves time alone, so currentTime() follows a seek only once the test sets the field.
    void seek(double s) override { commands << QStringLiteral("seek %1").arg(s); }
    void setPlaybackRate(float r) override {
        commands << QStringLiteral("rate %1").arg(double(r));
        rate = r;
        Q_EMIT playbackRateChanged();
    }
    void setPlayMode(PlayMode m) override {
        commands << QStringLiteral("mode ") + rawValue(m);
        mode = m;
        Q_EMIT playModeChanged();
    }
    double volume() const override { return volumeValue; }
    PlayMode effectivePlayMode() const override { return mode; }
    int queueLength() const override { return queueSize; }
    std::shared_ptr<Track> currentTrack() const override { return track; }
    double currentTime() const override { return time; }
    double duration() const override { return length; }
    float playbackRate() const override { return rate; }
    bool isCompanionMode() const override { return companion; }
    bool playerPageRateLocked() const override { return rateLocked; }
    TrackChangeDirection lastTrackChangeDirection() const override { return direction; }
};

}  // namespace corvanel::test
