#pragma once

#include "platform/desktop/NowPlayingInfoCenter.h"
#include "platform/desktop/RemoteCommandCenter.h"

#include <QObject>
#include <QVariantMap>
#include <array>
#include <functional>
#include <memory>

class QDBusConnection;
class QDBusMessage;

namespace corvanel {

// The MPRIS2 media player on D-Bus ("org.mpris.MediaPlayer2.kavio" at
// /org/mpris/MediaPlayer2): the desktop's sound menu, media-key daemons and
// tools such as playerctl see the Now Playing entry and send remote
// commands through it. Main thread.
class MprisService : public QObject, public RemoteCommandCenter, public NowPlayingInfoCenter {
    Q_OBJECT
public:
    static constexpr const char* kServiceName = "org.mpris.MediaPlayer2.kavio";
    static constexpr const char* kObjectPath = "/org/mpris/MediaPlayer2";
    static constexpr const char* kNoTrack = "/org/mpris/MediaPlayer2/TrackList/NoTrack";
    static constexpr double kMinimumRate = 0.5;
    static constexpr double kMaximumRate = 3.0;

    // On the session bus, or on the given connection (tests: a private bus).
    explicit MprisService(QObject* parent = nullptr);
    explicit MprisService(const QDBusConnection& connection, QObject* parent = nullptr);
    ~MprisService() override;

    // The process's service on the session bus, made on first use (not yet
    // on the bus: registerOnBus() puts it there).
    static MprisService& system();

    // Puts the object and the name on the bus; false (and nothing on the
    // bus) when there is no bus or the name is taken.
    bool registerOnBus();
    void unregisterFromBus();
    bool isRegistered() const { return registered_; }

    // The application's window comes forward; the application quits.
    void setRaiseHandler(std::function<void()> handler) { raise_ = std::move(handler); }
    void setQuitHandler(std::function<void()> handler) { quit_ = std::move(handler); }
    // The player's volume, 0...1, as the desktop shows it.
    void setVolume(double volume);

    // RemoteCommandCenter.
    void setHandler(RemoteCommand command, Handler handler) override;
    bool hasHandler(RemoteCommand command) const override;
    void setEnabled(RemoteCommand command, bool enabled) override;
    bool isEnabled(RemoteCommand command) const override;
    void setLikeActive(bool active) override { likeActive_ = active; }
    bool isLikeActive() const override { return likeActive_; }
    void setLikeTitles(const QString& title, const QString& shortTitle) override;

    // NowPlayingInfoCenter.
    std::optional<NowPlayingInfo> nowPlayingInfo() const override;
    void setNowPlayingInfo(const std::optional<NowPlayingInfo>& info) override;
    NowPlayingPlaybackState playbackState() const override { return state_; }
    void setPlaybackState(NowPlayingPlaybackState state) override;

    // What the bus sees.
    QString playbackStatus() const;
    QVariantMap metadata() const;
    double rate() const { return rate_; }
    double volume() const { return volume_; }
    // Microseconds: the last elapsed time, moved on at the entry's rate while
    // playing since it was written (or since the rate or the state changed).
    qlonglong position() const;
    // The track id of the entry: a path made of its persistent id.
    QString trackID() const;

    // The calls of the bus (also for tests).
    void play();
    void pause();
    void playPause();
    void stop();
    void next();
    void previous();
    void seek(qlonglong offsetMicroseconds);
    void setPosition(const QString& trackID, qlonglong positionMicroseconds);
    void writeRate(double rate);
    void writeVolume(double volume);
    void raise();
    void quit();
    // Answers an OpenUri call with an error.
    void refuseOpenUri(const QDBusMessage& message);

Q_SIGNALS:
    // The position jumped (to microseconds), not by playing on.
    void seeked(qlonglong position);

private:
    RemoteCommandStatus send(RemoteCommand command, double value = 0);
    // Seconds at the monotonic time `now`, within the track.
    double positionAt(double now) const;
    bool isMoving() const;
    QVariantMap playerProperties() const;
    void publishChanges();

    std::unique_ptr<QDBusConnection> connection_;
    bool registered_ = false;
    std::array<Handler, kRemoteCommandCount> handlers_{};
    std::array<bool, kRemoteCommandCount> enabled_{};
    bool likeActive_ = false;
    std::optional<NowPlayingInfo> info_;
    // Where the position was at a monotonic time; it moves on from there at
    // the entry's rate while playing.
    double anchorPosition_ = 0;
    double anchorStamp_ = 0;
    NowPlayingPlaybackState state_ = NowPlayingPlaybackState::stopped;
    double rate_ = 1.0;
    double volume_ = 1.0;
    QVariantMap published_;  // the player properties as last announced
    std::function<void()> raise_;
    std::function<void()> quit_;
};

}  // namespace corvanel
