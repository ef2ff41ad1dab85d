/*
 * Follows a view state from the player's fields through PlaybackViewStatePublisher to
 * PlaybackStateObserver. The publisher builds a fresh value through a callback and sends it only
 * if it differs from the last one; a DeferralScope holds this back until the outermost scope
 * closes. The observer takes the publisher's current value when it is constructed and from then on
 * signals only changes of status or of the playing flag. The tests change FakePlayer's fields,
 * publish, and count what the recorders received.
 */
#include "playback/PlaybackStateObserver.h"
#include "playback/PlaybackViewState.h"
#include "playback/PlaybackViewStatePublisher.h"

#include <gtest/gtest.h>
#include <memory>

using namespace corvanel;

namespace {

// Stands in for the player: the fields its view state is built from.
struct FakePlayer {
    PlaybackViewState fields = PlaybackViewState::initial();
    // The callback holds this, so a FakePlayer has to stay at one address for as long as its
    // publisher is used. isPlaying is worked out from status on each call, so a test sets status
    // alone and the two cannot disagree.
    PlaybackViewStatePublisher publisher{[this] {
        PlaybackViewState v = fields;
        v.isPlaying = v.status.isPlaying();
        return v;
    }};
};

// Records every value a signal sends.
template <class T>
struct Recorder {
    template <class Sender, class Signal>
    Recorder(Sender* sender, Signal signal) {
        // context is the receiver, so the connection ends with the recorder and the captured this
        // is not used afterwards. T(v) keeps a separate copy of each value.
        QObject::connect(sender, signal, &context, [this](const auto& v) { values.push_back(T(v)); });
    }
    int count() const { return int(values.size()); }
    QObject context;
    std::vector<T> values;
};

PlaybackViewState pausedOnTrack() {
    PlaybackViewState v;
    v.trackID = QUuid::createUuid();
    v.status = PlaybackState::paused();
    v.duration = 180;
    v.currentIndex = 2;
    v.queueCount = 5;
    v.hasPrevious = v.hasNext = true;
    return v;
}

TEST(PlaybackViewStateTest, InitialValueIsEmptyAndIdle) {
    const auto& v = PlaybackViewState::initial();
    EXPECT_EQ(v.trackID, std::nullopt);
    EXPECT_EQ(v.status, PlaybackState::idle());
    EXPECT_FALSE(v.isPlaying);
    EXPECT_EQ(v.currentIndex, -1);
    EXPECT_EQ(v.queueCount, 0);
    EXPECT_EQ(v.playMode, PlayMode::sequential);
    EXPECT_FALSE(v.usesVideoBackend);
    // The same address, not just an equal value: initial() hands out one shared object.
    EXPECT_EQ(&v, &PlaybackViewState::initial());

    PlaybackViewStatePublisher publisher;
    EXPECT_EQ(publisher.playbackViewState(), v);
}

TEST(PlaybackViewStateTest, EqualValuesArePublishedOnce) {
    FakePlayer player;
    Recorder<PlaybackViewState> spy(&player.publisher, &PlaybackViewStatePublisher::playbackViewStateChanged);
    player.publisher.publish();  // same as the initial value
    EXPECT_EQ(spy.count(), 0);
    player.fields = pausedOnTrack();
    player.publisher.publish();
    // Equal to the value sent by the call before, so the count stays at one.
    player.publisher.publish();
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.values.at(0), player.fields);
    EXPECT_EQ(player.publisher.playbackViewState(), player.fields);
}

