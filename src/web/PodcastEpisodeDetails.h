#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <QCoro/QCoroTask>
#include <functional>
#include <optional>

namespace corvanel {

class Track;

// The feed's picture address of a podcast episode that has no stored
// artwork: an http or https address, or nothing.
std::optional<QUrl> podcastRemoteArtworkURL(const Track* track);

// One artwork request: a track and its remote picture address.
struct PodcastArtworkIdentity {
    QUuid trackID;
    std::optional<QUrl> remoteURL;
    bool operator==(const PodcastArtworkIdentity&) const = default;
};

// A date in the medium style of the user's locale and time zone, no time.
QString mediumDateText(const QDateTime& date);

// What the information sheet shows of a podcast episode.
struct PodcastEpisodeDetails {
    QUuid id;
    QString title;
    std::optional<QString> author;
    std::optional<QString> channelTitle;
    std::optional<QString> publishedText;
    std::optional<QString> durationText;
    std::optional<QString> explicitText;
    std::optional<QString> episodeType;
    std::optional<QString> subtitle;
    std::optional<QString> summary;
    std::optional<QByteArray> localArtworkData;
    std::optional<QUrl> remoteArtworkURL;

    // Nothing unless the track is a podcast episode with an id.
    static std::optional<PodcastEpisodeDetails> fromTrack(const Track& track);
    bool operator==(const PodcastEpisodeDetails&) const = default;
};

// Loads the artwork of the track a view shows: stored bytes first, else the
// remote picture; a result for a track no longer shown is dropped. Main
// thread.
class PodcastArtworkLoader : public QObject {
    Q_OBJECT
public:
    // The remote picture's bytes, or nothing.
    using Fetch = std::function<QCoro::Task<std::optional<QByteArray>>(QUrl)>;

    explicit PodcastArtworkLoader(Fetch fetch, QObject* parent = nullptr);

    const std::optional<QImage>& image() const { return image_; }
    const std::optional<QByteArray>& artworkData() const { return artworkData_; }
    const std::optional<QUuid>& representedTrackID() const { return representedTrackID_; }

    QCoro::Task<> load(QUuid trackID, std::optional<QByteArray> localArtworkData, std::optional<QUrl> remoteURL);

Q_SIGNALS:
    void changed();

private:
    Fetch fetch_;
    std::optional<QImage> image_;
    std::optional<QByteArray> artworkData_;
    std::optional<QUuid> representedTrackID_;
};

}  // namespace corvanel
