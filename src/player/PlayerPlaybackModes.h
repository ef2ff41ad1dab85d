#pragma once

#include "model/PlayMode.h"

#include <QObject>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>

namespace corvanel {

class LibraryManager;
class ListeningStatsSessionTracker;
class NowPlayingCenter;
class PlaybackBackends;
class PlayerState;
class PlayerTimeline;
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
    // What the modes read and where a new speed or mode goes.
    struct Parts {
        PlayerState& state;
        PlaybackBackends& backends;
        const PlayerTimeline& timeline;
        ListeningStatsSessionTracker& listeningStats;
        SettingsManager& settings;
        PlaylistPlaybackSettings& lists;  // play mode and speed of the queue's list
        NowPlayingCenter& nowPlaying;
    };

    explicit PlayerPlaybackModes(Parts parts);
    ~PlayerPlaybackModes() override;

    // The play mode of the queue's list: its custom playlist's, else the setting.
    PlayMode playMode() const;
    PlayMode effectivePlayMode() const { return playMode(); }
    void persistPlayMode(PlayMode mode);
    // Stores the mode; says when shuffle starts or ends.
    void setPlayMode(PlayMode mode);

    float playbackRate() const { return playbackRate_; }
    void setPlaybackRate(float rate);
    // The queue's list's own speed, without storing it again.
    void applyPersistedPlaybackRate();
    float effectivePlaybackRate() const;
    float effectiveVideoPlaybackRate() const;
    double nowPlayingPlaybackRate() const { return effectiveVideoPlaybackRate(); }
    void applyEffectivePlaybackRate();

    bool isCompanionMode() const;
    void setCompanionMode(bool on);

Q_SIGNALS:
    // The play mode was stored; the views follow.
    void playModeChanged();
    // Shuffle started (true) or ended (false): the queue takes the new order.
    void shuffleStartedOrEnded(bool shuffled);
    void playbackRateChanged(float rate);
    void isCompanionModeChanged(bool on);

private:
    std::optional<QUuid> customPlaylistID() const;

    PlayerState& state_;
    PlaybackBackends& backends_;
    const PlayerTimeline& timeline_;
    ListeningStatsSessionTracker& listeningStats_;
    SettingsManager& settings_;
    NowPlayingCenter& nowPlaying_;
    PlaylistPlaybackSettings& lists_;
    float playbackRate_ = 1.0f;
    bool isApplyingPersistedPlaybackRate_ = false;
};

}  // namespace corvanel
