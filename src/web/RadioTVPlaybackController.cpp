/*
 * Turns a station into in-memory live tracks, hands them to the player through callbacks and adds
 * the logo when it arrives. play() drives the sequence: build the tracks, start the queue, load
 * the artwork. A generation counter links the slow logo load to the station it was started for;
 * choosing another station or discarding the tracks moves it on and makes older loads stale.
 */
#include "web/RadioTVPlaybackController.h"

#include "model/Track.h"
#include "platform/dispatch/Clock.h"

#include <QPointer>
#include <QUuid>

namespace corvanel {

RadioTVPlaybackController::RadioTVPlaybackController(StartQueue startQueue, LoadArtwork loadArtwork,
                                                     CurrentTrack currentTrack, RepublishCurrentTrack republish,
                                                     QObject* parent)
    : QObject(parent),
      startQueue_(std::move(startQueue)),
      loadArtwork_(std::move(loadArtwork)),
      currentTrack_(std::move(currentTrack)),
      republish_(std::move(republish)) {}

std::shared_ptr<Track> RadioTVPlaybackController::makeTrack(const RadioTVStation& station,
                                                            const RadioTVStream& stream) {
    auto track = std::make_shared<Track>();
    // The new ID is what loadArtwork() later compares, so two builds of the same station do not
    // match each other.
    track->setId(QUuid::createUuid());
    track->setTitle(station.trackTitle(stream));
    track->setArtist(station.subtitle.value_or(QString()));
    track->setFileURLString(stream.url.toString(QUrl::FullyEncoded));
    track->setDuration(0);
    track->setIsLiveStream(true);
    track->setAddedDate(Clock::shared().now());
    track->setPlayCount(0);
    track->setRemoteStreamUserAgent(stream.userAgent.value_or(QString()));
    track->setRemoteStreamReferrer(stream.referrer.value_or(QString()));
    track->setRemoteArtworkURLString(station.logoURL ? station.logoURL->toString(QUrl::FullyEncoded) : QString());
    track->setStreamIdentifier(station.id);
    return track;
}

RadioTVPlaybackController::TrackList RadioTVPlaybackController::makeTracks(const RadioTVStation& station) {
    // Moves on even for a station without streams, so a logo still loading for the previous
    // station is dropped.
    ++generation_;
    TrackList tracks;
    tracks.reserve(station.streams.size());
    for (const RadioTVStream& stream : station.streams)
        tracks.push_back(makeTrack(station, stream));
    tracks_ = tracks;
    return tracks;
}

void RadioTVPlaybackController::play(const RadioTVStation& station) {
    // Kept alive until the player holds the new queue.
    [[maybe_unused]] const TrackList previous = tracks_;
    const TrackList tracks = makeTracks(station);
    // Without streams the player's queue is left as it is, but tracks_ is already empty by now.
    if (tracks.empty())
        return;
    if (startQueue_)
        startQueue_(tracks);
    // Comes after the queue start, so that a logo arriving at once can already find one of these
    // tracks as the current one.
    startArtworkLoad(station, tracks);
}

void RadioTVPlaybackController::discardEphemeralTracks() {
    // Clearing the list alone would not stop a pending logo load, because that load holds its own
    // copy of the tracks.
    ++generation_;
    tracks_.clear();
}

void RadioTVPlaybackController::startArtworkLoad(const RadioTVStation& station, const TrackList& tracks) {
    if (!station.logoURL || !loadArtwork_)
        return;
    loadArtwork(*station.logoURL, tracks, generation_);
}

QCoro::Task<> RadioTVPlaybackController::loadArtwork(QUrl logo, TrackList tracks, quint64 generation) {
    QPointer<RadioTVPlaybackController> self(this);
    QCoro::Task<std::optional<QByteArray>> loading = loadArtwork_(logo);
    const std::optional<QByteArray> data = co_await loading;
    // self is tested first because the controller may be gone after the await; the generation is
    // read only if it still exists.
    if (!self || self->generation_ != generation || !data || data->isEmpty())
        co_return;
    // Every stream's track gets the logo, so switching streams within the queue needs no second
    // load.
    for (const std::shared_ptr<Track>& track : tracks)
        track->setArtworkData(*data);
    const std::shared_ptr<Track> current = self->currentTrack_ ? self->currentTrack_() : nullptr;
    if (!current)
        co_return;
    // Republishing is limited to the case where the player is on one of these tracks; if it has
    // moved to something else, the artwork is stored quietly.
    for (const std::shared_ptr<Track>& track : tracks)
        if (track->id() == current->id()) {
            if (self->republish_)
                self->republish_();
            break;
        }
}

}  // namespace corvanel
