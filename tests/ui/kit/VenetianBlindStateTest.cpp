/*
 * Drives the venetian blind's state through track and cover changes with a fake clock and image
 * requests that wait until a test answers them. A test first lets appear() show a cover, then
 * calls update() and advances the clock past the 0.15 s wait to start the strips, and past their
 * fade to end them. Keys and pictures are checked apart, because the key of a new cover can be on
 * display before its picture has arrived.
 */
#include "player/TrackChangeDirection.h"
#include "support/FakeClock.h"
#include "ui/kit/ArtworkKeys.h"
#include "ui/kit/VenetianBlindState.h"

#include <QHash>
#include <QObject>
#include <QPixmap>
#include <gtest/gtest.h>

namespace corvanel {
namespace {

// The blind's image loads: covers named by key, answered when the test says so.
class BlindTest : public ::testing::Test {
protected:
    // Twelve strips start 0.03 s apart and fade for 0.3 s each, after a wait of 0.15 s. The
    // source's lambdas reach cache and requests through this, so both are declared before state
    // and outlive it.
    BlindTest() : state(VenetianBlindConfig{12, 0.03, 0.3, 0.15}, source(), &context) {}
    VenetianBlindState::ImageSource source() {
        VenetianBlindState::ImageSource s;
        s.cached = [this](const QString& key) -> std::optional<QPixmap> {
            if (cache.contains(key))
                return cache.value(key);
            return std::nullopt;
        };
        s.request = [this](const std::optional<QByteArray>&, const std::optional<QString>& key,
                           VenetianBlindState::ImageCallback cb) {
            requests.append({key, std::move(cb)});
        };
        return s;
    }
    static QPixmap pixmap(QColor c) {
        QPixmap p(4, 4);
        p.fill(c);
        return p;
    }
    // Answers every outstanding request with a picture of its own.
    void answerAll() {
        // The list is moved out before the callbacks run, so a request made by a callback joins
        // the new list and waits for the next answerAll() instead of changing the one being
        // walked.
        auto pending = std::move(requests);
        requests.clear();
        for (auto& [key, cb] : pending)
            cb(key ? std::optional<QPixmap>(pixmap(Qt::red)) : std::nullopt);
    }
    // Equal letters give equal bytes and so equal artwork keys, which lets a test give two tracks
    // the same cover.
    static QByteArray cover(char c) { return QByteArray(64, c); }
    static std::optional<QString> artworkKeyOf(char c) { return artworkCacheKey(cover(c), kPlayerArtworkNamespace); }