TEST(PlaybackViewStateTest, DeferredPublicationsSendOnceWhenTheOutermostOperationEnds) {
    FakePlayer player;
    Recorder<PlaybackViewState> spy(&player.publisher, &PlaybackViewStatePublisher::playbackViewStateChanged);
    {
        PlaybackViewStatePublisher::DeferralScope outer(player.publisher);
        player.fields.queueCount = 3;
        player.publisher.publish();
        {
            PlaybackViewStatePublisher::DeferralScope inner(player.publisher);
            player.fields.currentIndex = 1;
            player.publisher.publish();
        }
        EXPECT_EQ(spy.count(), 0);
        EXPECT_TRUE(player.publisher.isPublicationPending());
        // Set after the last publish() call, yet it has to be in the value sent: that value is
        // built when the outer scope closes. One signal then carries queueCount 3, currentIndex 1
        // and isPlaying true.
        player.fields.status = PlaybackState::playing();
    }
    EXPECT_EQ(player.publisher.deferralDepth(), 0);
    EXPECT_FALSE(player.publisher.isPublicationPending());
    ASSERT_EQ(spy.count(), 1);
    const auto sent = spy.values.at(0);
    EXPECT_EQ(sent.queueCount, 3);
    EXPECT_EQ(sent.currentIndex, 1);
    EXPECT_TRUE(sent.isPlaying);

    // Nothing pending: ending a deferral sends nothing.
    { PlaybackViewStatePublisher::DeferralScope scope(player.publisher); }
    EXPECT_EQ(spy.count(), 1);
}

TEST(PlaybackViewStateTest, ObserverStartsFromTheCurrentValue) {
    FakePlayer player;
    player.fields = pausedOnTrack();
    player.publisher.publish();
    int providerCalls = 0;
    PlaybackViewStatePublisher::setSharedProvider([&] {
        ++providerCalls;
        return &player.publisher;
    });
    PlaybackStateObserver observer;
    // The provider refers to locals of this test, so it is cleared before they go. The observer
    // has already asked it, once, in its constructor.
    PlaybackViewStatePublisher::setSharedProvider(nullptr);
    EXPECT_EQ(providerCalls, 1);
    EXPECT_EQ(observer.state(), PlaybackState::paused());
    EXPECT_FALSE(observer.isPlaying());
}

TEST(PlaybackViewStateTest, ObserverChangesOnlyWhenItsFieldsChange) {
    FakePlayer player;
    PlaybackStateObserver observer(&player.publisher);
    Recorder<PlaybackState> stateSpy(&observer, &PlaybackStateObserver::stateChanged);
    Recorder<bool> playingSpy(&observer, &PlaybackStateObserver::isPlayingChanged);
    Recorder<PlaybackViewState> sentSpy(&player.publisher, &PlaybackViewStatePublisher::playbackViewStateChanged);

    player.fields.currentIndex = 4;  // reaches the observer, changes neither field
    player.publisher.publish();
    EXPECT_EQ(sentSpy.count(), 1);
    EXPECT_EQ(stateSpy.count() + playingSpy.count(), 0);

    player.fields.status = PlaybackState::playing();
    player.publisher.publish();
    EXPECT_EQ(stateSpy.count(), 1);
    EXPECT_EQ(playingSpy.count(), 1);
    EXPECT_TRUE(observer.isPlaying());

    player.fields.status = PlaybackState::error(AudioError::loadFailed(QStringLiteral("x")));
    player.publisher.publish();
    EXPECT_FALSE(observer.isPlaying());
    EXPECT_EQ(observer.state().diagnosticName(), QStringLiteral("error.loadFailed"));

    // A different error text is a different state.
    player.fields.status = PlaybackState::error(AudioError::loadFailed(QStringLiteral("y")));
    player.publisher.publish();
    // Three states arrived: playing, error x and error y. The flag went to true and then to false,
    // and y left it false, so it was sent twice.
    EXPECT_EQ(stateSpy.count(), 3);
    EXPECT_EQ(playingSpy.count(), 2);
}

TEST(PlaybackViewStateTest, ObserverOutlivesOrPrecedesItsSource) {
    auto player = std::make_unique<FakePlayer>();
    {
        auto observer = std::make_unique<PlaybackStateObserver>(&player->publisher);
        observer.reset();  // released: later values are dropped
        player->fields.status = PlaybackState::playing();
        player->publisher.publish();
    }
    PlaybackStateObserver survivor(&player->publisher);
    EXPECT_TRUE(survivor.isPlaying());
    // The publisher is destroyed with the player; the survivor answers from the status it last
    // received.
    player.reset();
    EXPECT_TRUE(survivor.isPlaying());

    // The cast gives the null pointer the publisher's type. Without a source the observer stays at
    // idle.
    PlaybackStateObserver orphan(static_cast<PlaybackViewStatePublisher*>(nullptr));
    EXPECT_EQ(orphan.state(), PlaybackState::idle());
}

}  // namespace
