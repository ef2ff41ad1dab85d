#pragma once

#include "stage/VisualizerMode.h"
#include "ui/kit/AppContext.h"

#include <QWidget>
#include <memory>

namespace corvanel {

class PlayerControlsModel;
class UserDefaults;
class TitleBarView;
class TrackInfoView;
class PlaybackControlView;
class ProgressBarView;
class NowPlayingQueueButton;
class PlayModeButton;
class VerticalVolumeControl;
class StatusInfoView;
class VisualizerView;

// The player area of the main window (169 px): the title bar with the pin,
// then the visualizer column (artwork or spinning cover, status line), the
// track column (title, transport, progress, queue and play-mode buttons) and
// the volume meter, whose box in the row is 36 px shorter at its top than the
// meter itself, so it sits higher than a centred one (placed by hand).
class PlayerMainView : public QWidget {
    Q_OBJECT
public:
    using VisualizerMode = ::corvanel::VisualizerMode;
    static constexpr int kHeight = 169;
    static constexpr const char* kModeKey = "visualizerMode";

    PlayerMainView(std::shared_ptr<PlayerControlsModel> model, const AppContext& context, QWidget* parent = nullptr);
    ~PlayerMainView() override;

    // The stored mode: "albumArt" is the artwork, anything else the spectrum
    // (an unknown text is left as it is until the mode is next written).
    static VisualizerMode storedMode(const UserDefaults& defaults);
    // Writes the mode; every main view (and the preferences) follows at once.
    static void storeMode(UserDefaults& defaults, VisualizerMode mode);
    VisualizerMode visualizerMode() const { return mode_; }
    void setVisualizerMode(VisualizerMode mode);

    TitleBarView* titleBar() const { return titleBar_; }
    StatusInfoView* status() const { return status_; }
    VerticalVolumeControl* volume() const { return volume_; }
    // The panel's place in the row: clicks and the context menu land here.
    QWidget* visualizer() const;
    VisualizerView* visualizerView() const { return visualizerView_; }
    PlaybackControlView* transport() const { return transport_; }
    NowPlayingQueueButton* queueButton() const { return queue_; }
    PlayModeButton* playMode() const { return playMode_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyMode();
    void placeVolume();
    void placeVisualizer();

    std::shared_ptr<PlayerControlsModel> model_;
    AppContext context_;
    UserDefaults* defaults_ = nullptr;
    VisualizerMode mode_ = VisualizerMode::spectrum;
    TitleBarView* titleBar_ = nullptr;
    QWidget* row_ = nullptr;
    QWidget* visualizer_ = nullptr;
    VisualizerView* visualizerView_ = nullptr;
    StatusInfoView* status_ = nullptr;
    TrackInfoView* trackInfo_ = nullptr;
    PlaybackControlView* transport_ = nullptr;
    ProgressBarView* progress_ = nullptr;
    NowPlayingQueueButton* queue_ = nullptr;
    PlayModeButton* playMode_ = nullptr;
    VerticalVolumeControl* volume_ = nullptr;
};

}  // namespace corvanel
