#pragma once

#include "platform/dispatch/Cancellation.h"
#include "podcasts/PodcastEpisode.h"
#include "podcasts/RemotePlaylistRefreshOutcome.h"

#include <QDateTime>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <QCoro/QCoroTask>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace corvanel {

class HttpSession;
class LibraryManager;
class ModelContext;
class Playlist;
class Track;

// The outcome of one subscription.
struct PodcastSubscribeResult {
    enum class Kind { success, fetchFailed, empty, noPlayableEpisodes, notAFeed, connectionRefused };
    Kind kind = Kind::fetchFailed;
    int added = 0;
    int failed = 0;
    QString host;  // of a refused connection
    // The feed broke off partway: how many episodes were read before the break.
    std::optional<int> cutAfterEpisodes;

    static PodcastSubscribeResult success(int added, int failed, std::optional<int> cutAfterEpisodes = std::nullopt) {
        return {Kind::success, added, failed, {}, cutAfterEpisodes};
    }
    static PodcastSubscribeResult fetchFailed() { return {Kind::fetchFailed, 0, 0, {}, std::nullopt}; }
    static PodcastSubscribeResult empty() { return {Kind::empty, 0, 0, {}, std::nullopt}; }
    static PodcastSubscribeResult noPlayableEpisodes() { return {Kind::noPlayableEpisodes, 0, 0, {}, std::nullopt}; }
    // The address answered with a web page.
    static PodcastSubscribeResult notAFeed() { return {Kind::notAFeed, 0, 0, {}, std::nullopt}; }
    // The feed's host refused the connection.
    static PodcastSubscribeResult connectionRefused(const QString& host) {
        return {Kind::connectionRefused, 0, 0, host, std::nullopt};
    }
    bool operator==(const PodcastSubscribeResult& o) const {
        return kind == o.kind &&
               (kind != Kind::success ||
                (added == o.added && failed == o.failed && cutAfterEpisodes == o.cutAfterEpisodes)) &&
               host == o.host;
    }
};

// Podcast subscriptions kept in the library: a subscription is a playlist
// with a normalised feed address, its episodes ordinary tracks. Subscribing
// and refreshing are each one unit of work on the view context: they save
// everything or, on any failure, discard everything they changed. The
// network waits come before any change, so nothing half-done is ever visible
// to another save. Main thread.
class PodcastLibrary {
public:
    static constexpr qint64 kFeedMaximumBytes = 10485760;
    static constexpr double kRefreshIntervalSeconds = 21600;
    static constexpr int kRefreshEpisodeLimit = 50;

    PodcastLibrary(LibraryManager& library, HttpSession& session);

    // Once `token` is cancelled nothing more is saved (it throws
    // CancellationError instead); a save that happened stands.
    QCoro::Task<PodcastSubscribeResult> subscribeToPodcast(QUrl feedURL, int episodeLimit,
                                                           CancellationToken token = {});
    QCoro::Task<RemotePlaylistRefreshOutcome> refreshPodcastSubscription(std::shared_ptr<Playlist> playlist,
                                                                         QUrl feedURL, bool force, QDateTime now);

    std::optional<QUuid> subscribedPodcastPlaylistID(const QUrl& feedURL);
    // May write an adopted address into the playlist without saving.
    std::optional<QUrl> podcastFeedURL(Playlist& playlist);
    // Found, adopted, or inserted (unsaved); `created` tells which.
    std::shared_ptr<Playlist> findOrCreatePodcastPlaylist(const QUrl& feedURL, const QString& title,
                                                          bool* created = nullptr);

    std::pair<int, int> importPodcastEpisodes(const std::vector<PodcastEpisode>& episodes, Playlist* playlist,
                                              const QUrl& feedURL, const QString& channelTitle);
    qint32 nextTrackDisplayOrder();

    std::pair<std::shared_ptr<Track>, bool> upsertPodcastEpisodeTrack(const PodcastEpisode& episode,
                                                                      const QUrl& feedURL,
                                                                      const std::optional<QString>& channelTitle,
                                                                      const QUrl& audioURL, qint32 displayOrder);
    std::shared_ptr<Track> findPodcastEpisodeTrack(const QUrl& feedURL, const std::optional<QString>& guid,
                                                   const QString& audioURLString);
    void applyPodcastEpisode(Track& track, const PodcastEpisode& episode, const QUrl& feedURL,
                             const std::optional<QString>& channelTitle, const QUrl& audioURL);

    // The first candidate picture (channel image, then the episodes' images)
    // that loads, as JPEG; nothing when the playlist has artwork already or
    // none loads. Changes nothing: the caller stores it in its unit of work.
    QCoro::Task<std::optional<QByteArray>> loadMissingPodcastArtwork(std::shared_ptr<Playlist> playlist,
                                                                     std::optional<QString> channelImageURL,
                                                                     std::vector<PodcastEpisode> episodes);

    // Whether a successful save republishes the library's track list at once
    // (on by default); a caller refreshing many playlists reloads once at the
    // end instead.
    void setReloadsTracksAfterSave(bool reloads) { reloadsTracks_ = reloads; }

    // The audio address an episode plays from, when it is usable.
    static std::optional<QUrl> usableAudioURL(const QString& audioURL);

private:
    ModelContext& view() const;
    std::shared_ptr<Track> insertEpisodeTrack(const QString& audioURLString, qint32 displayOrder);
    static QString titleFor(const PodcastChannel& channel, const QUrl& feedURL);
    bool beginRefresh(const QUuid& id);
    void endRefresh(const QUuid& id);

    LibraryManager& library_;
    HttpSession& session_;
    bool reloadsTracks_ = true;
};

}  // namespace corvanel
