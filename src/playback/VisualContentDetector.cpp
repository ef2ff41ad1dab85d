/*
 * Decides from scattered engine reports whether a watched stream shows a picture. Readiness, found
 * streams and size changes each end in evaluate(), which settles the state or starts one wait
 * before it assumes audio only. The owner must call forgetItem() between items, then watch() for
 * the new one.
 */
#include "playback/VisualContentDetector.h"

#include "platform/media/MediaPlayerEngine.h"

#include <optional>

namespace corvanel {

VisualContentDetector::VisualContentDetector(const MediaPlayerEngine& engine, QObject* context,
                                             std::function<void(PlaybackVisualContentState)> changed)
    : engine_(engine), context_(context), changed_(std::move(changed)) {}

void VisualContentDetector::setState(PlaybackVisualContentState state) {
    if (state == state_)
        return;
    // Stored before the callback, so a listener that reads state() sees the new value.
    state_ = state;
    if (changed_)
        changed_(state);
}

void VisualContentDetector::forgetItem() {
    // Makes a wait begun for the old item recognizable as outdated. The published state is left
    // alone; the owner sets it.
    ++loadGeneration_;
    confirmation_.cancel();
    confirmation_ = {};
    assetState_ = PlaybackVisualContentState::unknown;
    itemReady_ = false;
    watching_ = false;
}

void VisualContentDetector::markReady() {
    itemReady_ = true;
    evaluate(false);
}

void VisualContentDetector::handleStreams(const MediaPlayerStreams& streams) {
    // Video wins: one video and two audio streams give visual, audio alone gives audioOnly, and
    // neither leaves the question open.
    assetState_ = streams.video > 0   ? PlaybackVisualContentState::visual
                  : streams.audio > 0 ? PlaybackVisualContentState::audioOnly
                                      : PlaybackVisualContentState::unknown;
    evaluate(false);
}

void VisualContentDetector::evaluate(bool confirmAudioOnly) {
    if (!watching_ || !engine_.hasItem())
        return;
    const QSize size = engine_.presentationSize();
    std::optional<PlaybackVisualContentState> decision;
    // A real size outranks the stream list, so a stream judged audio only can still turn visual
    // later.
    if (size.width() > 0 && size.height() > 0)
        decision = PlaybackVisualContentState::visual;
    else if (assetState_ != PlaybackVisualContentState::unknown)
        decision = assetState_;
    else if (itemReady_ && confirmAudioOnly)
        decision = PlaybackVisualContentState::audioOnly;
    if (!decision) {
        // One wait at a time: further reports while it is pending do not prolong it.
        if (itemReady_ && !confirmation_.isValid()) {
            const quint64 generation = loadGeneration_;
            confirmation_ = Clock::shared().schedule(kAudioOnlyConfirmationDelay, context_, [this, generation] {
                confirmation_ = {};
                if (generation != loadGeneration_)
                    return;
                evaluate(true);
            });
        }
        return;
    }
    confirmation_.cancel();
    confirmation_ = {};
    setState(*decision);
}

}  // namespace corvanel
