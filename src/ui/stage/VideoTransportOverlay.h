#pragma once

#include "playback/PlaybackState.h"
#include "ui/kit/AppContext.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <vector>

class QAbstractButton;
class QGridLayout;
class QLabel;
class QMenu;
class QShortcut;
class QSlider;

namespace corvanel {

class VideoSystemControlsCoordinator;
class VideoTransportPlayer;

// The transport bar laid over the video picture: back 10 s, play/pause,
// forward 10 s, a scrubber between elapsed and remaining time, the output
// route picker, picture in picture and full screen. It keeps its own copy of
// the player's state and times, so a drag of the scrubber never fights
// incoming time updates; a drag seeks once, on release. One row when the
// width allows, else the timeline above the buttons. Space, Left and Right
// work anywhere in the parent (the video view). Main thread.
class VideoTransportOverlay : public QWidget {
    Q_OBJECT
public:
    // `onUserInteraction` runs first for every control and shortcut (it keeps
    // the controls on screen); `toggleFullScreen` is the full-screen button's
    // action.
    VideoTransportOverlay(const AppContext& context, VideoTransportPlayer* player,
                          VideoSystemControlsCoordinator& systemControls, std::function<void()> onUserInteraction,
                          std::function<void()> toggleFullScreen, QWidget* parent = nullptr);
    ~VideoTransportOverlay() override;

    // Fed by the view: picks the full-screen button's symbol and text.
    void setFullScreen(bool fullScreen);
    bool isFullScreen() const { return isFullScreen_; }

    // "m:ss", minutes unpadded, no hour field; "0:00" for negative or
    // non-finite times.
    static QString formatPlaybackTime(double seconds);

    // The bar's copy of the player.
    const PlaybackState& playbackState() const { return playbackState_; }
    double displayCurrentTime() const { return displayCurrentTime_; }
    double displayDuration() const { return displayDuration_; }
    double scrubTime() const { return scrubTime_; }
    bool isScrubbing() const { return isScrubbing_; }
    // The scrubbed time while dragging, else the current time.
    double timelinePosition() const;
    bool canSeek() const;

    // The two-row arrangement is in use (the width is too narrow for one).
    bool usesTwoRows() const { return twoRows_; }

    QAbstractButton* backButton() const;
    QAbstractButton* playPauseButton() const;
    QAbstractButton* forwardButton() const;
    QSlider* timelineSlider() const;
    QLabel* elapsedLabel() const { return elapsed_; }
    QLabel* remainingLabel() const { return remaining_; }
    QAbstractButton* routeButton() const;
    QAbstractButton* pictureInPictureButton() const;
    QAbstractButton* fullScreenButton() const;
    // The open output route menu, if any.
    QMenu* routeMenu() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildControls();
    void installShortcuts();
    void syncFromPlayer();

    void togglePlayback();
    void skip(double seconds);
    void setScrubTime(double value);
    void scrubEditingChanged(bool editing);
    void togglePictureInPicture();
    void openRouteMenu();

    // Runs `action` as a use of the bar: the interaction is told first.
    std::function<void()> withInteraction(std::function<void()> action);
    // The width of the one-row arrangement with the timeline this wide.
    int singleRowWidth(int timelineWidth) const;
    bool fitsSingleRow(int width) const;
    void arrange(bool twoRows);
    void refreshTransport();
    void refreshTimeline();
    void refreshSystem();

    AppContext context_;
    QPointer<VideoTransportPlayer> player_;
    VideoSystemControlsCoordinator& systemControls_;
    std::function<void()> onUserInteraction_;
    std::function<void()> toggleFullScreen_;

    PlaybackState playbackState_;
    double displayCurrentTime_ = 0;
    double displayDuration_ = 0;
    double scrubTime_ = 0;
    bool isScrubbing_ = false;
    bool isFullScreen_ = false;
    bool twoRows_ = false;

    QGridLayout* grid_ = nullptr;
    QWidget* transportGroup_ = nullptr;
    QWidget* timelineGroup_ = nullptr;
    QWidget* systemGroup_ = nullptr;
    QAbstractButton* back_ = nullptr;
    QAbstractButton* playPause_ = nullptr;
    QAbstractButton* forward_ = nullptr;
    QSlider* slider_ = nullptr;
    QLabel* elapsed_ = nullptr;
    QLabel* remaining_ = nullptr;
    QAbstractButton* route_ = nullptr;
    QAbstractButton* pip_ = nullptr;
    QAbstractButton* fullScreen_ = nullptr;
    QPointer<QMenu> routeMenu_;
    // On the parent when there is one; removed with the bar.
    std::vector<QPointer<QShortcut>> shortcuts_;
};

}  // namespace corvanel
