/*
 * Scripted doubles for the video and podcast backends. A template holds the shared state and the
 * call log; the two final classes add their own load() and turn reports into calls on their
 * delegate type. Loads pass through startLoad(), which either completes at once or queues the
 * completion for completeLoad(). Fades work alike: fadeVolume() parks a completion that
 * finishFade() runs later. Playback states reach the delegate through setState().
 */
#pragma once

#include "playback/VideoPlaybackBackend.h"
#include "podcasts/PodcastStreamingBackend.h"

#include <QStringList>
#include <cmath>
#include <QUrl>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

namespace corvanel::test {

// What the two media-player backends share in the doubles: a scripted load
// outcome, recorded calls, a volume, a rate and fades that finish when told.
template <class Base, class Delegate>
class ScriptedMediaPlayerBackend : public Base {
public:
    using LoadCompletion = typename Base::LoadCompletion;

    // --- PlaybackBackendService
    double duration() const override { return itemDurationValue.value_or(0); }
    void play() override {
        calls << QStringLiteral("play");
        // With autoReportStates off the call is only logged, and the test moves the state itself
        // with setState().
        if (autoReportStates)
            setState(PlaybackState::playing());
    }
    void pause() override {
        calls << QStringLiteral("pause");
        // Pausing reports only from a playing state, so a pause while idle or stopped is logged
        // without a state change.
        if (autoReportStates && state.isPlaying())
            setState(PlaybackState::paused());
    }
    void stop() override {
        calls << QStringLiteral("stop");
        // An idle or already stopped player stays as it is, so a second stop() adds to the log but
        // sends no second report.
        if (autoReportStates && state != PlaybackState::idle() && state != PlaybackState::stopped())
            setState(PlaybackState::stopped());
    }
    void seek(double seconds) override {
        calls << QStringLiteral("seek");
        lastSeek = seconds;
    }
    void setVolume(float value) override {
        calls << QStringLiteral("setVolume");
        // A value that clampedVolume() turns down leaves the earlier volume in place, although the
        // call has been logged.
        if (const auto v = PlaybackBackendService::clampedVolume(value))
            volume = *v;
    }
    void requestAudioSessionReclaimOnNextPlay() override { reclaimRequested = true; }
    // Drops the waiting completion without running it. The volume stays where it was before the
    // fade, since the target is applied only when a fade finishes.
    void cancelVolumeFade() override {
        ++fadeGeneration;
        pendingFade.reset();
    }

    // --- media player
    void setDelegate(Delegate* d) override { delegate = d; }
    PlaybackState currentState() const override { return state; }
    float playbackRate() const override { return rate; }
    void setPlaybackRate(float r) override { rate = r; }
    void setPlayerRate(float r) override { playerRate = r; }
    float playerVolume() const override { return volume; }
    void setPlayerVolume(float v) override { volume = v; }
    std::optional<double> itemDuration() const override { return itemDurationValue; }
    void fadeVolume(float target, double duration, std::function<void()> completion) override {
        calls << QStringLiteral("fade");
        ++fadeGeneration;
        fadeTargets.push_back(target);
        // A fade with no duration, or to nearly the present volume, ends before this method
        // returns. From 1.0 to 0.995 the difference is 0.005, below 0.01, so the target is set and
        // the completion runs here.
        if (std::abs(volume - target) < 0.01f || duration <= 0) {
            volume = target;
            if (completion)
                completion();
            return;
        }
        // The volume keeps its old value until finishFade(). A fade that was already waiting is
        // replaced, and its completion does not run.
        pendingFade = PendingFade{target, std::move(completion)};
    }
    // Ends the running fade as its timer would.
    bool finishFade() {
        if (!pendingFade)
            return false;
        // Taken out and cleared before the completion runs, so that a completion which starts
        // another fade does not have its new pendingFade wiped.
        auto fade = std::move(*pendingFade);
        pendingFade.reset();
        volume = fade.target;
        if (fade.completion)
            fade.completion();
        return true;
    }

    // Finishes the oldest pending load with the scripted outcome.
    bool completeLoad(std::optional<AudioError> error = std::nullopt) {
        if (pendingLoads.empty())
            return false;
        // Removed from the queue before it runs, so a completion that calls load() or
        // completeLoad() works on a queue that no longer holds this entry.
        auto completion = std::move(pendingLoads.front());
        pendingLoads.pop_front();
        // Assigned directly instead of through setState(), so a successful load leaves the player
        // paused without a delegate report. A failed load keeps the earlier state and hands the
        // error to the completion.
        if (!error && autoReportStates)
            state = PlaybackState::paused();
        if (completion)
            completion(error);
        return true;
    }

