/*
 * Joins the remote commands, the Now Playing entry and the D-Bus adaptors into one player object.
 * Calls from the bus are checked, converted from microseconds to seconds and sent as remote
 * commands; they do not change the shown state themselves. The application writes its new state
 * back, and publishChanges() then announces what differs from the last published properties.
 * registerOnBus() must succeed before anything is announced.
 */
#include "platform/desktop/MprisService.h"

#include "platform/desktop/MprisMetadata.h"
#include "platform/desktop/MprisPlayerAdaptor.h"
#include "platform/desktop/MprisRootAdaptor.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <algorithm>
#include <cmath>

namespace corvanel {
namespace {

constexpr const char* kPlayerInterface = "org.mpris.MediaPlayer2.Player";

}  // namespace

MprisService::MprisService(QObject* parent) : MprisService(QDBusConnection::sessionBus(), parent) {}

// Both parts report to publishChanges(), so an enabled flag and an entry write take the same route
// to the bus.
MprisService::MprisService(const QDBusConnection& connection, QObject* parent)
    : QObject(parent),
      connection_(std::make_unique<QDBusConnection>(connection)),
      commands_([this] { publishChanges(); }),
      nowPlaying_([this] { publishChanges(); }, [this](qlonglong position) { Q_EMIT seeked(position); }) {
    root_ = new MprisRootAdaptor(this);
    // No pointer is kept: the parent deletes it, and the export finds it among the children.
    new MprisPlayerAdaptor(this);
    // The first snapshot comes last because it reads the commands, the entry and the volume.
    published_ = playerProperties();
}

MprisService::~MprisService() { unregisterFromBus(); }

MprisService& MprisService::system() {
    // Lives until the process ends: the player's Now Playing and remote
    // commands hold on to it.
    static MprisService* service = new MprisService();
    return *service;
}

bool MprisService::registerOnBus() {
    if (registered_)
        return true;
    if (!connection_->isConnected())
        return false;
    // The object goes up before the name, so a client that sees the name appear already finds the
    // player behind it.
    if (!connection_->registerObject(QString::fromLatin1(kObjectPath), this, QDBusConnection::ExportAdaptors))
        return false;
    if (!connection_->registerService(QString::fromLatin1(kServiceName))) {
        // Rolls back the first step, so that a taken name leaves no object behind and a later
        // attempt starts fresh.
        connection_->unregisterObject(QString::fromLatin1(kObjectPath));
        return false;
    }
    registered_ = true;
    published_ = playerProperties();
    return true;
}

void MprisService::unregisterFromBus() {
    if (!registered_)
        return;
    // The reverse of registering: the name goes first, so no client is led to an object already
    // gone.
    connection_->unregisterService(QString::fromLatin1(kServiceName));
    connection_->unregisterObject(QString::fromLatin1(kObjectPath));
    registered_ = false;
}

// The application's side of the volume: stores and announces it. writeVolume() is the bus's side
// and merely sends a command.
void MprisService::setVolume(double volume) {
    if (!std::isfinite(volume))
        return;
    volume_ = std::clamp(volume, 0.0, 1.0);
    publishChanges();
}

QString MprisService::trackID() const { return MprisMetadata::trackID(nowPlaying_.entry()); }

QVariantMap MprisService::metadata() const { return MprisMetadata::build(nowPlaying_.entry()); }

// The status from send() is dropped here and in the calls below, so a disabled command looks to
// the client like a call that did nothing.
void MprisService::play() { commands_.send(RemoteCommand::play); }
void MprisService::pause() { commands_.send(RemoteCommand::pause); }
void MprisService::playPause() { commands_.send(RemoteCommand::togglePlayPause); }
void MprisService::stop() { commands_.send(RemoteCommand::stop); }
void MprisService::next() { commands_.send(RemoteCommand::nextTrack); }
void MprisService::previous() { commands_.send(RemoteCommand::previousTrack); }

void MprisService::seek(qlonglong offset) {
    // Checked here as well as in send(), because a seek past the end becomes next(), which has a
    // flag of its own.
    if (!commands_.isEnabled(RemoteCommand::changePlaybackPosition))
        return;
    // Converting before adding avoids integer overflow with a huge offset. At 195 s of 200, an
    // offset of 10000000 gives 205 and skips to the next track; at 10 s, -15000000 gives -5, which
    // is sent as 0.
    const double target = double(position()) / 1e6 + double(offset) / 1e6;
    const auto length = nowPlaying_.length();
    if (length && target > *length) {
        next();  // past the end: as the next track
        return;
    }
    commands_.send(RemoteCommand::changePlaybackPosition, std::max(target, 0.0));
}

// The entry check matters because without an entry trackID() still returns the no-track path,
// which a client could send back. The end itself is accepted: 200000000 in a track of 200 s is
// sent as 200.
void MprisService::setPosition(const QString& track, qlonglong positionMicroseconds) {
    // A position for another (an older) track, before the start or past the
    // end is ignored.
    if (!nowPlaying_.entry() || track != trackID() || positionMicroseconds < 0)
        return;
    const double seconds = double(positionMicroseconds) / 1e6;
    const auto length = nowPlaying_.length();
    if (length && seconds > *length)
        return;
    commands_.send(RemoteCommand::changePlaybackPosition, seconds);
}

void MprisService::writeRate(double rate) {
    // Zero and negative rates are dropped rather than raised to the minimum, so a rate of 0 does
    // not act as a pause.
    if (!std::isfinite(rate) || rate <= 0)
        return;
    // A request for 5 is sent as 3, and 0.1 as 0.5.
    commands_.send(RemoteCommand::changePlaybackRate,
                   std::clamp(rate, MprisNowPlaying::kMinimumRate, MprisNowPlaying::kMaximumRate));
}

void MprisService::writeVolume(double volume) {
    if (!std::isfinite(volume))
        return;
    commands_.send(RemoteCommand::changeVolume, std::clamp(volume, 0.0, 1.0));
}

// Marking the reply as delayed stops QtDBus from sending its own empty success reply when the slot
// returns; the error below is then the one answer.
void MprisService::refuseOpenUri(const QDBusMessage& message) {
    // Only the user's own library plays; outside addresses are not taken.
    message.setDelayedReply(true);
    connection_->send(message.createErrorReply(QDBusError::NotSupported,
                                               QStringLiteral("Opening addresses is not supported")));
}

// The properties whose changes are announced. A new property that can change must be added here as
// well as to the adaptor, or clients will not hear of it.
QVariantMap MprisService::playerProperties() const {
    return {
        {QStringLiteral("PlaybackStatus"), playbackStatus()},
        {QStringLiteral("Metadata"), metadata()},
        {QStringLiteral("Rate"), rate()},
        {QStringLiteral("Volume"), volume_},
        {QStringLiteral("CanGoNext"), commands_.isEnabled(RemoteCommand::nextTrack)},
        {QStringLiteral("CanGoPrevious"), commands_.isEnabled(RemoteCommand::previousTrack)},
        {QStringLiteral("CanPlay"), commands_.isEnabled(RemoteCommand::play)},
        {QStringLiteral("CanPause"), commands_.isEnabled(RemoteCommand::pause)},
        {QStringLiteral("CanSeek"), commands_.isEnabled(RemoteCommand::changePlaybackPosition)},
    };
}

void MprisService::publishChanges() {
    const QVariantMap now = playerProperties();
    QVariantMap changed;
    for (auto it = now.constBegin(); it != now.constEnd(); ++it) {
        // A key not published before yields an invalid QVariant, which differs from the current
        // value and so counts as changed.
        if (published_.value(it.key()) != it.value())
            changed.insert(it.key(), it.value());
    }
    // Updated even while off the bus, so that changes made then are not announced later as new.
    published_ = now;
    if (changed.isEmpty() || !registered_)
        return;
    // The position is never announced: clients read it when they need it.
    QDBusMessage signal =
        QDBusMessage::createSignal(QString::fromLatin1(kObjectPath), QStringLiteral("org.freedesktop.DBus.Properties"),
                                   QStringLiteral("PropertiesChanged"));
    // The arguments are the interface, the changed values and the names of properties invalidated
    // without a value; the last is empty because each change carries its value.
    signal << QString::fromLatin1(kPlayerInterface) << changed << QStringList();
    connection_->send(signal);
}

}  // namespace corvanel
