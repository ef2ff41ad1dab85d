/*
 * Drives AudioFadeController through whole fades without waiting for real time. The controller
 * hands its steps to ManualFadeTimer, which keeps them until tick moves the fake clock and posts
 * the due ones to the fade queue. The finish arrives through the main thread's events, so tick
 * drains them last and the tests read volumes and completion counts afterwards. One test stops
 * between step and finish to cancel there.
 */
#include "playback/AudioFadeController.h"

#include "playback/AudioService.h"
#include "playback/OutputVolume.h"
#include "platform/dispatch/SerialQueue.h"
#include "support/EventLoopWait.h"
#include "support/FakeAudioEngine.h"
#include "support/FakeClock.h"
#include "support/FakeOutputDeviceMonitor.h"
#include "support/PlaybackEventCapture.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>

using namespace corvanel;
using namespace corvanel::test;

namespace {

// Steps of the fade timer, run on the fade queue when the test moves time.
class ManualFadeTimer {
public:
    // The closure keeps a pointer to this timer, so the timer must outlive the controller. The
    // returned handle and the stored entry share one flag, which is how a cancel reaches a step
    // still waiting.
    AudioFadeController::StepScheduler scheduler() {
        return [this](double delay, std::function<void()> step) {
            auto cancelled = std::make_shared<std::atomic<bool>>(false);
            std::lock_guard<std::mutex> guard(lock_);
            entries_.push_back(Entry{Clock::shared().monotonicSeconds() + delay, order_++, cancelled, std::move(step)});
            return TimerHandle(cancelled);
        };
    }
    // Runs, on the fade queue, every step due by now; steps that schedule
    // further due steps run too.
    void runDue(SerialQueue& queue) {
        for (;;) {
            // Waits for the step posted in the last pass, so that whatever it scheduled is in
            // entries_ before the search. lock_ must not be held here: a step that schedules
            // another needs it, and both sides would wait for ever.
            queue.sync([] {});
            std::function<void()> step;
            {
                std::lock_guard<std::mutex> guard(lock_);
                const double now = Clock::shared().monotonicSeconds();
                auto it = std::min_element(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) {
                    return a.due != b.due ? a.due < b.due : a.order < b.order;
                });
                // The small allowance covers rounding, since a due time and the clock can reach
                // the same moment by different sums.
                if (it == entries_.end() || it->due > now + 1e-9)
                    return;
                const bool cancelled = it->cancelled->load();
                step = std::move(it->step);
                entries_.erase(it);
                if (cancelled)
                    continue;
            }
            queue.async(step);
        }
    }

private:
    struct Entry {
        double due;
        quint64 order;
        std::shared_ptr<std::atomic<bool>> cancelled;
        std::function<void()> step;
    };
    std::mutex lock_;
    std::vector<Entry> entries_;
    quint64 order_ = 0;
};

class CountingFade final : public VolumeFadeCancellable {
public:
    void cancelVolumeFade() override { ++cancelled; }
    int cancelled = 0;
};

}  // namespace

class AudioFadeControllerTest : public ::testing::Test {
protected:
    AudioFadeControllerTest()
        : audio(std::make_unique<FakeAudioEngine>(), &monitor),
          controller(audio, &video, &podcast, timer.scheduler()) {}

    // Moves time in steps of a sixtieth of a second, running the fade's steps
    // as they fall due, then the main-thread finish.
    void tick(double seconds) {
        // Runs what is already due before time moves; for tick(0.0) the loop below does nothing
        // and this is the only pass.
        timer.runDue(controller.fadeQueue());
        const double start = clock.monotonicSeconds();
        const int steps = int(std::lround(seconds * 60.0));
        for (int i = 1; i <= steps; ++i) {
            // Computed from the start, so that sixtieths add up to whole seconds.
            const double at = i == steps ? start + seconds : start + double(i) / 60.0;
            clock.advance(at - clock.monotonicSeconds());
            timer.runDue(controller.fadeQueue());
        }
        drainEvents();
    }
    AudioFadeController::FadeRequest request(float from, float to, double duration, float gain) {
        AudioFadeController::FadeRequest r;
        r.audioService = &audio;
        r.generation = controller.generation();
        r.completion = [this] { ++completed; };
        r.startTime = clock.monotonicSeconds();
        r.duration = duration;
        r.from = from;
        r.to = to;
        r.gain = gain;
        return r;
    }
    void start(const AudioFadeController::FadeRequest& r) {
        // sync waits for the call to end, so r can be captured by reference.
        controller.fadeQueue().sync([&] { controller.startAudioFade(r); });
    }

    // Declaration order matters: the controller is given the audio service, both fades and the
    // timer, so it is built after them and destroyed before them.
    FakeClock clock;
    PlaybackEventCapture events;
    FakeOutputDeviceMonitor monitor;
    ManualFadeTimer timer;
    CountingFade video;
    CountingFade podcast;
    AudioService audio;
    AudioFadeController controller;
    int completed = 0;
};

