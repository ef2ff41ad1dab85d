#include "app/StageVideoFollower.h"

#include "app/LibrarySectionLayoutStore.h"
#include "app/WindowGeometry.h"
#include "ui/kit/WindowSystem.h"

namespace corvanel {

StageVideoFollower::StageVideoFollower(LibrarySectionLayoutStore& layout, std::function<QWidget*()> stageWindow,
                                       std::function<void(PlaybackVisualSectionContent)> contentChanged,
                                       std::function<void()> openStage)
    : layout_(layout),
      stageWindow_(std::move(stageWindow)),
      contentChanged_(std::move(contentChanged)),
      openStage_(std::move(openStage)) {}

void StageVideoFollower::handlePlaybackVisualContentChange(bool visual, const std::optional<QUuid>& trackID) {
    const auto content = visual ? PlaybackVisualSectionContent::video : PlaybackVisualSectionContent::stage;
    if (content != content_) {
        content_ = content;
        if (contentChanged_)
            contentChanged_(content);
    }
    updateVideoWindowAspectRatio();
    if (!visual || !trackID || handledVideoTrackID_ == trackID)
        return;
    const auto layout = layout_.storedLayout();
    handledVideoTrackID_ = trackID;
    if (layout.drawer == LibrarySection::stage || layout.detached.contains(LibrarySection::stage))
        return;  // already on screen: only remembered
    if (openStage_)
        openStage_();
}

void StageVideoFollower::updateVideoWindowAspectRatio() {
    QWidget* window = stageWindow_();
    if (!window)
        return;
    if (content_ == PlaybackVisualSectionContent::stage) {
        WindowSystem::shared().setContentAspect(window, std::nullopt);
        return;
    }
    const QSizeF size = videoPresentationSize_ ? videoPresentationSize_() : QSizeF();
    if (const auto aspect = WindowGeometry::videoWindowAspect(size))
        WindowSystem::shared().setContentAspect(window, aspect);
}

}  // namespace corvanel
