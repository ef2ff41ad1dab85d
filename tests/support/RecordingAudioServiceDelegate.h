/*
 * Each callback keeps its value, or counts the finish, and adds a short entry to one common log,
 * so a test can check the values and also their order across kinds. Nothing here locks, so reads
 * must not overlap with callbacks.
 */
#pragma once

#include "playback/AudioServiceDelegate.h"

#include <QStringList>
#include <vector>

namespace corvanel::test {

// Keeps every report of the audio backend, in order.
class RecordingAudioServiceDelegate final : public AudioServiceDelegate {
public:
    void audioServiceDidChangeState(const PlaybackState& state) override {
        states.push_back(state);
        log << QStringLiteral("state:") + state.diagnosticName();
    }
    void audioServiceDidUpdateTime(double seconds) override {
        times.push_back(seconds);
        // Without the seconds, which are in times, log comparisons don't hinge on timing.
        log << QStringLiteral("time");
    }
    void audioServiceDidFinishPlaying() override {
        ++finished;
        log << QStringLiteral("finished");
    }
    void audioServiceDidFail(const AudioError& error) override {
        failures.push_back(error);
        log << QStringLiteral("fail:") + error.caseName();
    }

    std::vector<PlaybackState> states;
    std::vector<double> times;
    std::vector<AudioError> failures;
    int finished = 0;
    QStringList log;
};

}  // namespace corvanel::test
