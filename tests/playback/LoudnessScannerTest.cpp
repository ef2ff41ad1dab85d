/*
 * Drives a loudness scanner with a fake player, a fake clock and an analyzer whose outcomes the
 * tests decide. A call to analyze() records a request and suspends; finish() sets the outcome,
 * completes the promise and runs the event loop until the scanner is idle. Advancing the clock
 * moves the wait for the upcoming track, and stored() reads results back through a new context, so
 * those checks see the store and not the objects in memory.
 */
#include "playback/LoudnessScanner.h"

#include "model/StoreStack.h"
#include "model/ModelContext.h"
#include "model/Track.h"
#include "support/EventLoopWait.h"
#include "support/FakeClock.h"

#include <QCoro/QCoroFuture>
#include <QFuture>
#include <QPromise>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <limits>
#include <stdexcept>

using namespace corvanel;
using namespace corvanel::test;

namespace {

// Tests set state and current directly, so playback can pause or move on without the scanner being
// told. applied keeps ids in call order, repeats included.
class FakePlayer final : public LoudnessScannerPlayer {
public:
    PlaybackState playbackState() const override { return state; }
    std::shared_ptr<Track> currentTrack() const override { return current; }
    void applyAnalyzedLoudness(const std::shared_ptr<Track>& track) override { applied.push_back(track->id()); }

    PlaybackState state = PlaybackState::playing();
    std::shared_ptr<Track> current;
    std::vector<QUuid> applied;
};

// An analysis the test finishes by hand.
struct PendingAnalysis {
    QUrl url;
    double target = 0;
    // Empty stands for failure: analyze() throws if it resumes without a value here.
    std::optional<LoudnessMeasurement> result;
    std::shared_ptr<QPromise<void>> done = std::make_shared<QPromise<void>>();
};

}  // namespace

class LoudnessScannerTest : public ::testing::Test {
protected:
    LoudnessScannerTest()
        : stack(dir.path() + QStringLiteral("/store.sqlite")),
          context(stack.persistentContainer().viewContext()),
          scanner(&context, [this](QUrl url, double target) { return analyze(std::move(url), target); }) {
        scanner.setPlayer(&player);
    }
    // Runs before the members are destroyed, so the scanner lets go of player while both still
    // exist.
    ~LoudnessScannerTest() override { scanner.setPlayer(nullptr); }

    // The task starts running when called, so the request is in requests before the scanner's call
    // returns. The coroutine and the vector share the pending analysis, and the coroutine stays
    // suspended until its promise finishes.
    QCoro::Task<LoudnessMeasurement> analyze(QUrl url, double target) {
        auto pending = std::make_shared<PendingAnalysis>();
        pending->url = url;
        pending->target = target;
        pending->done->start();
        requests.push_back(pending);
        QFuture<void> done = pending->done->future();
        co_await done;
        if (!pending->result)
            throw std::runtime_error("The file could not be decoded");
        co_return *pending->result;
    }

    // Finishes the i-th analysis with a result (none: it fails).
    void finish(size_t i, std::optional<LoudnessMeasurement> result) {
        // The result must be in place before the promise finishes, because analyze() reads it on
        // resuming. An index with no request throws from at().
        requests.at(i)->result = result;
        requests.at(i)->done->finish();
        ASSERT_TRUE(runEventsUntil([&] { return !scanner.isAnalyzing(); }));
    }

    std::shared_ptr<Track> track(const QString& name) {
        auto t = context.insertNew<Track>();
        t->setTitle(name);
        t->setFileURLString(dir.path() + QLatin1Char('/') + name);
        t->setDuration(180);
        EXPECT_TRUE(context.save().ok());
        return t;
    }
    std::shared_ptr<Track> analysed(const QString& name) {
        auto t = track(name);
        t->setLoudnessAnalyzed(true);
        t->setLoudnessLUFS(-9.0);
        EXPECT_TRUE(context.save().ok());
        return t;
    }
    // The track as the store has it.
    std::shared_ptr<Track> stored(const std::shared_ptr<Track>& t) {
        auto fresh = stack.persistentContainer().newBackgroundContext();
        auto copy = fresh->object<Track>(t->id());
        // The context is kept for the life of the fixture so that the returned copy does not
        // outlive it.
        copies.push_back(std::move(fresh));
        return copy;
    }
    QString fileName(size_t i) const { return requests.at(i)->url.fileName(); }

