#pragma once

#include "web/RadioTVStation.h"

#include <QByteArray>
#include <QObject>
#include <QUrl>
#include <QCoro/QCoroTask>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace corvanel {

class Track;

// Plays a station the directory handed over: one track per stream, made in
// memory and never saved, becomes the player's queue; the station's logo
// follows as artwork. Main thread.
class RadioTVPlaybackController : public QObject {
    Q_OBJECT
public:
    using TrackList = std::vector<std::shared_ptr<Track>>;
    // Makes the tracks the player's queue from the first and plays.
    using StartQueue = std::function<void(const TrackList&)>;
    // The logo's bytes, or nothing.
    using LoadArtwork = std::function<QCoro::Task<std::optional<QByteArray>>(QUrl)>;
    using CurrentTrack = std::function<std::shared_ptr<Track>()>;
    // Publishes the player's current track again (its artwork changed).
    using RepublishCurrentTrack = std::function<void()>;

    RadioTVPlaybackController(StartQueue startQueue, LoadArtwork loadArtwork, CurrentTrack currentTrack,
                              RepublishCurrentTrack republish, QObject* parent = nullptr);

    // The station's tracks, remembered as the current station's. The
    // previous station's tracks are let go only once the new queue is in
    // place (play()), since the player may still be playing them.
    TrackList makeTracks(const RadioTVStation& station);
    static std::shared_ptr<Track> makeTrack(const RadioTVStation& station, const RadioTVStream& stream);
    // makeTracks, the queue, then the logo.
    void play(const RadioTVStation& station);
    void discardEphemeralTracks();
    void startArtworkLoad(const RadioTVStation& station, const TrackList& tracks);

    const TrackList& ephemeralTracks() const { return tracks_; }
    // Moves on with every station chosen (and every discard); a logo that
    // arrives under an older one is dropped.
    quint64 stationGeneration() const { return generation_; }

private:
    QCoro::Task<> loadArtwork(QUrl logo, TrackList tracks, quint64 generation);

    StartQueue startQueue_;
    LoadArtwork loadArtwork_;
    CurrentTrack currentTrack_;
    RepublishCurrentTrack republish_;
    TrackList tracks_;
    quint64 generation_ = 0;
};

}  // namespace corvanel
