#pragma once

#include <QUuid>
#include <QWidget>
#include <functional>
#include <optional>

namespace corvanel {

class PlaybackStateObserver;
class PlayerControlsModel;
class VerticalRollingBanner;

// The player's status line: the current file's audio quality (lossless, mono
// or stereo) at the leading edge and the playback state at the trailing edge,
// each in a rolling banner. Without the quality the state is centred.
class StatusInfoView : public QWidget {
    Q_OBJECT
public:
    // Reads a file's channel count off the main thread.
    using ChannelCounter = std::function<std::optional<int>(const QString& path)>;

    // Takes ownership of `observer`; `counter` defaults to TagLib's reader.
    StatusInfoView(PlayerControlsModel& player, PlaybackStateObserver* observer, bool showQuality,
                   ChannelCounter counter = {}, QWidget* parent = nullptr);

    void setShowQuality(bool show);
    QString audioQuality() const { return audioQuality_; }
    QString playbackStatusText() const { return playbackStatusText_; }
    VerticalRollingBanner* qualityBanner() const { return quality_; }
    VerticalRollingBanner* stateBanner() const { return state_; }

private:
    void updateQuality();
    void updateState();
    void layoutBanners();

    PlayerControlsModel& player_;
    PlaybackStateObserver* observer_;
    bool showQuality_;
    ChannelCounter counter_;
    QString audioQuality_;
    QString playbackStatusText_;
    std::optional<QUuid> qualityTrack_;  // the track the pending read is for
    quint64 qualityGeneration_ = 0;
    VerticalRollingBanner* quality_;
    VerticalRollingBanner* state_;
};

}  // namespace corvanel
