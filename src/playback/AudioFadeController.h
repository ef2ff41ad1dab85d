#pragma once

#include "platform/dispatch/Clock.h"

#include <QObject>
#include <functional>
#include <memory>

namespace corvanel {

class AudioService;
class SerialQueue;

// A backend that fades its volume with a timer of its own (video, podcast);
// cancelling moves its fade generation on and drops its timer.
class VolumeFadeCancellable {
public:
    virtual ~VolumeFadeCancellable() = default;
    virtual void cancelVolumeFade() = 0;
};

// Ramps the audio backend's player volume from one level to another along an
// ease-out cubic curve, 60 steps a second on the queue "com.corvanel.fade".
// A generation number makes a superseded fade end without its completion.
// Main thread, except for the steps on the fade queue.
class AudioFadeController : public QObject {
    Q_OBJECT
public:
    static constexpr double kStepInterval = 1.0 / 60.0;

    struct FadeRequest {
        AudioService* audioService = nullptr;
        int generation = 0;
        std::function<void()> completion;  // main thread, only when the fade finished and was current
        double startTime = 0;              // monotonic seconds (Clock::shared())
        double duration = 0;
        float from = 0;  // the user's 0...1 scale
        float to = 0;
        float gain = 1;  // linear factor on every step
    };

    // Runs `step` on the fade queue after `delaySeconds`; called on the fade
    // queue. The default is a timer of that queue's thread.
    using StepScheduler = std::function<TimerHandle(double delaySeconds, std::function<void()> step)>;

    AudioFadeController(AudioService& audioService, VolumeFadeCancellable* videoPlaybackService = nullptr,
                        VolumeFadeCancellable* podcastStreamingService = nullptr, StepScheduler scheduler = {},
                        QObject* parent = nullptr);
    ~AudioFadeController() override;

    SerialQueue& fadeQueue() { return *fadeQueue_; }
    int generation() const { return generation_; }

    // Supersedes every running fade of the three backends.
    void cancelFades();
    // Starts the ramp, replacing a running audio fade. Call on the fade queue.
    void startAudioFade(FadeRequest request);
    // What the player does: a request with the current generation, the
    // normalisation gain and the current time, submitted to the fade queue.
    void fadeAudio(float from, float to, double duration, std::function<void()> completion);

    // Progress of a fade: elapsed / duration, at most 1; 1 when that is not a number.
    static double fadeProgress(double elapsedSeconds, double durationSeconds);
    // The player volume at a progress: gain × (from + (to − from) × (1 − (1 − p)³)),
    // within 0...3; a level that is not a number is 0.
    static float fadeLevel(double progress, float from, float to, float gain);

    // The end of a fade on the main thread: when the request is still
    // current, the user volume becomes its target (0...1) and the completion runs.
    void finishAudioFade(const FadeRequest& request);

    struct State;

private:
    AudioService& audioService_;
    VolumeFadeCancellable* videoPlaybackService_;
    VolumeFadeCancellable* podcastStreamingService_;
    std::unique_ptr<SerialQueue> fadeQueue_;
    std::shared_ptr<State> state_;  // the fade timer; held weakly by steps
    int generation_ = 0;
};

}  // namespace corvanel
