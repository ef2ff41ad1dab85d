/*
 * Decides when a playing video should bring up the stage section, and fits the stage window's
 * proportions to the picture. The player's signals enter through follow() and end in
 * handlePlaybackVisualContentChange, which reports a change of content, updates the aspect and
 * opens the stage at most once for a video until another track comes or the same one is chosen
 * again.
 */
#include "app/StageVideoFollower.h"

#include "app/LibrarySectionLayoutStore.h"
#include "app/WindowGeometry.h"
#include "model/Track.h"
#include "playback/PlaybackVisualContentState.h"
#include "player/PlayerManager.h"
#include "player/PlayerState.h"
#include "ui/kit/WindowSystem.h"

namespace corvanel {

StageVideoFollower::StageVideoFollower(LibrarySectionLayoutStore& layout, std::function<QWidget*()> stageWindow,
                                       std::function<void(PlaybackVisualSectionContent)> contentChanged,
                                       std::function<void()> openStage)
    : layout_(layout),
      stageWindow_(std::move(stageWindow)),
      contentChanged_(std::move(contentChanged)),
      openStage_(std::move(openStage)) {}

void StageVideoFollower::handlePlaybackVisualContentChange(bool visual, const std::optional<QUuid>& trackID,
                                                           bool followsFailure) {
    const auto content = visual ? PlaybackVisualSectionContent::video : PlaybackVisualSectionContent::stage;
    if (content != content_) {
        content_ = content;
        if (contentChanged_)
            contentChanged_(content);
    }
    // Runs even when the kind of content is unchanged, since the next video may have another
    // shape.
    updateVideoWindowAspectRatio();
    // A video that comes back after other tracks is decided again.
    if (trackID != lastTrackID_) {
        lastTrackID_ = trackID;
        // Video A is remembered as handled; song B clears that, so A opens the stage again when it
        // returns. Repeated signals during A change nothing, so a stage closed by hand stays
        // closed.
        if (handledVideoTrackID_ != trackID)
            handledVideoTrackID_.reset();
    }
    if (!visual || !trackID || handledVideoTrackID_ == trackID)
        return;
    const auto layout = layout_.storedLayout();
    // Remembered before openStage_ runs, so a signal arriving while the stage opens finds the
    // track already handled.
    handledVideoTrackID_ = trackID;
    if (layout.drawer == LibrarySection::stage || layout.detached.contains(LibrarySection::stage))
        return;  // already on screen: only remembered
    if (followsFailure)
        return;  // nobody chose it: only remembered
    if (openStage_)
        openStage_();
}

// Choosing the current track again counts as a new request: its handled mark is dropped, and the
// usual decision then runs as if the video had just come.
void StageVideoFollower::handleTrackChosenAgain(const QUuid& trackID, bool visual) {
    if (handledVideoTrackID_ == trackID)
        handledVideoTrackID_.reset();
    lastTrackID_ = trackID;
    handlePlaybackVisualContentChange(visual, trackID);
}

// The connections last as long as context, while the lambdas use this object and the player, so
// context must not outlive either.
void StageVideoFollower::follow(PlayerManager& player, QObject* context) {
    QObject::connect(&player.state(), &PlayerState::visualContentStateChanged, context,
                     [this, &player](PlaybackVisualContentState state) {
                         const auto track = player.currentTrack();
                         handlePlaybackVisualContentChange(state == PlaybackVisualContentState::visual,
                                                           track ? std::optional<QUuid>(track->id()) : std::nullopt,
                                                           player.state().currentTrackFollowsFailure());
                     });
    QObject::connect(&player, &PlayerManager::currentTrackChosenAgain, context,
                     [this, &player](const std::shared_ptr<Track>& track) {
                         if (track)
                             handleTrackChosenAgain(track->id(), player.state().currentVisualContentState() ==
                                                                     PlaybackVisualContentState::visual);
                     });
}

void StageVideoFollower::updateVideoWindowAspectRatio() {
    // Called unchecked, unlike the other callbacks: it must be set, but may return null while
    // there is no stage window.
    QWidget* window = stageWindow_();
    if (!window)
        return;
    // Without a video the window may take any shape, so the constraint is lifted.
    if (content_ == PlaybackVisualSectionContent::stage) {
        WindowSystem::shared().setContentAspect(window, std::nullopt);
        return;
    }
    const QSizeF size = videoPresentationSize_ ? videoPresentationSize_() : QSizeF();
    // When the size yields no aspect, for example because it is not known yet, the window keeps
    // the constraint it had.
    if (const auto aspect = WindowGeometry::videoWindowAspect(size))
        WindowSystem::shared().setContentAspect(window, aspect);
}

}  // namespace corvanel