    FakeClock clock;
    QTemporaryDir dir;
    StoreStack stack;
    ModelContext& context;
    FakePlayer player;
    std::vector<std::shared_ptr<PendingAnalysis>> requests;
    std::vector<std::unique_ptr<ModelContext>> copies;
    // Declared last, so it is built after the context and request list it uses and destroyed
    // before them.
    LoudnessScanner scanner;
};

TEST_F(LoudnessScannerTest, ANewTrackIsAnalysedAtOnceAndItsResultStoredAndApplied) {
    auto a = track(QStringLiteral("a.flac"));
    player.current = a;
    scanner.setTargetLoudness(-16.0);
    scanner.trackDidStartPlaying(a, nullptr);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(fileName(0), "a.flac");
    EXPECT_EQ(requests[0]->target, -16.0);
    EXPECT_TRUE(scanner.isAnalyzing());
    EXPECT_EQ(scanner.currentTrackTitle(), QStringLiteral("a.flac"));
    EXPECT_FALSE(scanner.isWaitingForStablePlayback()) << "no upcoming track, no wait";

    // Loudness, peak and gain in that order. The gain fits the target: -16.0 - (-8.5) = -7.5.
    finish(0, LoudnessMeasurement{-8.5, -0.3, -7.5});
    EXPECT_FALSE(scanner.currentTrackTitle());
    const auto saved = stored(a);
    EXPECT_TRUE(saved->loudnessAnalyzed());
    EXPECT_EQ(saved->loudnessLUFS(), -8.5);
    EXPECT_EQ(saved->loudnessPeak(), -0.3);
    EXPECT_EQ(saved->loudnessGain(), -7.5);
    EXPECT_EQ(player.applied, (std::vector<QUuid>{a->id()}));
}

TEST_F(LoudnessScannerTest, ASilentFileIsStoredAsAtTheTargetSoARestartAddsNoGain) {
    auto silent = track(QStringLiteral("silence.flac"));
    player.current = silent;
    scanner.setTargetLoudness(-14.0);
    scanner.trackDidStartPlaying(silent, nullptr);
    ASSERT_EQ(requests.size(), 1u);
    const double inf = std::numeric_limits<double>::infinity();
    // Silence measures as minus infinity. The store gets the target -14.0 as loudness and 0.0 as
    // peak instead, and the gain stays 0.
    finish(0, LoudnessMeasurement{-inf, -inf, 0});
    const auto saved = stored(silent);
    EXPECT_TRUE(saved->loudnessAnalyzed());
    EXPECT_EQ(saved->loudnessLUFS(), -14.0);
    EXPECT_EQ(saved->loudnessGain(), 0.0);
    EXPECT_EQ(saved->loudnessPeak(), 0.0);
}

TEST_F(LoudnessScannerTest, TheUpcomingTrackWaitsFifteenSecondsAndIsDroppedWhileBusy) {
    auto a = track(QStringLiteral("a.flac"));
    auto b = track(QStringLiteral("b.flac"));
    player.current = a;
    scanner.trackDidStartPlaying(a, b);
    ASSERT_EQ(requests.size(), 1u);
    // The wait ends here while request 0 is still open, so no second request is made, and
    // finishing a later does not bring b back.
    clock.advance(15.0);
    EXPECT_EQ(requests.size(), 1u) << "b meets a's analysis still running and is dropped";
    finish(0, LoudnessMeasurement{-10, 0, -4});
    clock.advance(30.0);
    EXPECT_EQ(requests.size(), 1u) << "b waits until it plays itself";
    EXPECT_FALSE(stored(b)->loudnessAnalyzed());
}

TEST_F(LoudnessScannerTest, StablePlaybackAnalysesTheUpcomingTrack) {
    auto a = analysed(QStringLiteral("a.flac"));
    auto b = track(QStringLiteral("b.flac"));
    player.current = a;
    scanner.trackDidStartPlaying(a, b);
    EXPECT_TRUE(requests.empty());
    EXPECT_TRUE(scanner.isWaitingForStablePlayback());
    clock.advance(14.9);
    EXPECT_TRUE(requests.empty());
    // 14.9 + 0.1 reaches 15.0, so the wait ends at fifteen seconds, not after it.
    clock.advance(0.1);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(fileName(0), "b.flac");
    EXPECT_FALSE(scanner.isWaitingForStablePlayback());
    finish(0, LoudnessMeasurement{-12, -1, -2});
    EXPECT_TRUE(stored(b)->loudnessAnalyzed());
}

