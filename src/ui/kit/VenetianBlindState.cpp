/*
 * Decides which cover is shown and when it gives way to the next, without drawing anything.
 * appear() loads the first cover; update() compares ids and artwork keys and either swaps the
 * cover in place or schedules beginTransition(), whose strips run until finishTransition() makes
 * the pending cover the displayed one. Image answers may come late, so they are matched against
 * the current keys before being stored. Callbacks hold a copy of alive_ and check it before
 * touching the object.
 */
#include "ui/kit/VenetianBlindState.h"

#include "ui/kit/AnimatedValue.h"
#include "ui/kit/ArtworkKeys.h"

#include <algorithm>

namespace corvanel {
namespace {

// Both absent, or both present and equal.
bool same(const std::optional<QString>& a, const std::optional<QString>& b) { return a == b; }
// Both present and equal.
bool matches(const std::optional<QString>& a, const std::optional<QString>& b) { return a && b && *a == *b; }

}  // namespace

VenetianBlindState::VenetianBlindState(VenetianBlindConfig config, ImageSource source, QObject* context)
    : config_(config), source_(std::move(source)), context_(context) {
    config_.stripCount = std::max(0, config_.stripCount);
}

VenetianBlindState::~VenetianBlindState() {
    *alive_ = false;
    debounce_.cancel();
}

std::optional<QString> VenetianBlindState::currentKey() const {
    return artworkCacheKey(artworkData_, kPlayerArtworkNamespace);
}

void VenetianBlindState::appear(const std::optional<QByteArray>& artworkData, const std::optional<QUuid>& trackID,
                                TrackChangeDirection direction) {
    artworkData_ = artworkData;
    trackID_ = trackID;
    direction_ = direction;
    stripsFaded_ = false;
    displayedArtworkKey_ = currentKey();
    requestedArtworkKey_ = displayedArtworkKey_;
    loadDisplayedImage(displayedArtworkKey_);
}

void VenetianBlindState::update(const std::optional<QByteArray>& artworkData, const std::optional<QUuid>& trackID,
                                TrackChangeDirection direction) {
    // Both old values must be read before the fields are overwritten. A first track, or the loss
    // of one, does not count as a track change and starts no strips.
    const std::optional<QString> oldKey = currentKey();
    const std::optional<QUuid> oldTrack = trackID_;
    artworkData_ = artworkData;
    trackID_ = trackID;
    direction_ = direction;
    // The track observer runs first, so a cover arriving with its track
    // only retargets the scheduled transition.
    if (oldTrack && trackID && *oldTrack != *trackID)
        handleTrackChange();
    const std::optional<QString> newKey = currentKey();
    if (newKey != oldKey)
        handleArtworkKeyChange(newKey);
}

// A cached cover appears at once; on a miss the old image is cleared, not kept, until the answer
// comes.
void VenetianBlindState::loadDisplayedImage(const std::optional<QString>& key) {
    if (key && source_.cached) {
        if (auto image = source_.cached(*key)) {
            displayedImage_ = image;
            return;
        }
    }
    displayedImage_.reset();
    if (!source_.request)
        return;
    source_.request(key ? artworkData_ : std::nullopt, key,
                    [this, alive = alive_, key](const std::optional<QPixmap>& image) {
                        if (*alive)
                            applyDisplayedImage(image, key);
                    });
}

void VenetianBlindState::loadPendingImage(const std::optional<QString>& key) {
    if (key && source_.cached) {
        if (auto image = source_.cached(*key)) {
            pendingImage_ = image;
            return;
        }
    }
    pendingImage_.reset();
    if (!source_.request)
        return;
    source_.request(key ? artworkData_ : std::nullopt, key,
                    [this, alive = alive_, key](const std::optional<QPixmap>& image) {
                        if (*alive)
                            applyPendingImage(image, key);
                    });
}

void VenetianBlindState::applyDisplayedImage(const std::optional<QPixmap>& image, const std::optional<QString>& key) {
    if (same(displayedArtworkKey_, key))
        displayedImage_ = image;
}

void VenetianBlindState::applyPendingImage(const std::optional<QPixmap>& image, const std::optional<QString>& key) {
    if (!same(requestedArtworkKey_, key) || !key)
        return;
    // The transition may have finished while the cover was decoding; its key is then the displayed
    // one and the image goes there.
    if (matches(pendingArtworkKey_, key))
        pendingImage_ = image;
    else if (matches(displayedArtworkKey_, key))
        displayedImage_ = image;
}

void VenetianBlindState::cancelDebounce() {
    debounce_.cancel();
    // handleArtworkKeyChange() and isScheduled() read the handle, so it is emptied as well as
    // cancelled.
    debounce_ = TimerHandle();
}

void VenetianBlindState::handleTrackChange() {
    const std::optional<QString> key = currentKey();
    requestedArtworkKey_ = key;
    // Swaps without strips. Clearing hasTransitionPending_ also hides a fade still running, and
    // its end timer then leaves the displayed cover alone.
    if (reduceMotion_) {
        displayedArtworkKey_ = key;
        loadDisplayedImage(key);
        pendingArtworkKey_.reset();
        pendingImage_.reset();
        hasTransitionPending_ = false;
        cancelDebounce();
        return;
    }
    // The running fade keeps its start and its end timer; only the cover coming in and the
    // direction are replaced.
    if (isAnimating_) {
        pendingArtworkKey_ = key;
        loadPendingImage(key);
        hasTransitionPending_ = true;
        capturedDirection_ = direction_;
        return;
    }
    cancelDebounce();
    capturedDirection_ = direction_;
    pendingArtworkKey_ = key;
    loadPendingImage(key);
    hasTransitionPending_ = true;
    // Each further change starts the wait anew: with 0.15 s, changes at 0 and 0.1 s give one
    // transition at 0.25 s.
    debounce_ = Clock::shared().schedule(config_.debounceDelay, context_.data(), [this, alive = alive_] {
        if (*alive)
            beginTransition();
    });
}

void VenetianBlindState::handleArtworkKeyChange(const std::optional<QString>& newKey) {
    // Losing the artwork does not blank the cover by itself; a scheduled transition still finds
    // the key missing in beginTransition().
    if (!newKey)
        return;
    if (matches(displayedArtworkKey_, newKey))
        return;
    // New artwork with no transition waiting or running is swapped in without strips.
    if (!debounce_.isValid() && !isAnimating_) {
        requestedArtworkKey_ = newKey;
        displayedArtworkKey_ = newKey;
        loadDisplayedImage(newKey);
        return;
    }
    requestedArtworkKey_ = newKey;
    pendingArtworkKey_ = newKey;
    loadPendingImage(newKey);
    hasTransitionPending_ = true;
}

void VenetianBlindState::beginTransition() {
    debounce_ = TimerHandle();
    const std::optional<QString> key = currentKey();
    requestedArtworkKey_ = key;
    pendingArtworkKey_ = key;
    loadPendingImage(key);
    // Tracks that share a cover need no strips.
    if (same(displayedArtworkKey_, key)) {
        hasTransitionPending_ = false;
        return;
    }
    isAnimating_ = true;
    hasTransitionPending_ = true;
    stripsFaded_ = false;
    transitionStart_ = Clock::shared().monotonicSeconds();
    ++transitionsStarted_;
    const int n = config_.stripCount;
    // The last strip starts after n - 1 staggers. With the defaults it ends at 0.03 * 11 + 0.3 =
    // 0.63 s, and the timer fires 0.05 s later.
    const double finishAfter = config_.staggerDelay * (n - 1) + config_.stripDuration + 0.05;
    Clock::shared().schedule(finishAfter, context_.data(), [this, alive = alive_] {
        if (*alive)
            finishTransition();
    });
}

void VenetianBlindState::finishTransition() {
    if (hasTransitionPending_) {
        displayedArtworkKey_ = pendingArtworkKey_;
        // May still be empty if decoding is slower than the strips; applyPendingImage() then fills
        // it in.
        displayedImage_ = pendingImage_;
    }
    isAnimating_ = false;
    hasTransitionPending_ = false;
    pendingArtworkKey_.reset();
    pendingImage_.reset();
    stripsFaded_ = true;
}

double VenetianBlindState::stripOpacity(int index, double now) const {
    const int n = config_.stripCount;
    if (index < 0 || index >= n)
        return 1.0;
    if (!isAnimating_)
        return stripsFaded_ ? 0.0 : 1.0;
    // previous fades left to right; next and jump right to left.
    const int position = capturedDirection_ == TrackChangeDirection::previous ? index : n - 1 - index;
    // With 12 strips going next, strip 11 starts at once and strip 0 after 0.33 s. The caller's
    // now must be on the scale of monotonicSeconds().
    const double start = transitionStart_ + config_.staggerDelay * position;
    // Without a duration there is nothing to divide by, so the strip switches off at its start.
    if (config_.stripDuration <= 0.0)
        return now >= start ? 0.0 : 1.0;
    return 1.0 - Easing::easeInOut((now - start) / config_.stripDuration);
}

}  // namespace corvanel
