#pragma once

#include "player/TrackChangeDirection.h"

#include "platform/dispatch/Clock.h"

#include <QByteArray>
#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <functional>
#include <optional>

class QObject;

namespace corvanel {

// Strip count and timings of the blind transition.
struct VenetianBlindConfig {
    int stripCount = 12;
    double staggerDelay = 0.03;
    double stripDuration = 0.3;
    double debounceDelay = 0.15;
};

// The logic of the venetian-blind cover change: which cover is shown, which
// is coming in, when the strips fade and in which order. A debounce merges
// quick track changes into one transition to the last cover; covers decoded
// for keys no longer wanted are dropped. Timers run on the shared clock in the
// thread of `context`. Main thread.
class VenetianBlindState {
public:
    static constexpr double kDecodeSize = 1400.0;

    using ImageCallback = std::function<void(const std::optional<QPixmap>& image)>;
    struct ImageSource {
        // The cached cover of an artwork key at the decode size.
        std::function<std::optional<QPixmap>(const QString& artworkKey)> cached;
        // Decodes `data` under `artworkKey` and answers later on the main thread.
        std::function<void(const std::optional<QByteArray>& data, const std::optional<QString>& artworkKey,
                           ImageCallback callback)>
            request;
    };

    VenetianBlindState(VenetianBlindConfig config, ImageSource source, QObject* context);
    ~VenetianBlindState();

    // The inputs of the view; changes are handled in the track-first order.
    void setReduceMotion(bool on) { reduceMotion_ = on; }
    void appear(const std::optional<QByteArray>& artworkData, const std::optional<QUuid>& trackID,
                TrackChangeDirection direction);
    void update(const std::optional<QByteArray>& artworkData, const std::optional<QUuid>& trackID,
                TrackChangeDirection direction);

    // What to draw.
    bool showsStrips() const { return isAnimating_ && hasTransitionPending_; }
    const std::optional<QPixmap>& displayedImage() const { return displayedImage_; }
    const std::optional<QPixmap>& pendingImage() const { return pendingImage_; }
    const std::optional<QString>& displayedArtworkKey() const { return displayedArtworkKey_; }
    const std::optional<QString>& pendingArtworkKey() const { return pendingArtworkKey_; }
    bool isAnimating() const { return isAnimating_; }
    bool hasTransitionPending() const { return hasTransitionPending_; }
    bool isScheduled() const { return debounce_.isValid(); }
    int stripCount() const { return config_.stripCount; }
    // Opacity of strip `index` at `now`; 1 outside the list.
    double stripOpacity(int index, double now) const;
    // The strip that starts fading first.
    TrackChangeDirection capturedDirection() const { return capturedDirection_; }
    // Number of transitions begun (tests and diagnostics).
    int transitionsStarted() const { return transitionsStarted_; }

private:
    std::optional<QString> currentKey() const;
    void loadDisplayedImage(const std::optional<QString>& key);
    void loadPendingImage(const std::optional<QString>& key);
    void applyDisplayedImage(const std::optional<QPixmap>& image, const std::optional<QString>& key);
    void applyPendingImage(const std::optional<QPixmap>& image, const std::optional<QString>& key);
    void handleTrackChange();
    void handleArtworkKeyChange(const std::optional<QString>& newKey);
    void beginTransition();
    void finishTransition();
    void cancelDebounce();

    VenetianBlindConfig config_;
    ImageSource source_;
    QPointer<QObject> context_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

    std::optional<QByteArray> artworkData_;
    std::optional<QUuid> trackID_;
    TrackChangeDirection direction_ = TrackChangeDirection::next;
    bool reduceMotion_ = false;

    std::optional<QString> displayedArtworkKey_;
    std::optional<QPixmap> displayedImage_;
    std::optional<QString> pendingArtworkKey_;
    std::optional<QPixmap> pendingImage_;
    std::optional<QString> requestedArtworkKey_;
    bool hasTransitionPending_ = false;
    bool isAnimating_ = false;
    TimerHandle debounce_;
    TrackChangeDirection capturedDirection_ = TrackChangeDirection::next;
    double transitionStart_ = 0.0;
    bool stripsFaded_ = false;  // zeros kept after a transition
    int transitionsStarted_ = 0;
};

}  // namespace corvanel
