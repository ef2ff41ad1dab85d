#include "platform/desktop/MprisService.h"

#include "platform/desktop/MprisAdaptors.h"
#include "platform/dispatch/Clock.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QUrl>
#include <algorithm>
#include <cmath>

namespace corvanel {
namespace {

constexpr const char* kPlayerInterface = "org.mpris.MediaPlayer2.Player";
constexpr double kSeekedThreshold = 1.0;  // seconds of departure from the expected position

qlonglong micro(double seconds) {
    if (!std::isfinite(seconds))
        return 0;
    return qlonglong(std::llround(std::clamp(seconds, -9.0e12, 9.0e12) * 1e6));
}

bool finitePositive(const std::optional<double>& v) { return v && std::isfinite(*v) && *v > 0; }

}  // namespace

// Adaptors.

MprisRootAdaptor::MprisRootAdaptor(QObject* holder, MprisService* service)
    : QDBusAbstractAdaptor(holder), service_(service) {}
void MprisRootAdaptor::Raise() { service_->raise(); }
void MprisRootAdaptor::Quit() { service_->quit(); }

MprisPlayerAdaptor::MprisPlayerAdaptor(QObject* holder, MprisService* service)
    : QDBusAbstractAdaptor(holder), service_(service) {
    connect(service, &MprisService::seeked, this, &MprisPlayerAdaptor::Seeked);
}
QString MprisPlayerAdaptor::playbackStatus() const { return service_->playbackStatus(); }
double MprisPlayerAdaptor::rate() const { return service_->rate(); }
void MprisPlayerAdaptor::setRate(double rate) { service_->writeRate(rate); }
QVariantMap MprisPlayerAdaptor::metadata() const { return service_->metadata(); }
double MprisPlayerAdaptor::volume() const { return service_->volume(); }
void MprisPlayerAdaptor::setVolume(double volume) { service_->writeVolume(volume); }
qlonglong MprisPlayerAdaptor::position() const { return service_->position(); }
double MprisPlayerAdaptor::minimumRate() const { return MprisService::kMinimumRate; }
double MprisPlayerAdaptor::maximumRate() const { return MprisService::kMaximumRate; }
bool MprisPlayerAdaptor::canGoNext() const { return service_->isEnabled(RemoteCommand::nextTrack); }
bool MprisPlayerAdaptor::canGoPrevious() const { return service_->isEnabled(RemoteCommand::previousTrack); }
bool MprisPlayerAdaptor::canPlay() const { return service_->isEnabled(RemoteCommand::play); }
bool MprisPlayerAdaptor::canPause() const { return service_->isEnabled(RemoteCommand::pause); }
bool MprisPlayerAdaptor::canSeek() const { return service_->isEnabled(RemoteCommand::changePlaybackPosition); }
void MprisPlayerAdaptor::Play() { service_->play(); }
void MprisPlayerAdaptor::Pause() { service_->pause(); }
void MprisPlayerAdaptor::PlayPause() { service_->playPause(); }
void MprisPlayerAdaptor::Stop() { service_->stop(); }
void MprisPlayerAdaptor::Next() { service_->next(); }
void MprisPlayerAdaptor::Previous() { service_->previous(); }
void MprisPlayerAdaptor::Seek(qlonglong offset) { service_->seek(offset); }
void MprisPlayerAdaptor::SetPosition(const QDBusObjectPath& trackID, qlonglong position) {
    service_->setPosition(trackID.path(), position);
}
void MprisPlayerAdaptor::OpenUri(const QString&, const QDBusMessage& message) { service_->refuseOpenUri(message); }

// The service.

MprisService::MprisService(QObject* parent) : MprisService(QDBusConnection::sessionBus(), parent) {}

MprisService::MprisService(const QDBusConnection& connection, QObject* parent)
    : QObject(parent), connection_(std::make_unique<QDBusConnection>(connection)) {
    new MprisRootAdaptor(this, this);
    new MprisPlayerAdaptor(this, this);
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
    if (!connection_->registerObject(QString::fromLatin1(kObjectPath), this, QDBusConnection::ExportAdaptors))
        return false;
    if (!connection_->registerService(QString::fromLatin1(kServiceName))) {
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
    connection_->unregisterService(QString::fromLatin1(kServiceName));
    connection_->unregisterObject(QString::fromLatin1(kObjectPath));
    registered_ = false;
}

void MprisService::setVolume(double volume) {
    if (!std::isfinite(volume))
        return;
    volume_ = std::clamp(volume, 0.0, 1.0);
    publishChanges();
}

void MprisService::setHandler(RemoteCommand command, Handler handler) { handlers_[size_t(command)] = std::move(handler); }

bool MprisService::hasHandler(RemoteCommand command) const { return bool(handlers_[size_t(command)]); }

void MprisService::setEnabled(RemoteCommand command, bool enabled) {
    if (enabled_[size_t(command)] == enabled)
        return;
    enabled_[size_t(command)] = enabled;
    publishChanges();
}

bool MprisService::isEnabled(RemoteCommand command) const { return enabled_[size_t(command)]; }

void MprisService::setLikeTitles(const QString&, const QString&) {
    // MPRIS has no like command: nothing shows the titles.
}

void MprisService::setNowPlayingInfo(const std::optional<NowPlayingInfo>& info) {
    const double now = Clock::shared().monotonicSeconds();
    const double reached = positionAt(now);
    const bool sameTrack = info && info_ && info_->persistentID == info->persistentID;
    std::optional<double> written;
    if (info && info->elapsedPlaybackTime && std::isfinite(*info->elapsedPlaybackTime))
        written = std::max(*info->elapsedPlaybackTime, 0.0);
    info_ = info;
    // The position moves on from here at the new rate: a rate change with no
    // elapsed time written keeps the place reached at the old one.
    anchorPosition_ = written ? *written : (sameTrack ? reached : 0.0);
    anchorStamp_ = now;
    if (info && finitePositive(info->playbackRate))
        rate_ = std::clamp(*info->playbackRate, kMinimumRate, kMaximumRate);
    // A written position that departs from where playing would have taken
    // it is a jump.
    if (sameTrack && written && std::fabs(*written - reached) > kSeekedThreshold)
        Q_EMIT seeked(position());
    publishChanges();
}

void MprisService::setPlaybackState(NowPlayingPlaybackState state) {
    if (state != state_) {
        // The position stops or starts moving from where it is now.
        const double now = Clock::shared().monotonicSeconds();
        anchorPosition_ = positionAt(now);
        anchorStamp_ = now;
    }
    state_ = state;
    publishChanges();
}

QString MprisService::playbackStatus() const {
    switch (state_) {
        case NowPlayingPlaybackState::playing:
            return QStringLiteral("Playing");
        case NowPlayingPlaybackState::paused:
            return QStringLiteral("Paused");
        case NowPlayingPlaybackState::stopped:
            break;
    }
    return QStringLiteral("Stopped");
}

QString MprisService::trackID() const {
    if (!info_ || !info_->persistentID)
        return QString::fromLatin1(kNoTrack);
    return QStringLiteral("/org/mpris/MediaPlayer2/kavio/track/%1")
        .arg(QString::number(*info_->persistentID, 16).rightJustified(16, QLatin1Char('0')));
}

QVariantMap MprisService::metadata() const {
    QVariantMap m;
    m.insert(QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath(trackID())));
    if (!info_)
        return m;
    if (info_->title)
        m.insert(QStringLiteral("xesam:title"), *info_->title);
    if (info_->artist)
        m.insert(QStringLiteral("xesam:artist"), QStringList{*info_->artist});
    if (info_->albumTitle)
        m.insert(QStringLiteral("xesam:album"), *info_->albumTitle);
    if (finitePositive(info_->playbackDuration))
        m.insert(QStringLiteral("mpris:length"), micro(*info_->playbackDuration));
    if (info_->artworkFile && !info_->artworkFile->isEmpty())
        m.insert(QStringLiteral("mpris:artUrl"), QUrl::fromLocalFile(*info_->artworkFile).toString(QUrl::FullyEncoded));
    return m;
}

std::optional<NowPlayingInfo> MprisService::nowPlayingInfo() const {
    std::optional<NowPlayingInfo> entry = info_;
    if (entry && entry->elapsedPlaybackTime)
        entry->elapsedPlaybackTime = positionAt(Clock::shared().monotonicSeconds());
    return entry;
}

bool MprisService::isMoving() const {
    return info_ && state_ == NowPlayingPlaybackState::playing && finitePositive(info_->playbackRate);
}

double MprisService::positionAt(double now) const {
    if (!info_)
        return 0;
    double seconds = anchorPosition_;
    if (isMoving())
        seconds += *info_->playbackRate * std::max(now - anchorStamp_, 0.0);
    if (finitePositive(info_->playbackDuration))
        seconds = std::min(seconds, *info_->playbackDuration);
    return std::isfinite(seconds) ? std::max(seconds, 0.0) : 0.0;
}

qlonglong MprisService::position() const { return micro(positionAt(Clock::shared().monotonicSeconds())); }

RemoteCommandStatus MprisService::send(RemoteCommand command, double value) {
    const size_t i = size_t(command);
    if (!enabled_[i] || !handlers_[i])
        return RemoteCommandStatus::commandFailed;
    // A copy: the handler may replace itself.
    const Handler handler = handlers_[i];
    return handler(RemoteCommandEvent{command, value, false});
}

void MprisService::play() { send(RemoteCommand::play); }
void MprisService::pause() { send(RemoteCommand::pause); }
void MprisService::playPause() { send(RemoteCommand::togglePlayPause); }
void MprisService::stop() { send(RemoteCommand::stop); }
void MprisService::next() { send(RemoteCommand::nextTrack); }
void MprisService::previous() { send(RemoteCommand::previousTrack); }

void MprisService::seek(qlonglong offset) {
    if (!isEnabled(RemoteCommand::changePlaybackPosition))
        return;
    const double target = double(position()) / 1e6 + double(offset) / 1e6;
    if (info_ && finitePositive(info_->playbackDuration) && target > *info_->playbackDuration) {
        next();  // past the end: as the next track
        return;
    }
    send(RemoteCommand::changePlaybackPosition, std::max(target, 0.0));
}

void MprisService::setPosition(const QString& track, qlonglong positionMicroseconds) {
    // A position for another (an older) track, before the start or past the
    // end is ignored.
    if (!info_ || track != trackID() || positionMicroseconds < 0)
        return;
    const double seconds = double(positionMicroseconds) / 1e6;
    if (finitePositive(info_->playbackDuration) && seconds > *info_->playbackDuration)
        return;
    send(RemoteCommand::changePlaybackPosition, seconds);
}

void MprisService::writeRate(double rate) {
    if (!std::isfinite(rate) || rate <= 0)
        return;
    send(RemoteCommand::changePlaybackRate, std::clamp(rate, kMinimumRate, kMaximumRate));
}

void MprisService::writeVolume(double volume) {
    if (!std::isfinite(volume))
        return;
    send(RemoteCommand::changeVolume, std::clamp(volume, 0.0, 1.0));
}

void MprisService::refuseOpenUri(const QDBusMessage& message) {
    // Only the user's own library plays; outside addresses are not taken.
    message.setDelayedReply(true);
    connection_->send(message.createErrorReply(QDBusError::NotSupported,
                                               QStringLiteral("Opening addresses is not supported")));
}

void MprisService::raise() {
    if (raise_)
        raise_();
}

void MprisService::quit() {
    if (quit_)
        quit_();
}

QVariantMap MprisService::playerProperties() const {
    return {
        {QStringLiteral("PlaybackStatus"), playbackStatus()},
        {QStringLiteral("Metadata"), metadata()},
        {QStringLiteral("Rate"), rate_},
        {QStringLiteral("Volume"), volume_},
        {QStringLiteral("CanGoNext"), isEnabled(RemoteCommand::nextTrack)},
        {QStringLiteral("CanGoPrevious"), isEnabled(RemoteCommand::previousTrack)},
        {QStringLiteral("CanPlay"), isEnabled(RemoteCommand::play)},
        {QStringLiteral("CanPause"), isEnabled(RemoteCommand::pause)},
        {QStringLiteral("CanSeek"), isEnabled(RemoteCommand::changePlaybackPosition)},
    };
}

void MprisService::publishChanges() {
    const QVariantMap now = playerProperties();
    QVariantMap changed;
    for (auto it = now.constBegin(); it != now.constEnd(); ++it) {
        if (published_.value(it.key()) != it.value())
            changed.insert(it.key(), it.value());
    }
    published_ = now;
    if (changed.isEmpty() || !registered_)
        return;
    // The position is never announced: clients read it when they need it.
    QDBusMessage signal =
        QDBusMessage::createSignal(QString::fromLatin1(kObjectPath), QStringLiteral("org.freedesktop.DBus.Properties"),
                                   QStringLiteral("PropertiesChanged"));
    signal << QString::fromLatin1(kPlayerInterface) << changed << QStringList();
    connection_->send(signal);
}

}  // namespace corvanel
