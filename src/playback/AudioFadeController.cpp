/*
 * Ramps the player volume through a chain of one-shot timer steps on a serial queue, each
 * computing its level from the time elapsed and scheduling the next. The main thread packs levels,
 * gain, start time and generation into a request; the timer state is touched on the queue. Two
 * numbers guard against stale work: the fade number drops late steps on the queue, and the
 * generation drops late endings on the main thread.
 */
#include "playback/AudioFadeController.h"

#include "playback/AudioService.h"
#include "playback/OutputVolume.h"
#include "platform/dispatch/SerialQueue.h"

#include <QPointer>
#include <algorithm>
#include <cmath>

namespace corvanel {

// The fade timer. Belongs to the fade queue: touched only there.
struct AudioFadeController::State {
    StepScheduler scheduler;
    QObject* timerContext = nullptr;  // lives on the fade queue's thread
    QPointer<AudioFadeController> controller;
    quint64 runningFade = 0;  // 0: no fade runs
    // Only counts up, so a late step of an old fade cannot match a newer one.
    quint64 nextFade = 0;
    TimerHandle fadeTimer;

    void cancelTimer() {
        fadeTimer.cancel();
        fadeTimer = TimerHandle();
        runningFade = 0;
    }

    static void start(const std::shared_ptr<State>& state, const FadeRequest& request) {
        state->cancelTimer();  // the fade it replaces never completes
        const quint64 fade = ++state->nextFade;
        state->runningFade = fade;
        schedule(state, request, fade, Clock::shared().monotonicSeconds());
    }

    static void schedule(const std::shared_ptr<State>& state, const FadeRequest& request, quint64 fade, double due) {
        // A step due at 0.0333 s and scheduled at 0.020 s waits 0.0133 s; one already overdue gets
        // no delay, so lateness does not add up.
        const double delay = std::max(0.0, due - Clock::shared().monotonicSeconds());
        // The state owns the timer, so a strong reference in the timer's callback would keep both
        // alive in a cycle.
        std::weak_ptr<State> weak = state;
        state->fadeTimer = state->scheduler(delay, [weak, request, fade, due] {
            if (const auto s = weak.lock())
                step(s, request, fade, due);
        });
    }

    static void step(const std::shared_ptr<State>& state, const FadeRequest& request, quint64 fade, double due) {
        if (state->runningFade != fade)
            return;  // replaced or cancelled after this step was due
        const double now = Clock::shared().monotonicSeconds();
        const double progress = fadeProgress(now - request.startTime, request.duration);
        // The level comes from elapsed time, not from the previous step, so a delayed step jumps
        // ahead instead of stretching the fade.
        request.audioService->outputLevel().setPlayerNodeVolume(
            fadeLevel(progress, request.from, request.to, request.gain));
        if (progress < 1.0) {
            // Steps keep to start + n/60 s.
            schedule(state, request, fade, due + kStepInterval);
            return;
        }
        request.audioService->outputLevel().setPlayerNodeVolume(fadeLevel(1.0, request.from, request.to, request.gain));
        state->cancelTimer();
        QPointer<AudioFadeController> controller = state->controller;
        // The controller may be destroyed before this runs, so it is tested on the main thread.
        runOnMain([controller, request] {
            if (controller)
                controller->finishAudioFade(request);
        });
    }
};

AudioFadeController::AudioFadeController(AudioService& audioService, VolumeFadeCancellable* videoPlaybackService,
                                         VolumeFadeCancellable* podcastStreamingService, StepScheduler scheduler,
                                         QObject* parent)
    : QObject(parent),
      audioService_(audioService),
      videoPlaybackService_(videoPlaybackService),
      podcastStreamingService_(podcastStreamingService),
      fadeQueue_(std::make_unique<SerialQueue>(QStringLiteral("com.corvanel.fade"))),
      state_(std::make_shared<State>()) {
    state_->controller = this;
    if (scheduler) {
        state_->scheduler = std::move(scheduler);
    } else {
        // A timer of the fade queue's own thread, on the system's monotonic clock.
        State* state = state_.get();
        // Created on the queue so that it belongs to that thread and its timers fire there;
        // waiting ensures it exists before the first step is scheduled.
        fadeQueue_->sync([state] { state->timerContext = new QObject; });
        // Captures a raw pointer because the state stores this function; a shared one would keep
        // the state alive forever.
        state_->scheduler = [state](double delay, std::function<void()> step) {
            static SystemClock clock;
            return clock.schedule(delay, state->timerContext, std::move(step));
        };
    }
}

AudioFadeController::~AudioFadeController() {
    auto state = state_;
    // The timer and its context belong to the queue's thread, so they are torn down there, and the
    // wait ensures that is done before the queue goes.
    fadeQueue_->sync([state] {
        state->cancelTimer();
        delete state->timerContext;
        state->timerContext = nullptr;
    });
    fadeQueue_.reset();
}

double AudioFadeController::fadeProgress(double elapsedSeconds, double durationSeconds) {
    // With a duration of 0, an elapsed time of 0 gives 0/0 and any later time gives infinity; both
    // end the fade at once.
    const double quotient = elapsedSeconds / durationSeconds;
    return std::isnan(quotient) ? 1.0 : std::min(quotient, 1.0);
}

float AudioFadeController::fadeLevel(double progress, float from, float to, float gain) {
    // Halfway through, the eased value is 1 - 0.125 = 0.875, so a fade from 1 to 0 at gain 1 is
    // already down to 0.125.
    const double eased = 1.0 - std::pow(1.0 - progress, 3.0);
    const float level = gain * (from + (to - from) * float(eased));
    // Not a number is silence, never the loudest level.
    return std::isnan(level) ? 0.0f : std::clamp(level, 0.0f, 3.0f);
}

void AudioFadeController::cancelFades() {
    // Raised at once on the main thread, so an ending already posted there is refused even if the
    // timer was finished before the cancel reached the queue.
    ++generation_;
    std::weak_ptr<State> weak = state_;
    fadeQueue_->async([weak] {
        if (const auto s = weak.lock())
            s->cancelTimer();
    });
    if (videoPlaybackService_)
        videoPlaybackService_->cancelVolumeFade();
    if (podcastStreamingService_)
        podcastStreamingService_->cancelVolumeFade();
}

void AudioFadeController::startAudioFade(FadeRequest request) {
    if (request.audioService)
        State::start(state_, request);
}

void AudioFadeController::fadeAudio(float from, float to, double duration, std::function<void()> completion) {
    FadeRequest request;
    request.audioService = &audioService_;
    // Takes the current generation without advancing it; a running audio fade is replaced on the
    // queue instead.
    request.generation = generation_;
    request.completion = std::move(completion);
    // Taken before queueing, so time spent waiting for the queue counts as part of the fade.
    request.startTime = Clock::shared().monotonicSeconds();
    request.duration = duration;
    request.from = from;
    request.to = to;
    // Read once here, so the whole ramp uses the same gain.
    request.gain = audioService_.outputLevel().normalizationGainFactor();
    std::weak_ptr<State> weak = state_;
    fadeQueue_->async([weak, request] {
        if (const auto s = weak.lock())
            State::start(s, request);
    });
}

void AudioFadeController::finishAudioFade(const FadeRequest& request) {
    if (generation_ != request.generation || !request.audioService)
        return;
    AudioService& audio = *request.audioService;
    // The steps drove the player's volume with the gain included; this records the target on the
    // user's scale, without it. The completion runs afterwards and sees the new volume.
    audio.outputLevel().setVolume(std::isnan(request.to) ? 1.0f : request.to);
    if (request.completion)
        request.completion();
}

}  // namespace corvanel
