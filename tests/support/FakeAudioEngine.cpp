/*
 * Plays segments by arithmetic on the shared clock instead of producing sound. scheduleSegment()
 * parks a segment as pending, playPlayer() makes it the active one and starts its time, and
 * stopPlayer() drops both. The position is the frames counted up to startedAt_ plus the time since
 * then at the current rate. Calls are logged in order for tests to inspect.
 */
#include "support/FakeAudioEngine.h"

#include "platform/dispatch/Clock.h"

#include <algorithm>
#include <cmath>

namespace corvanel::test {

std::optional<QString> FakeAudioEngine::start() {
    ++startCount;
    calls << QStringLiteral("start");
    // The attempt has already been counted and logged, so a failed start shows in the record too.
    if (failStart)
        return failStart;
    running = true;
    return std::nullopt;
}

void FakeAudioEngine::stop() {
    ++stopCount;
    calls << QStringLiteral("stop");
    if (playerPlaying || active_ || pending_)
        stopPlayer();
    running = false;
}

void FakeAudioEngine::setChain(const AudioEngineChain& chain) {
    chain_ = chain;
    chains.push_back(chain);
    calls << QStringLiteral("setChain");
}

void FakeAudioEngine::setTimePitchRate(double value) {
    if (playerPlaying && active_) {
        // Count what was played at the old rate.
        const double now = Clock::shared().monotonicSeconds();
        // Without this step the new rate would apply to time already played. At 44100 Hz with time
        // pitch on, 2 s at rate 1 bank 88200 frames, and 1 s at rate 2 then adds another 88200.
        framesBefore_ += (now - startedAt_) * effectiveRate() * active_->file->sampleRate;
        startedAt_ = now;
    }
    rate = value;
}

void FakeAudioEngine::scheduleSegment(std::shared_ptr<const AudioFile> file, std::int64_t startFrame,
                                      std::int64_t frameCount, std::function<void()> completion) {
    // The record keeps no completion, so it cannot call back or keep alive what the callback
    // holds.
    scheduled.push_back(Segment{file, startFrame, frameCount, nullptr});
    pending_ = Segment{std::move(file), startFrame, frameCount, std::move(completion)};
    calls << QStringLiteral("schedule");
}

void FakeAudioEngine::playPlayer() {
    calls << QStringLiteral("play");
    playerPlaying = true;
    if (pending_) {
        active_ = std::move(pending_);
        pending_.reset();
        startedAt_ = Clock::shared().monotonicSeconds();
        framesBefore_ = 0;
    }
}

void FakeAudioEngine::stopPlayer() {
    ++playerStopCount;
    calls << QStringLiteral("stopPlayer");
    playerPlaying = false;
    // Like a real player, stopping reports the dropped segments as done.
    auto active = std::move(active_);
    // Both segments are moved out before a completion runs, so a callback that schedules anew does
    // not have its segment wiped. The resets are needed because a moved-from optional still counts
    // as filled.
    auto pending = std::move(pending_);
    active_.reset();
    pending_.reset();
    if (active && active->completion)
        active->completion();
    if (pending && pending->completion)
        pending->completion();
}

std::int64_t FakeAudioEngine::playedFrames() const {
    if (!active_ || !playerPlaying)
        return 0;
    const double now = Clock::shared().monotonicSeconds();
    const double frames = framesBefore_ + (now - startedAt_) * effectiveRate() * active_->file->sampleRate;
    // Time runs on past the segment's end until the test completes it, so the count is held at the
    // segment's length.
    return std::clamp<std::int64_t>(std::int64_t(std::llround(frames)), 0, active_->frameCount);
}

std::optional<AudioEngineSampleTime> FakeAudioEngine::playerSampleTime() const {
    if (!sampleClockAvailable || !playerPlaying || !active_)
        return std::nullopt;
    return AudioEngineSampleTime{playedFrames(), active_->file->sampleRate};
}

void FakeAudioEngine::completeSegment() {
    if (active_ && active_->completion) {
        auto completion = active_->completion;
        // Cleared before the call, so a later stopPlayer() cannot report the segment twice. The
        // segment itself stays active and keeps its position.
        active_->completion = nullptr;
        completion();
    }
}

}  // namespace corvanel::test
