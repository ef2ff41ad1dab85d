/*
 * Checks a VisualContentDetector on its own, with a fake engine and clock, by collecting the
 * states it passes to its callback. An item is decided only after watch(true); a ready item with
 * nothing known becomes audio only once a wait has run out, and loading another item cancels that
 * wait.
 */
#include "playback/VisualContentDetector.h"

#include "support/FakeClock.h"
#include "support/FakeMediaPlayerEngine.h"

#include <QObject>
#include <gtest/gtest.h>
#include <vector>

using namespace corvanel;
using namespace corvanel::test;

namespace {

// The detector is declared last, so the engine, context and vector it uses are built before it and
// destroyed after it.
class VisualContentDetectorTest : public ::testing::Test {
protected:
    VisualContentDetectorTest()
        : detector(engine, &context, [this](PlaybackVisualContentState s) { changes.push_back(s); }) {}

    // Follows the order of a load: forget the old item, set the new one, then start watching.
    void loadStream() {
        detector.forgetItem();
        engine.setItem(QUrl(QStringLiteral("http://radio.example/live")), QString(), true);
        detector.watch(true);
    }

    FakeClock clock;
    QObject context;
    FakeMediaPlayerEngine engine;
    std::vector<PlaybackVisualContentState> changes;
    VisualContentDetector detector;
};

}  // namespace

TEST_F(VisualContentDetectorTest, OnlyAWatchedItemIsDecided) {
    engine.setItem(QUrl::fromLocalFile(QStringLiteral("/videos/a.mp4")), QString(), false);
    detector.handleStreams(MediaPlayerStreams{0, 1});
    detector.markReady();
    clock.advance(1.0);
    EXPECT_TRUE(changes.empty());
    // An explicit state is accepted even though the item is not watched.
    detector.setState(PlaybackVisualContentState::visual);
    detector.setState(PlaybackVisualContentState::visual);
    EXPECT_EQ(changes, std::vector{PlaybackVisualContentState::visual}) << "a repeated state is not reported";
}

TEST_F(VisualContentDetectorTest, AReadyStreamWithNothingKnownIsAudioOnlyAfterTheWait) {
    loadStream();
    detector.markReady();
    clock.advance(VisualContentDetector::kAudioOnlyConfirmationDelay - 0.01);
    EXPECT_EQ(detector.state(), PlaybackVisualContentState::unknown);
    clock.advance(0.02);
    EXPECT_EQ(detector.state(), PlaybackVisualContentState::audioOnly);
}

TEST_F(VisualContentDetectorTest, AWaitForAnItemThatWentAwayDoesNothing) {
    loadStream();
    detector.markReady();
    const quint64 generation = detector.loadGeneration();
    loadStream();
    // Each load raises the generation by one. The second stream is never marked ready, so any
    // change reported now could come only from the first one's wait.
    EXPECT_EQ(detector.loadGeneration(), generation + 1);
    clock.advance(1.0);
    EXPECT_TRUE(changes.empty());
}
