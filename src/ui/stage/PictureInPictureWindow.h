#pragma once

#include "ui/kit/WindowDragGesture.h"
#include "ui/stage/VideoSystemControlsCoordinator.h"

#include <QPointer>
#include <QWidget>

namespace corvanel {

class PlayerVideoSurface;
class VideoPlaybackService;

// The small frameless window that plays a video's picture above the other
// windows: it keeps the picture's shape while resized, moves by a drag
// anywhere (a click is no drag) and resizes from its edges; its close
// button, Escape or the window manager end it. Space and Left/Right ask for
// play/pause and a 10 s skip, as in the video view.
class PictureInPictureWindow : public QWidget {
    Q_OBJECT
public:
    explicit PictureInPictureWindow(VideoPlaybackService* player, QWidget* parent = nullptr);
    ~PictureInPictureWindow() override;

    PlayerVideoSurface* surface() const { return surface_; }
    QWidget* closeButton() const { return closeButton_; }
    // Places the window in the lower right of the screen, 320 wide.
    void placeInitially();
    // Goes away without telling closedByUser (its controller ends it).
    void dismiss();

Q_SIGNALS:
    // Closed by its button or by the window manager.
    void closedByUser();
    void togglePlaybackRequested();
    void skipRequested(double seconds);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void applyAspect(const QSize& size);
    Qt::Edges edgesAt(const QPoint& point) const;

    QPointer<VideoPlaybackService> player_;
    PlayerVideoSurface* surface_ = nullptr;
    QWidget* closeButton_ = nullptr;
    WindowDragGesture drag_{this};
};

// The controller of the running program: the picture window over the
// surface's player. Possible while that player has an item.
class PictureInPictureWindowController : public PictureInPictureController {
    Q_OBJECT
public:
    explicit PictureInPictureWindowController(PlayerVideoSurface* layer, QObject* parent = nullptr);
    ~PictureInPictureWindowController() override;

    PlayerVideoSurface* playerLayer() const override { return layer_; }
    bool isPictureInPicturePossible() const override;
    bool isPictureInPictureActive() const override { return window_ != nullptr; }
    void startPictureInPicture() override;
    void stopPictureInPicture() override;
    PictureInPictureWindow* window() const { return window_; }

private:
    void closeWindow(bool announce);

    QPointer<PlayerVideoSurface> layer_;
    QPointer<VideoPlaybackService> player_;
    QPointer<PictureInPictureWindow> window_;
};

}  // namespace corvanel
