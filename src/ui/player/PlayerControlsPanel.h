#pragma once

#include <QWidget>
#include <memory>

namespace corvanel {

class PlayerControlsModel;
class PlaybackControlView;
class ProgressBarView;
class PlayModeButton;
class NowPlayingQueueButton;
class VerticalVolumeControl;
class StatusInfoView;
class TrackInfoView;
class RotatingAlbumCover;
struct AppContext;

// The player area of the main window in a plain layout: the turning cover,
// the title, the status line, the seek bar with its speed menu, the transport
// row with the play-mode and queue buttons, and the volume meter.
class PlayerControlsPanel : public QWidget {
    Q_OBJECT
public:
    // `model` is kept for the panel's life.
    PlayerControlsPanel(std::shared_ptr<PlayerControlsModel> model, const AppContext& context,
                        QWidget* parent = nullptr);
    ~PlayerControlsPanel() override;

    PlaybackControlView* transport() const { return transport_; }
    ProgressBarView* progress() const { return progress_; }
    PlayModeButton* playMode() const { return playMode_; }
    NowPlayingQueueButton* queueButton() const { return queue_; }
    VerticalVolumeControl* volume() const { return volume_; }
    StatusInfoView* status() const { return status_; }
    TrackInfoView* trackInfo() const { return trackInfo_; }
    RotatingAlbumCover* cover() const { return cover_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void trackChanged();

    std::shared_ptr<PlayerControlsModel> model_;
    PlaybackControlView* transport_;
    ProgressBarView* progress_;
    PlayModeButton* playMode_;
    NowPlayingQueueButton* queue_;
    VerticalVolumeControl* volume_;
    StatusInfoView* status_;
    TrackInfoView* trackInfo_;
    RotatingAlbumCover* cover_;
};

// Registers the panel as the shell's player area (at launch).
void registerPlayerControls();

}  // namespace corvanel
