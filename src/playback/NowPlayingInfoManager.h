#pragma once

#include "playback/NowPlayingCenter.h"
#include "platform/desktop/NowPlayingInfoCenter.h"
#include "stage/StageContentContext.h"
#include "transcription/TimedSubtitleLine.h"

#include <QList>
#include <QObject>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>

namespace corvanel {

class SerialQueue;
class Track;

// a when finite and above 0, else c when so, else b when so, else 0.
double firstFinitePositiveDouble(double a, double b, double c);

// The desktop's Now Playing entry of the player: title, artist, album,
// artwork, position, duration and rate, and the playback state. In study
// mode the subtitle line at the position becomes the title and the track's
// title and artist move down a line. Artwork is decoded and written as a
// small JPEG file off the main thread. Main thread.
class NowPlayingInfoManager : public QObject, public NowPlayingCenter {
    Q_OBJECT
public:
    static constexpr int kArtworkPixelSize = 600;

    explicit NowPlayingInfoManager(NowPlayingInfoCenter& center, QObject* parent = nullptr);
    ~NowPlayingInfoManager() override;

    // The process's manager, publishing through MPRIS; made on first use.
    static NowPlayingInfoManager& shared();

    // Run after every full update (the media keys' like state).
    void setLikeStateUpdater(std::function<void()> updater) { likeStateUpdater_ = std::move(updater); }

    // NowPlayingCenter.
    void updateNowPlaying(const std::shared_ptr<Track>& track, double elapsed, double duration, double rate) override;
    void updatePlaybackState(bool isPlaying, std::optional<double> elapsed, double rate) override;
    void updateElapsedTime(double elapsed, double duration) override;
    void clearNowPlaying() override;

    // The study transcript's lines for a track (none: whatever is current).
    void updateSubtitleLines(const std::optional<QUuid>& trackID, const QList<TimedSubtitleLine>& lines,
                             double playbackTime);

    std::shared_ptr<Track> currentTrack() const { return currentTrack_; }
    std::optional<QString> currentSubtitleText() const { return currentSubtitleText_; }
    // Where the artwork of the current entry goes.
    static QString artworkFolder();
    // The first 8 bytes of the id read as a little-endian number; 0 for none.
    static quint64 persistentID(const QUuid& id);

private:
    StageContentContext makeContext(const Track& track, double playbackTime) const;
    void applyTextFields(NowPlayingInfo& entry, const StageContentContext& context) const;
    bool refreshSubtitleFields(bool force, NowPlayingInfo& entry, double playbackTime);
    void applyDuration(NowPlayingInfo& entry, double duration) const;
    void startArtwork(const QByteArray& data, quint64 id);

    NowPlayingInfoCenter& center_;
    std::shared_ptr<Track> currentTrack_;
    std::optional<StageContentContext> currentStageContext_;
    std::optional<QUuid> subtitleTrackID_;
    QList<TimedSubtitleLine> subtitleLines_;
    std::optional<QString> currentSubtitleText_;
    std::function<void()> likeStateUpdater_;
    std::unique_ptr<SerialQueue> artworkQueue_;
    quint64 artworkGeneration_ = 0;
};

}  // namespace corvanel