    // Stores the state first, so a delegate that asks currentState() during the report gets the
    // new value. Unlike play(), pause() and stop(), it reports whatever autoReportStates says.
    void setState(const PlaybackState& s) {
        state = s;
        if (delegate)
            reportState(s);
    }

    Delegate* delegate = nullptr;
    PlaybackState state;
    float rate = 1.0f;
    // Empty until setPlayerRate() is called. It is kept apart from rate, which setPlaybackRate()
    // stores.
    std::optional<float> playerRate;
    float volume = 1.0f;
    std::optional<double> itemDurationValue;
    // Reads -1 until the first seek().
    double lastSeek = -1;
    bool reclaimRequested = false;
    // Loads finish only through completeLoad() unless this holds an outcome.
    std::optional<std::optional<AudioError>> immediateLoadOutcome;
    // play/pause/stop report their states to the delegate.
    bool autoReportStates = true;
    // Rises on a cancel as well as on a new fade, including one that ends at once, so it counts
    // more than the entries in fadeTargets.
    int fadeGeneration = 0;
    std::vector<float> fadeTargets;
    struct PendingFade {
        float target;
        std::function<void()> completion;
    };
    std::optional<PendingFade> pendingFade;
    std::deque<LoadCompletion> pendingLoads;
    QStringList calls;

protected:
    // setState() calls this only after finding a delegate, which is why the overrides use the
    // pointer unchecked. Go through setState() instead of calling this directly.
    virtual void reportState(const PlaybackState& s) = 0;
    void startLoad(LoadCompletion completion) {
        // The outer optional says whether loads finish at once, and the inner one is the error. An
        // outer value holding nullopt therefore means immediate success, while an empty outer
        // value means the load waits.
        if (immediateLoadOutcome) {
            const auto outcome = *immediateLoadOutcome;
            if (!outcome && autoReportStates)
                state = PlaybackState::paused();
            completion(outcome);
            return;
        }
        pendingLoads.push_back(std::move(completion));
    }
};

// The video and live-stream backend double.
class FakeVideoPlaybackBackend final
    : public ScriptedMediaPlayerBackend<VideoPlaybackBackend, VideoPlaybackServiceDelegate> {
public:
    void load(const std::shared_ptr<Track>& track, LoadCompletion completion) override {
        calls << QStringLiteral("load");
        // Recorded before startLoad(), which may run the completion at once, so the completion
        // already finds the track listed.
        loadedTracks.push_back(track);
        startLoad(std::move(completion));
    }
    void reportVisualContent(PlaybackVisualContentState s) {
        if (delegate)
            delegate->videoPlaybackServiceDidChangeVisualContentState(s);
    }
    void reportTime(double seconds) {
        if (delegate)
            delegate->videoPlaybackServiceDidUpdateTime(seconds);
    }
    // Tells the delegate and leaves state alone, as do the time and failure reports, so a test
    // that needs a matching state also calls setState().
    void reportFinished() {
        if (delegate)
            delegate->videoPlaybackServiceDidFinishPlaying();
    }
    void reportFailure(const AudioError& error) {
        if (delegate)
            delegate->videoPlaybackServiceDidFail(error);
    }
    AudioOutputTapSource* audioOutputTapSource() override { return tapSource; }
    std::vector<std::shared_ptr<Track>> loadedTracks;
    AudioOutputTapSource* tapSource = nullptr;

protected:
    void reportState(const PlaybackState& s) override { delegate->videoPlaybackServiceDidChangeState(s); }
};

// The podcast streaming backend double.
class FakePodcastStreamingBackend final
    : public ScriptedMediaPlayerBackend<PodcastStreamingBackend, PodcastStreamingServiceDelegate> {
public:
    void load(const QUrl& url, LoadCompletion completion) override {
        calls << QStringLiteral("load");
        loadedURLs.push_back(url);
        startLoad(std::move(completion));
    }
    void reportTime(double seconds) {
        if (delegate)
            delegate->podcastStreamingServiceDidUpdateTime(seconds);
    }
    void reportFinished() {
        if (delegate)
            delegate->podcastStreamingServiceDidFinishPlaying();
    }
    void reportFailure(const AudioError& error) {
        if (delegate)
            delegate->podcastStreamingServiceDidFail(error);
    }
    // Loading and playing do not lead here; the test announces a finished cache file itself.
    void reportCacheCompleted(const PodcastStreamCacheFile& file) {
        if (delegate)
            delegate->podcastStreamingServiceDidCompleteCache(file);
    }
    std::vector<QUrl> loadedURLs;

protected:
    void reportState(const PlaybackState& s) override { delegate->podcastStreamingServiceDidChangeState(s); }
};

}  // namespace corvanel::test
