#pragma once

#include "ui/kit/LibrarySection.h"
#include "ui/kit/WindowControls.h"

#include <QSizeF>
#include <QUuid>
#include <functional>
#include <optional>

class QWidget;

namespace corvanel {

class LibrarySectionLayoutStore;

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
    // the stage once, unless the stage is on screen already.
    void handlePlaybackVisualContentChange(bool visual, const std::optional<QUuid>& trackID);
    std::optional<QUuid> handledVideoTrackID() const { return handledVideoTrackID_; }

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
    std::function<QSizeF()> videoPresentationSize_;
};

}  // namespace corvanel
