#pragma once

#include "playback/PlaybackViewState.h"

#include <QObject>
#include <functional>

namespace corvanel {

// Holds the player's last published view state and sends every new value.
// The player gives it a builder that reads its fields; publish() builds a
// value and sends it only when it differs from the last one. Operations that
// change several fields defer publication (DeferralScope) so that nested
// changes publish once, when the outermost one ends. Main thread.
class PlaybackViewStatePublisher : public QObject {
    Q_OBJECT

public:
    using Builder = std::function<PlaybackViewState()>;

    explicit PlaybackViewStatePublisher(Builder builder = {}, QObject* parent = nullptr);
    ~PlaybackViewStatePublisher() override;

    void setBuilder(Builder builder);
    // The last published value; PlaybackViewState::initial() at first.
    const PlaybackViewState& playbackViewState() const { return current_; }

    // Builds and sends the current value unless publication is deferred,
    // in which case it is marked pending.
    void publish();

    int deferralDepth() const { return depth_; }
    bool isPublicationPending() const { return pending_; }
    void beginDeferral();
    // The call that brings the depth back to 0 publishes once when a
    // publication is pending.
    void endDeferral();

    class DeferralScope {
    public:
        explicit DeferralScope(PlaybackViewStatePublisher& publisher) : publisher_(publisher) {
            publisher_.beginDeferral();
        }
        ~DeferralScope() { publisher_.endDeferral(); }
        DeferralScope(const DeferralScope&) = delete;
        DeferralScope& operator=(const DeferralScope&) = delete;

    private:
        PlaybackViewStatePublisher& publisher_;
    };

    // The player's publisher. The player installs a provider that returns
    // it, creating the player when needed; none while no provider is set.
    using Provider = std::function<PlaybackViewStatePublisher*()>;
    static void setSharedProvider(Provider provider);
    static PlaybackViewStatePublisher* shared();

Q_SIGNALS:
    void playbackViewStateChanged(const corvanel::PlaybackViewState& state);

private:
    Builder builder_;
    PlaybackViewState current_ = PlaybackViewState::initial();
    int depth_ = 0;
    bool pending_ = false;
};

}  // namespace corvanel
