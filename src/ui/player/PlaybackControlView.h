#pragma once

#include <QPointer>
#include <QWidget>

namespace corvanel {

class GlowIconButton;
class PlaybackStateObserver;
class PlayerControlsModel;

// The transport row: previous, play or pause, stop, next and, at the trailing
// edge, mute. Each button sends one command to the player; the play/pause
// symbol follows the published playing flag and the mute symbol the stored
// volume.
class PlaybackControlView : public QWidget {
    Q_OBJECT
public:
    // Takes ownership of `observer`.
    PlaybackControlView(PlayerControlsModel& player, PlaybackStateObserver* observer, QWidget* parent = nullptr);

    GlowIconButton* previousButton() const { return previous_; }
    GlowIconButton* playPauseButton() const { return playPause_; }
    GlowIconButton* stopButton() const { return stop_; }
    GlowIconButton* nextButton() const { return next_; }
    GlowIconButton* muteButton() const { return mute_; }

private:
    void refresh();

    PlayerControlsModel& player_;
    PlaybackStateObserver* observer_;
    GlowIconButton* previous_;
    GlowIconButton* playPause_;
    GlowIconButton* stop_;
    GlowIconButton* next_;
    GlowIconButton* mute_;
};

}  // namespace corvanel
