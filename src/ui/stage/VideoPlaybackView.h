#pragma once

#include "platform/dispatch/Clock.h"
#include "ui/kit/AppContext.h"

#include <QPointer>
#include <QWidget>

namespace corvanel {

class AudioRouteManager;
class ChromeFade;
class VideoSystemControlsCoordinator;
class PlaybackVisualChromeVisibility;
class PlayerVideoSurface;
class VideoPlaybackService;
class VideoTransportOverlay;
class VideoTransportPlayer;

// What the video view shows and drives; members left null come from the
// context's player and the shared coordinator.
struct VideoPlaybackParts {
    VideoPlaybackService* video = nullptr;
    VideoTransportPlayer* transport = nullptr;
    AudioRouteManager* routes = nullptr;
    VideoSystemControlsCoordinator* systemControls = nullptr;
};

// The video half of the stage section: the picture, a shade at its bottom and
// the transport bar over it. In a window the bar hides 3 s after the last
// activity (pointer moves over the picture, any control or shortcut); in full
// screen it follows the shared chrome visibility, which also hides the pointer.
class VideoPlaybackView : public QWidget {
    Q_OBJECT
public:
    static constexpr double kAutoHideDelay = 3.0;
    static constexpr int kShadeHeight = 104;

    using Parts = VideoPlaybackParts;

    explicit VideoPlaybackView(const AppContext& context, QWidget* parent = nullptr);
    VideoPlaybackView(const AppContext& context, Parts parts, QWidget* parent = nullptr);
    ~VideoPlaybackView() override;

    bool controlsVisible() const;
    bool controlsAreVisible() const { return controlsAreVisible_; }
    int controlActivityGeneration() const { return controlActivityGeneration_; }
    bool isFullScreen() const { return isFullScreen_; }
    PlayerVideoSurface* surface() const { return surface_; }
    VideoTransportOverlay* overlay() const { return overlay_; }
    QWidget* shade() const { return shade_; }

    void registerControlActivity();
    void syncFullScreenState();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void handleHover();
    void takeKeysUnlessTyping();
    void scheduleAutoHide();
    void applyControlsVisibility();
    void layoutChildren();

    AppContext context_;
    Parts parts_;
    PlaybackVisualChromeVisibility& chrome_;
    PlayerVideoSurface* surface_ = nullptr;
    QWidget* shade_ = nullptr;
    VideoTransportOverlay* overlay_ = nullptr;
    ChromeFade* overlayFade_ = nullptr;
    bool controlsAreVisible_ = true;
    int controlActivityGeneration_ = 0;
    bool isFullScreen_ = false;
    bool shownControls_ = true;
    bool onScreen_ = false;
    bool keyboardInBar_ = false;  // a control of the bar has the focus from the keyboard
    TimerHandle autoHide_;
};

}  // namespace corvanel