TEST_F(AudioFadeControllerTest, AFadeOutFollowsTheEaseOutCurveAndCompletesOnce) {
    controller.fadeAudio(1.0f, 0.0f, 2.0, [this] { ++completed; });
    tick(1.0);
    // Half way, the curve has covered 1 - 0.5³ = 0.875 of the distance, which leaves 0.125.
    EXPECT_NEAR(audio.playerNodeVolume(), 0.125f, 1e-4);
    EXPECT_EQ(completed, 0);
    tick(1.0);
    EXPECT_EQ(audio.playerNodeVolume(), 0.0f);
    EXPECT_EQ(completed, 1);
    EXPECT_EQ(audio.userVolume(), 0.0f);
    tick(1.0);
    EXPECT_EQ(completed, 1);
}

TEST_F(AudioFadeControllerTest, StepsAreHeldAtThreeAndTheFinishLimitsTheUserVolume) {
    start(request(0.0f, 1.5f, 1.0, 2.5f));
    tick(0.5);
    EXPECT_EQ(audio.playerNodeVolume(), 3.0f) << "2.5 × (0 + 1.5 × 0.875) is held at 3";
    tick(0.5);
    EXPECT_EQ(completed, 1);
    // The target of 1.5 is cut to 1 for the user volume, and the node then takes the output volume
    // worked out for that level.
    EXPECT_EQ(audio.userVolume(), 1.0f);
    EXPECT_EQ(audio.playerNodeVolume(), effectiveOutputVolume(1.0f, 0.0, 1.0f));
}

TEST_F(AudioFadeControllerTest, CancellingHalfWayStopsTheStepsWithoutCompletion) {
    audio.setVolume(0.8f);
    controller.fadeAudio(1.0f, 0.0f, 2.0, [this] { ++completed; });
    tick(1.0);
    controller.cancelFades();
    tick(2.0);
    EXPECT_NEAR(audio.playerNodeVolume(), 0.125f, 1e-4);
    EXPECT_EQ(completed, 0);
    // No finish ran, so the user volume is still the 0.8 set above, while the node stays at the
    // level of the last step.
    EXPECT_EQ(audio.userVolume(), 0.8f);
    EXPECT_EQ(video.cancelled, 1);
    EXPECT_EQ(podcast.cancelled, 1);
}

TEST_F(AudioFadeControllerTest, ANewFadeReplacesTheRunningOne) {
    int first = 0;
    auto a = request(1.0f, 0.0f, 2.0, 1.0f);
    a.completion = [&first] { ++first; };
    start(a);
    tick(0.5);
    start(request(0.0f, 1.0f, 1.0, 1.0f));
    // Time runs to 2.5 seconds, past the second fade's end at 1.5 and also past 2.0, where the
    // first would have completed.
    tick(2.0);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(completed, 1);
    EXPECT_EQ(audio.playerNodeVolume(), 1.0f);
}

TEST_F(AudioFadeControllerTest, AZeroLengthFadeEndsOnItsFirstStep) {
    start(request(1.0f, 0.4f, 0.0, 1.0f));
    // No time passes: a zero duration counts as progress 1, so the first step goes straight to
    // 0.4.
    tick(0.0);
    EXPECT_EQ(completed, 1);
    EXPECT_NEAR(audio.playerNodeVolume(), 0.4f, 1e-6);
}

TEST_F(AudioFadeControllerTest, AFinishOnItsWayIsDroppedByACancel) {
    // tick is not used here because it would drain the events and deliver the finish before the
    // cancel.
    start(request(1.0f, 0.0f, 0.0, 1.0f));
    timer.runDue(controller.fadeQueue());  // the step ran; the finish waits for the main thread
    controller.cancelFades();
    drainEvents();
    EXPECT_EQ(completed, 0);
    EXPECT_EQ(audio.userVolume(), 1.0f);
}

TEST_F(AudioFadeControllerTest, LevelsThatAreNotNumbersAreSilence) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(AudioFadeController::fadeLevel(0.5, nan, 1.0f, 1.0f), 0.0f);
    EXPECT_EQ(AudioFadeController::fadeLevel(0.5, 0.0f, 1.0f, nan), 0.0f);
    // A duration that is zero or not a number counts as finished; a plain 0 / 0 would give a NaN
    // instead.
    EXPECT_EQ(AudioFadeController::fadeProgress(1.0, std::nan("")), 1.0);
    EXPECT_EQ(AudioFadeController::fadeProgress(0.0, 0.0), 1.0);
    // fadeLevel takes plain progress and applies the curve itself, so 0.5 gives 1 - 0.875 = 0.125.
    EXPECT_NEAR(AudioFadeController::fadeLevel(0.5, 1.0f, 0.0f, 1.0f), 0.125f, 1e-6);
    start(request(nan, nan, 1.0, 1.0f));
    tick(0.5);
    EXPECT_EQ(audio.playerNodeVolume(), 0.0f) << "never the loudest level";
    tick(0.5);
    EXPECT_EQ(completed, 1);
    EXPECT_EQ(audio.userVolume(), 1.0f) << "a target that is not a number gives the user full volume back";
}
