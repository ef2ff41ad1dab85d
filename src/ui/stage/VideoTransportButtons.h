#pragma once

#include "playback/PlaybackState.h"
#include "ui/kit/AppContext.h"

#include <QPointer>
#include <QWidget>
#include <functional>

class QAbstractButton;

namespace corvanel {

class VideoRoundButton;
class VideoTransportPlayer;

// The video bar's transport: back 10 s, play/pause, forward 10 s, laid out
// left to right in every language. Play/pause follows the bar's copy of the
// player's state; the skips ask for a seek (the timeline does it). Main thread.
class VideoTransportButtons : public QWidget {
    Q_OBJECT
public:
    static constexpr double kSkipSeconds = 10.0;

    // `onUserInteraction` runs first for every click.
    VideoTransportButtons(const AppContext& context, VideoTransportPlayer* player,
                          std::function<void()> onUserInteraction, QWidget* parent = nullptr);

    // The bar's copy of the player's state.
    const PlaybackState& playbackState() const { return playbackState_; }
    void setPlaybackState(const PlaybackState& state);
    // Whether a skip could be honoured (rests the skip buttons when not).
    void setSeekable(bool seekable);
    // Play or pause by the player's own state.
    void togglePlayback();

    QAbstractButton* backButton() const;
    QAbstractButton* playPauseButton() const;
    QAbstractButton* forwardButton() const;

Q_SIGNALS:
    void skipRequested(double seconds);

private:
    void refresh();

    AppContext context_;
    QPointer<VideoTransportPlayer> player_;
    std::function<void()> onUserInteraction_;
    PlaybackState playbackState_;
    bool seekable_ = false;
    VideoRoundButton* back_ = nullptr;
    VideoRoundButton* playPause_ = nullptr;
    VideoRoundButton* forward_ = nullptr;
};

}  // namespace corvanel
