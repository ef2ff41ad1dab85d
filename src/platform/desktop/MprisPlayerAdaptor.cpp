/*
 * Passes the bus's property reads, property writes and calls on to the service and keeps no
 * playback state of its own. The Can properties come from the enabled flags of the remote
 * commands, so a button in the desktop follows what the application has enabled. Jumps travel the
 * other way, from the service's signal to the bus.
 */
#include "platform/desktop/MprisPlayerAdaptor.h"

#include "platform/desktop/MprisService.h"

namespace corvanel {

// The service is also the parent, so it owns the adaptor and exports it along with itself.
MprisPlayerAdaptor::MprisPlayerAdaptor(MprisService* service) : QDBusAbstractAdaptor(service), service_(service) {
    // Signal to signal: emitting seeked on the service emits Seeked here, which QtDBus relays to
    // the bus.
    connect(service, &MprisService::seeked, this, &MprisPlayerAdaptor::Seeked);
}
QString MprisPlayerAdaptor::playbackStatus() const { return service_->playbackStatus(); }
double MprisPlayerAdaptor::rate() const { return service_->rate(); }
// Sends a command only; the Rate read back changes once the application writes an entry with the
// new rate.
void MprisPlayerAdaptor::setRate(double rate) { service_->writeRate(rate); }
QVariantMap MprisPlayerAdaptor::metadata() const { return service_->metadata(); }
double MprisPlayerAdaptor::volume() const { return service_->volume(); }
void MprisPlayerAdaptor::setVolume(double volume) { service_->writeVolume(volume); }
qlonglong MprisPlayerAdaptor::position() const { return service_->position(); }
double MprisPlayerAdaptor::minimumRate() const { return MprisNowPlaying::kMinimumRate; }
double MprisPlayerAdaptor::maximumRate() const { return MprisNowPlaying::kMaximumRate; }
bool MprisPlayerAdaptor::canGoNext() const { return service_->remoteCommands().isEnabled(RemoteCommand::nextTrack); }
bool MprisPlayerAdaptor::canGoPrevious() const {
    return service_->remoteCommands().isEnabled(RemoteCommand::previousTrack);
}
bool MprisPlayerAdaptor::canPlay() const { return service_->remoteCommands().isEnabled(RemoteCommand::play); }
bool MprisPlayerAdaptor::canPause() const { return service_->remoteCommands().isEnabled(RemoteCommand::pause); }
bool MprisPlayerAdaptor::canSeek() const {
    return service_->remoteCommands().isEnabled(RemoteCommand::changePlaybackPosition);
}
void MprisPlayerAdaptor::Play() { service_->play(); }
void MprisPlayerAdaptor::Pause() { service_->pause(); }
void MprisPlayerAdaptor::PlayPause() { service_->playPause(); }
void MprisPlayerAdaptor::Stop() { service_->stop(); }
void MprisPlayerAdaptor::Next() { service_->next(); }
void MprisPlayerAdaptor::Previous() { service_->previous(); }
void MprisPlayerAdaptor::Seek(qlonglong offset) { service_->seek(offset); }
void MprisPlayerAdaptor::SetPosition(const QDBusObjectPath& trackID, qlonglong position) {
    // The service compares the path with the current track's id and ignores a mismatch.
    service_->setPosition(trackID.path(), position);
}
// The address is dropped unread; the message is needed to address the error reply.
void MprisPlayerAdaptor::OpenUri(const QString&, const QDBusMessage& message) { service_->refuseOpenUri(message); }

}  // namespace corvanel
