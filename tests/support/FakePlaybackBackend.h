/*
 * Logs playback commands by name in call order and keeps the last seek, the accepted volume and
 * the reclaim request for a test to read, while loadedDuration is the length the test supplies.
 */
#pragma once

#include "playback/PlaybackBackendService.h"

#include <QStringList>

namespace corvanel::test {

// A backend that plays nothing and records what it was asked, for tests of
// code that drives PlaybackBackendService.
class FakePlaybackBackend final : public PlaybackBackendService {
public:
    double duration() const override { return loadedDuration; }
    void play() override {
        calls << QStringLiteral("play");
        // A reclaim request covers the next play alone, so playing uses it up; the log still shows
        // that it was made.
        reclaimRequested = false;
    }
    void pause() override { calls << QStringLiteral("pause"); }
    void stop() override { calls << QStringLiteral("stop"); }
    void seek(double seconds) override {
        calls << QStringLiteral("seek");
        lastSeek = seconds;
    }
    void setVolume(float value) override {
        calls << QStringLiteral("setVolume");
        // A value that clampedVolume() turns down is logged but leaves volume unchanged.
        if (const auto v = clampedVolume(value))
            volume = *v;
    }
    void requestAudioSessionReclaimOnNextPlay() override {
        calls << QStringLiteral("reclaim");
        reclaimRequested = true;
    }

    double loadedDuration = 0;
    float volume = 1.0f;
    double lastSeek = -1;
    bool reclaimRequested = false;
    QStringList calls;
};

}  // namespace corvanel::test
