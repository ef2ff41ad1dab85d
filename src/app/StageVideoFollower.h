#pragma once

#include "ui/kit/LibrarySection.h"
#include "ui/kit/WindowControls.h"

#include <QSizeF>
#include <QUuid>
#include <functional>
#include <optional>

class QObject;
class QWidget;

namespace corvanel {

class LibrarySectionLayoutStore;
class PlayerManager;

// What the stage section shows follows the player's visual content: the
// video picture while the current item has one, the stage scene otherwise.
// A video track opens the stage once (unless it is on screen already), and
// the stage's own window takes the video's aspect. Main thread only.
class StageVideoFollower {
public:
    // `stageWindow`: the stage's own window now (null while it has none);
    // `contentChanged` announces a new content; `openStage` brings the stage
    // section on screen.
    StageVideoFollower(LibrarySectionLayoutStore& layout, std::function<QWidget*()> stageWindow,
                       std::function<void(PlaybackVisualSectionContent)> contentChanged,
                       std::function<void()> openStage);

    PlaybackVisualSectionContent content() const { return content_; }
    // The decision on a change of the player's visual content or current
    // track (`visual`: the current item has a picture): a video track opens
    // the stage once in a row (another track in between makes it new
    // again), unless the stage is on screen already or the player
    // moved to it by itself after a failure (`followsFailure`): then the
    // person stays in the section they are in.
    void handlePlaybackVisualContentChange(bool visual, const std::optional<QUuid>& trackID,
                                           bool followsFailure = false);
    std::optional<QUuid> handledVideoTrackID() const { return handledVideoTrackID_; }
    // A person picked the current track `trackID` again (from a list, a
    // file): its picture is decided anew, as for a new track.
    void handleTrackChosenAgain(const QUuid& trackID, bool visual);
    // Decides at each change of `player`'s visual content, for its current
    // track, while `context` lives.
    void follow(PlayerManager& player, QObject* context);

    // The stage window keeps the video's shape while it shows the video.
    void updateVideoWindowAspectRatio();
    // The presentation size of the current video item (zero until known).
    void setVideoPresentationSizeProvider(std::function<QSizeF()> provider) {
        videoPresentationSize_ = std::move(provider);
    }

private:
    LibrarySectionLayoutStore& layout_;
    std::function<QWidget*()> stageWindow_;
    std::function<void(PlaybackVisualSectionContent)> contentChanged_;
    std::function<void()> openStage_;
    PlaybackVisualSectionContent content_ = PlaybackVisualSectionContent::stage;
    std::optional<QUuid> handledVideoTrackID_;
    std::optional<QUuid> lastTrackID_;  // of the last decision
    std::function<QSizeF()> videoPresentationSize_;
};

}  // namespace corvanel
