#pragma once

#include "ui/kit/AppContext.h"

#include <QPointer>
#include <QWidget>
#include <functional>

class QGridLayout;
class QKeyEvent;

namespace corvanel {

class VideoScrubber;
class VideoSystemButtons;
class VideoSystemControlsCoordinator;
class VideoTransportButtons;
class VideoTransportPlayer;

// The transport bar laid over the video picture: the transport buttons (back
// 10 s, play/pause, forward 10 s), the scrubber between elapsed and
// remaining time, and the system buttons (output route, picture in picture,
// full screen). It feeds the parts from the player and lays them out: one row
// when the width allows, else the timeline above the buttons. Space, Left and
// Right work anywhere in the parent (the video view): the parent keeps them
// from its window's shortcuts and they act here. Main thread.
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

    // "m:ss", minutes unpadded, no hour field; "0:00" for negative or
    // non-finite times.
    static QString formatPlaybackTime(double seconds);

    VideoTransportButtons& transport() const { return *transport_; }
    VideoScrubber& scrubber() const { return *scrubber_; }
    VideoSystemButtons& systemButtons() const { return *system_; }

    // Whether `key` is one of the bar's own keys (Space, Left, Right).
    static bool isTransportKey(const QKeyEvent& key);
    // Acts on one of the bar's keys; false for any other key.
    bool handleKey(const QKeyEvent& key);

    // The two-row arrangement is in use (the width is too narrow for one).
    bool usesTwoRows() const { return twoRows_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // The skip buttons follow whether the scrubber can seek.
    void refreshSeekable();

    // The width of the one-row arrangement with the timeline this wide.
    int singleRowWidth(int timelineWidth) const;
    bool fitsSingleRow(int width) const;
    void arrange(bool twoRows);

    QPointer<VideoTransportPlayer> player_;
    std::function<void()> onUserInteraction_;
    bool twoRows_ = false;
    QGridLayout* grid_ = nullptr;
    VideoTransportButtons* transport_ = nullptr;
    VideoScrubber* scrubber_ = nullptr;
    VideoSystemButtons* system_ = nullptr;
};

}  // namespace corvanel
