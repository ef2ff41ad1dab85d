#pragma once

#include "app/AppContext.h"

#include <QWidget>
#include <memory>

class QStackedWidget;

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
class VenetianBlindTransition;
class RotatingAlbumCover;

// The player area of the main window (169 px): the title bar with the pin,
// then the visualizer column (artwork or spinning cover, status line), the
// track column (title, transport, progress, queue and play-mode buttons) and
// the volume meter, whose box in the row is 36 px shorter at its top than the
// meter itself, so it sits higher than a centred one (placed by hand).
class PlayerMainView : public QWidget {
    Q_OBJECT
public:
    enum class VisualizerMode { albumArt, spectrum };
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
    QWidget* visualizer() const;
    PlaybackControlView* transport() const { return transport_; }
    NowPlayingQueueButton* queueButton() const { return queue_; }
    PlayModeButton* playMode() const { return playMode_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void trackChanged();
    void applyMode();
    void placeVolume();

    std::shared_ptr<PlayerControlsModel> model_;
    AppContext context_;
    UserDefaults* defaults_ = nullptr;
    VisualizerMode mode_ = VisualizerMode::spectrum;
    TitleBarView* titleBar_ = nullptr;
    QWidget* row_ = nullptr;
    QStackedWidget* visualizer_ = nullptr;
    VenetianBlindTransition* artwork_ = nullptr;
    RotatingAlbumCover* cover_ = nullptr;
    StatusInfoView* status_ = nullptr;
    TrackInfoView* trackInfo_ = nullptr;
    PlaybackControlView* transport_ = nullptr;
    ProgressBarView* progress_ = nullptr;
    NowPlayingQueueButton* queue_ = nullptr;
    PlayModeButton* playMode_ = nullptr;
    VerticalVolumeControl* volume_ = nullptr;
};

}  // namespace corvanel
