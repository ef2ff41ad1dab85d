#pragma once

#include "model/PlayMode.h"

#include <QObject>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>

namespace corvanel {

class LibraryManager;
class NowPlayingCenter;
class PlayerManager;
class PlaylistPlaybackSettings;
class SettingsManager;

// How the player plays its queue: the play mode and the speed (each kept
// for the queue's custom playlist, else the setting), and companion mode,
// which frees the speed from the player page's lock. Main thread.
class PlayerPlaybackModes : public QObject {
    Q_OBJECT
    Q_PROPERTY(float playbackRate READ playbackRate WRITE setPlaybackRate NOTIFY playbackRateChanged)
    Q_PROPERTY(bool isCompanionMode READ isCompanionMode WRITE setCompanionMode NOTIFY isCompanionModeChanged)

public:
    PlayerPlaybackModes(PlayerManager& player, SettingsManager& settings, std::function<LibraryManager&()> library,
                        NowPlayingCenter& nowPlaying);
    ~PlayerPlaybackModes() override;

    // The play mode of the queue's list: its custom playlist's, else the setting.
    PlayMode playMode() const;
    PlayMode effectivePlayMode() const { return playMode(); }
    void persistPlayMode(PlayMode mode);
    // Stores the mode and reorders the queue when shuffle starts or ends.
    void setPlayMode(PlayMode mode);

    float playbackRate() const { return playbackRate_; }
    void setPlaybackRate(float rate);
    // The queue's list's own speed, without storing it again.
    void applyPersistedPlaybackRate();
    float effectivePlaybackRate() const;
    float effectiveVideoPlaybackRate() const;
    double nowPlayingPlaybackRate() const { return effectiveVideoPlaybackRate(); }
    void applyEffectivePlaybackRate();

    bool isCompanionMode() const { return isCompanionMode_; }
    void setCompanionMode(bool on);

Q_SIGNALS:
    void playbackRateChanged(float rate);
    void isCompanionModeChanged(bool on);

private:
    std::optional<QUuid> customPlaylistID() const;

    PlayerManager& player_;
    SettingsManager& settings_;
    NowPlayingCenter& nowPlaying_;
    std::unique_ptr<PlaylistPlaybackSettings> lists_;  // play mode (cached) and speed of the queue's list
    float playbackRate_ = 1.0f;
    bool isApplyingPersistedPlaybackRate_ = false;
    bool isCompanionMode_ = false;
};

}  // namespace corvanel
