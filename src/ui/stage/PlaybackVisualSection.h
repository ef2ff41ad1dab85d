#pragma once

#include "ui/kit/AppContext.h"

#include <QPointer>
#include <QWidget>
#include <functional>

namespace corvanel {

enum class PlaybackVisualSectionContent;

// The stage section's content: the stage while audio plays, the video while
// the current item has a picture, as the window manager decides. A change
// replaces one view by a fresh one of the other kind.
class PlaybackVisualSection : public QWidget {
    Q_OBJECT
public:
    using Maker = std::function<QWidget*(const AppContext& context, QWidget* parent)>;

    // `makeStage` and `makeVideo` build the two halves (tests give light
    // stand-ins); empty ones build StagePlaybackView and VideoPlaybackView.
    explicit PlaybackVisualSection(const AppContext& context, Maker makeStage = {}, Maker makeVideo = {},
                                   QWidget* parent = nullptr);

    PlaybackVisualSectionContent shownContent() const { return shown_; }
    QWidget* content() const { return content_; }

    // Registers the section's content with the shell.
    static void registerView();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void show(PlaybackVisualSectionContent content);

    AppContext context_;
    Maker makeStage_;
    Maker makeVideo_;
    PlaybackVisualSectionContent shown_;
    QPointer<QWidget> content_;
};

}  // namespace corvanel
