#pragma once

#include "platform/desktop/MprisNowPlaying.h"
#include "platform/desktop/MprisRemoteCommands.h"

#include <QObject>
#include <QVariantMap>
#include <memory>

class QDBusConnection;
class QDBusMessage;

namespace corvanel {

class MprisRootAdaptor;

// The MPRIS2 media player on D-Bus ("org.mpris.MediaPlayer2.kavio" at
// /org/mpris/MediaPlayer2): the desktop's sound menu, media-key daemons and
// tools such as playerctl see the Now Playing entry and send remote
// commands through it. It puts the root and player interfaces on the bus,
// answers the player's calls and announces its changed properties; the
// entry, the commands and the metadata are its parts. Main thread.
class MprisService : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kServiceName = "org.mpris.MediaPlayer2.kavio";
    static constexpr const char* kObjectPath = "/org/mpris/MediaPlayer2";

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

    // The root interface (its raise and quit handlers).
    MprisRootAdaptor& root() const { return *root_; }
    // Where the player's remote commands arrive.
    MprisRemoteCommands& remoteCommands() { return commands_; }
    // Where the player publishes its Now Playing entry.
    MprisNowPlaying& nowPlaying() { return nowPlaying_; }

    // The player's volume, 0...1, as the desktop shows it.
    void setVolume(double volume);

    // What the bus sees.
    QString playbackStatus() const { return nowPlaying_.playbackStatus(); }
    QVariantMap metadata() const;
    double rate() const { return nowPlaying_.rate(); }
    double volume() const { return volume_; }
    // Microseconds: the last elapsed time, moved on at the entry's rate while
    // playing since it was written (or since the rate or the state changed).
    qlonglong position() const { return nowPlaying_.position(); }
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
    // Answers an OpenUri call with an error.
    void refuseOpenUri(const QDBusMessage& message);

Q_SIGNALS:
    // The position jumped (to microseconds), not by playing on.
    void seeked(qlonglong position);

private:
    QVariantMap playerProperties() const;
    void publishChanges();

    std::unique_ptr<QDBusConnection> connection_;
    bool registered_ = false;
    MprisRemoteCommands commands_;
    MprisNowPlaying nowPlaying_;
    MprisRootAdaptor* root_ = nullptr;  // a child: the bus finds it there
    double volume_ = 1.0;
    QVariantMap published_;  // the player properties as last announced
};

}  // namespace corvanel