    test::FakeClock clock;
    QObject context;
    QHash<QString, QPixmap> cache;
    QList<std::pair<std::optional<QString>, VenetianBlindState::ImageCallback>> requests;
    VenetianBlindState state;
    QUuid a = QUuid::createUuid(), b = QUuid::createUuid(), c = QUuid::createUuid(), d = QUuid::createUuid();
};

TEST_F(BlindTest, QuickChangesGiveOneTransitionInTheLastDirection) {
    state.appear(cover('a'), a, TrackChangeDirection::next);
    answerAll();
    ASSERT_TRUE(state.displayedImage());
    state.update(cover('b'), b, TrackChangeDirection::next);
    clock.advance(0.1);
    state.update(cover('c'), c, TrackChangeDirection::jump);
    clock.advance(0.1);
    state.update(cover('d'), d, TrackChangeDirection::previous);
    answerAll();
    // 0.2 s have passed since the change to b, longer than the wait, so a later change must have
    // started the wait again.
    EXPECT_EQ(state.transitionsStarted(), 0);
    clock.advance(0.16);
    EXPECT_EQ(state.transitionsStarted(), 1);
    EXPECT_TRUE(state.showsStrips());
    EXPECT_EQ(state.capturedDirection(), TrackChangeDirection::previous);
    const double now = clock.monotonicSeconds();
    EXPECT_LT(state.stripOpacity(0, now + 0.1), 1.0);  // previous: strip 0 first
    // Strip 11 starts 11 * 0.03 = 0.33 s in, so at 0.1 s it is still whole.
    EXPECT_EQ(state.stripOpacity(11, now + 0.1), 1.0);
    EXPECT_EQ(state.pendingArtworkKey(), artworkKeyOf('d'));
    // The last strip starts at 0.33 s and fades until 0.63 s; this step of 0.681 s takes the clock
    // past that.
    clock.advance(0.03 * 11 + 0.3 + 0.05 + 0.001);
    EXPECT_FALSE(state.isAnimating());
    EXPECT_EQ(state.displayedArtworkKey(), artworkKeyOf('d'));
    EXPECT_EQ(state.transitionsStarted(), 1);
}

TEST_F(BlindTest, ChangesDuringATransitionOnlyRetargetIt) {
    state.appear(cover('a'), a, TrackChangeDirection::next);
    answerAll();
    state.update(cover('b'), b, TrackChangeDirection::next);
    clock.advance(0.16);
    answerAll();
    ASSERT_TRUE(state.isAnimating());
    const double now = clock.monotonicSeconds();
    EXPECT_LT(state.stripOpacity(11, now + 0.1), 1.0);  // next: the last strip first
    EXPECT_EQ(state.stripOpacity(0, now + 0.1), 1.0);
    clock.advance(0.2);
    // The target changes at once, without a second wait, and the running strips go on.
    state.update(cover('c'), c, TrackChangeDirection::next);
    EXPECT_EQ(state.transitionsStarted(), 1);
    EXPECT_EQ(state.pendingArtworkKey(), artworkKeyOf('c'));
    answerAll();
    EXPECT_TRUE(state.pendingImage());
    clock.advance(1.0);
    EXPECT_EQ(state.transitionsStarted(), 1);
    EXPECT_EQ(state.displayedArtworkKey(), artworkKeyOf('c'));
    EXPECT_TRUE(state.displayedImage());
    EXPECT_FALSE(state.isScheduled());
}

TEST_F(BlindTest, SameCoverAnimatesNothingAndCoverChangesSwapWhenIdle) {
    state.appear(cover('a'), a, TrackChangeDirection::next);
    answerAll();
    state.update(cover('a'), b, TrackChangeDirection::next);  // same bytes on another track
    clock.advance(0.2);
    EXPECT_EQ(state.transitionsStarted(), 0);
    EXPECT_FALSE(state.hasTransitionPending());
    state.update(cover('e'), b, TrackChangeDirection::next);  // the bytes change, the track stays
    EXPECT_EQ(state.displayedArtworkKey(), artworkKeyOf('e'));
    EXPECT_FALSE(state.isScheduled());
    state.update(std::nullopt, b, TrackChangeDirection::next);  // bytes gone: the cover stays
    EXPECT_EQ(state.displayedArtworkKey(), artworkKeyOf('e'));
}

TEST_F(BlindTest, ReduceMotionSwapsAtOnceAndCancelsTheWait) {
    state.appear(cover('a'), a, TrackChangeDirection::next);
    answerAll();
    state.update(cover('b'), b, TrackChangeDirection::next);
    EXPECT_TRUE(state.isScheduled());
    state.setReduceMotion(true);
    state.update(cover('c'), c, TrackChangeDirection::next);
    EXPECT_FALSE(state.isScheduled());
    EXPECT_EQ(state.displayedArtworkKey(), artworkKeyOf('c'));
    // Long enough for the wait begun for b to run out, had it not been cancelled.
    clock.advance(1.0);
    EXPECT_EQ(state.transitionsStarted(), 0);
}

TEST_F(BlindTest, StaleDecodesAreDroppedAndCachedCoversShowAtOnce) {
    cache.insert(*artworkKeyOf('a'), pixmap(Qt::blue));
    state.appear(cover('a'), a, TrackChangeDirection::next);
    EXPECT_TRUE(requests.isEmpty());
    ASSERT_TRUE(state.displayedImage());
    state.update(cover('b'), b, TrackChangeDirection::next);
    // Takes b's request out of the list, so the answerAll() at the end answers only what was asked
    // for after it.
    auto stale = std::move(requests);
    requests.clear();
    state.update(cover('c'), c, TrackChangeDirection::next);
    clock.advance(0.2);
    clock.advance(1.0);  // the transition to c ends before any cover arrives
    for (auto& [key, cb] : stale)
        cb(pixmap(Qt::green));  // the answer for b
    EXPECT_EQ(state.displayedArtworkKey(), artworkKeyOf('c'));
    EXPECT_FALSE(state.displayedImage());  // still the placeholder for c
    answerAll();
    EXPECT_TRUE(state.displayedImage());
}

}  // namespace
}  // namespace corvanel
