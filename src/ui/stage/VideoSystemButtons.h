#pragma once

#include "ui/kit/AppContext.h"

#include <QPointer>
#include <QWidget>
#include <functional>

class QAbstractButton;
class QMenu;

namespace corvanel {

class VideoRoundButton;
class VideoSystemControlsCoordinator;

// The video bar's system buttons: the output route picker, picture in picture
// and full screen, each resting while the system cannot do it. Main thread.
class VideoSystemButtons : public QWidget {
    Q_OBJECT
public:
    // `onUserInteraction` runs first for picture in picture and full screen
    // (the route picker opens without counting as activity);
    // `toggleFullScreen` is the full-screen button's action.
    VideoSystemButtons(const AppContext& context, VideoSystemControlsCoordinator& systemControls,
                       std::function<void()> onUserInteraction, std::function<void()> toggleFullScreen,
                       QWidget* parent = nullptr);

    // Fed by the view: picks the full-screen button's symbol and text.
    void setFullScreen(bool fullScreen);
    bool isFullScreen() const { return isFullScreen_; }

    QAbstractButton* routeButton() const;
    QAbstractButton* pictureInPictureButton() const;
    QAbstractButton* fullScreenButton() const;
    // The open output route menu, if any.
    QMenu* routeMenu() const;

private:
    void togglePictureInPicture();
    void openRouteMenu();
    void refresh();

    AppContext context_;
    VideoSystemControlsCoordinator& systemControls_;
    std::function<void()> onUserInteraction_;
    std::function<void()> toggleFullScreen_;
    bool isFullScreen_ = false;
    VideoRoundButton* route_ = nullptr;
    VideoRoundButton* pip_ = nullptr;
    VideoRoundButton* fullScreen_ = nullptr;
    QPointer<QMenu> routeMenu_;
};

}  // namespace corvanel
