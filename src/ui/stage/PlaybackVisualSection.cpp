/*
 * Fills the section with one of two views and swaps them when the window manager reports another
 * kind of content. The constructor settles both makers, listens for the change and calls show,
 * which drops the old view, then builds and sizes the new one; resizeEvent keeps it as large as
 * the section.
 */
#include "ui/stage/PlaybackVisualSection.h"

#include "ui/kit/ViewFactories.h"
#include "ui/kit/WindowControls.h"
#include "ui/stage/StagePlaybackView.h"
#include "ui/stage/VideoPlaybackView.h"

namespace corvanel {

PlaybackVisualSection::PlaybackVisualSection(const AppContext& context, Maker makeStage, Maker makeVideo,
                                             QWidget* parent)
    : QWidget(parent), context_(context), makeStage_(std::move(makeStage)), makeVideo_(std::move(makeVideo)),
      shown_(PlaybackVisualSectionContent::stage) {
    if (!makeStage_)
        makeStage_ = [](const AppContext& c, QWidget* p) -> QWidget* { return new StagePlaybackView(c, nullptr, p); };
    if (!makeVideo_)
        makeVideo_ = [](const AppContext& c, QWidget* p) -> QWidget* { return new VideoPlaybackView(c, p); };
    // Without a window manager the stage is shown and no signal switches it.
    const auto content = context.windowManager ? context.windowManager->playbackVisualSectionContent()
                                               : PlaybackVisualSectionContent::stage;
    if (context.windowManager)
        connect(context.windowManager, &WindowControls::playbackVisualSectionContentChanged, this,
                [this](PlaybackVisualSectionContent c) {
                    // A repeat of the kind on screen keeps its view; one deleted elsewhere reads
                    // as null through the QPointer and is built again.
                    if (c != shown_ || !content_)
                        show(c);
                });
    show(content);
}

void PlaybackVisualSection::show(PlaybackVisualSectionContent content) {
    if (content_) {
        // Its hide runs first (pointer shown again, route watching stopped).
        content_->hide();
        // Deferred, so a call still running in the old view can return first.
        content_->deleteLater();
        content_ = nullptr;
    }
    shown_ = content;
    QWidget* view = content == PlaybackVisualSectionContent::stage ? makeStage_(context_, this) : makeVideo_(context_, this);
    content_ = view;
    // A maker may return null; the next change signal then tries again, even for the same kind.
    if (view) {
        view->setGeometry(rect());
        view->show();
    }
}

void PlaybackVisualSection::resizeEvent(QResizeEvent*) {
    if (content_)
        content_->setGeometry(rect());
}

void PlaybackVisualSection::registerView() {
    ViewFactories::setSectionContent(LibrarySection::stage, [](const AppContext& context) -> QWidget* {
        return new PlaybackVisualSection(context);
    });
}

}  // namespace corvanel