TEST_F(LoudnessScannerTest, TheWaitIsCancelledOrEndsWithoutAnalysisWhenPlaybackMovesOn) {
    auto a = analysed(QStringLiteral("a.flac"));
    auto b = track(QStringLiteral("b.flac"));
    auto c = track(QStringLiteral("c.flac"));
    auto d = track(QStringLiteral("d.flac"));
    player.current = a;

    // Another track within 15 s: the wait starts over for the new upcoming one.
    scanner.trackDidStartPlaying(a, b);
    clock.advance(10.0);
    player.current = a;
    // b's wait would have ended at 15 s. Restarting at 10 s moves the end to 25 s for c, so at 20
    // s there is still no request and at 25 s there is one.
    scanner.trackDidStartPlaying(a, c);
    clock.advance(10.0);
    EXPECT_TRUE(requests.empty());
    clock.advance(5.0);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(fileName(0), "c.flac");
    finish(0, LoudnessMeasurement{-12, -1, -2});

    // Paused when the time is up.
    scanner.trackDidStartPlaying(a, d);
    // The pause comes after the wait has begun, so the state has to be checked when the time is
    // up. d stays unanalysed and can serve as the upcoming track again below.
    player.state = PlaybackState::paused();
    clock.advance(15.0);
    EXPECT_EQ(requests.size(), 1u);

    // The player moved to another track without telling the scanner.
    player.state = PlaybackState::playing();
    scanner.trackDidStartPlaying(a, d);
    player.current = c;
    clock.advance(15.0);
    EXPECT_EQ(requests.size(), 1u);

    // A stop forgets both tracks.
    player.current = a;
    scanner.trackDidStartPlaying(a, d);
    scanner.playbackStopped();
    EXPECT_FALSE(scanner.isWaitingForStablePlayback());
    EXPECT_FALSE(scanner.nextTrack());
    clock.advance(15.0);
    EXPECT_EQ(requests.size(), 1u);
}

TEST_F(LoudnessScannerTest, AStopDoesNotEndARunningAnalysis) {
    auto a = track(QStringLiteral("a.flac"));
    player.current = a;
    scanner.trackDidStartPlaying(a, nullptr);
    scanner.playbackStopped();
    finish(0, LoudnessMeasurement{-7, 0, -7});
    EXPECT_TRUE(stored(a)->loudnessAnalyzed());
}

TEST_F(LoudnessScannerTest, AnUpcomingVideoIsMarkedWithoutAnalysis) {
    auto a = analysed(QStringLiteral("a.flac"));
    auto video = track(QStringLiteral("clip.mov"));
    scanner.setTargetLoudness(-18.0);
    // The video is marked within this call, with the target as loudness and zero peak and gain,
    // and no request reaches the analyzer.
    scanner.trackDidStartPlaying(a, video);
    EXPECT_FALSE(scanner.isWaitingForStablePlayback());
    EXPECT_TRUE(requests.empty());
    const auto saved = stored(video);
    EXPECT_TRUE(saved->loudnessAnalyzed());
    EXPECT_EQ(saved->loudnessLUFS(), -18.0);
    EXPECT_EQ(saved->loudnessPeak(), 0.0);
    EXPECT_EQ(saved->loudnessGain(), 0.0);
}

TEST_F(LoudnessScannerTest, RepeatOneWaitsForNothingOnceTheTrackIsAnalysed) {
    auto a = analysed(QStringLiteral("a.flac"));
    player.current = a;
    // The same track is both current and upcoming, and being analysed already it gives no request
    // in either role.
    scanner.trackDidStartPlaying(a, a);
    EXPECT_FALSE(scanner.isWaitingForStablePlayback());
    EXPECT_TRUE(requests.empty());
}

TEST_F(LoudnessScannerTest, AFailedAnalysisLeavesTheTrackForALaterTry) {
    auto a = track(QStringLiteral("a.flac"));
    player.current = a;
    scanner.trackDidStartPlaying(a, nullptr);
    // analyze() throws here. The scanner must become idle without storing or applying anything, or
    // the second start below could not make a new request.
    finish(0, std::nullopt);
    EXPECT_FALSE(scanner.isAnalyzing());
    EXPECT_FALSE(stored(a)->loudnessAnalyzed());
    EXPECT_TRUE(player.applied.empty());
    scanner.trackDidStartPlaying(a, nullptr);
    EXPECT_EQ(requests.size(), 2u) << "tried again when it plays again";
}
