#pragma once

#include "platform/media/AudioEngine.h"

#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace corvanel::test {

// An audio engine in virtual time: the player's clock runs on
// Clock::shared() (a FakeClock in tests) at the time-pitch rate, and
// segments end only when the test says so. Records what it was asked.
class FakeAudioEngine final : public AudioEngine {
public:
    struct Segment {
        std::shared_ptr<const AudioFile> file;
        std::int64_t startFrame = 0;
        std::int64_t frameCount = 0;
        std::function<void()> completion;
    };

    bool isRunning() const override { return running; }
    std::optional<QString> start() override;
    void stop() override;
    void setChain(const AudioEngineChain& chain) override;
    AudioEngineChain chain() const override { return chain_; }
    void setEqualizerProcessor(std::shared_ptr<AudioProcessor> p) override { equalizerProcessor = std::move(p); }
    void setOutputProcessor(std::shared_ptr<AudioProcessor> p) override { processor = std::move(p); }
    void setTimePitchRate(double rate) override;
    void scheduleSegment(std::shared_ptr<const AudioFile> file, std::int64_t startFrame, std::int64_t frameCount,
                         std::function<void()> completion) override;
    void playPlayer() override;
    void stopPlayer() override;
    bool isPlayerPlaying() const override { return playerPlaying; }
    std::optional<AudioEngineSampleTime> playerSampleTime() const override;
    void setOutputTap(OutputTap tap) override { outputTap = std::move(tap); }
    std::optional<double> outputStreamTime() const override { return outputTime; }

    // The current segment's data has been played out (or ended early): its
    // completion is called, as from an engine thread.
    void completeSegment();
    // Frames of the current segment played so far.
    std::int64_t playedFrames() const;

    // Controls.
    std::optional<QString> failStart;  // start() fails with this description
    bool sampleClockAvailable = true;  // playerSampleTime() answers
    std::optional<double> outputTime;  // what outputStreamTime() answers

    // Record.
    bool running = false;
    bool playerPlaying = false;
    int startCount = 0;
    int stopCount = 0;
    int playerStopCount = 0;
    double rate = 1.0;
    std::vector<AudioEngineChain> chains;  // every setChain
    std::vector<Segment> scheduled;        // every scheduleSegment (without completions)
    std::shared_ptr<AudioProcessor> equalizerProcessor;
    std::shared_ptr<AudioProcessor> processor;
    OutputTap outputTap;
    QStringList calls;

private:
    double effectiveRate() const { return chain_.timePitch ? rate : 1.0; }
    AudioEngineChain chain_;
    std::optional<Segment> pending_;
    std::optional<Segment> active_;
    double startedAt_ = 0;     // monotonic time the frames below were counted to
    double framesBefore_ = 0;  // frames played before startedAt_
};

}  // namespace corvanel::test
