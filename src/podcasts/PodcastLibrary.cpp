/*
 * Subscribes to podcast feeds and refreshes them, keeping each feed as a playlist whose episodes
 * are track records. Both operations load the feed, keep the newest episodes, refuse a list
 * without usable audio, fetch a missing cover, import the episodes, save, and then update the
 * track list. The network waits come before the import, so the changes and their save run without
 * a suspension between them. Feeds are matched by the absolute string of their address, and
 * episodes by guid, then audio address, then file address.
 */
#include "podcasts/PodcastLibrary.h"

#include "library/LibraryManager.h"
#include "library/LibraryTrackList.h"
#include "library/PlaylistCatalog.h"
#include "model/StoreStack.h"
#include "model/MediaFormats.h"
#include "model/ModelContext.h"
#include "model/Playlist.h"
#include "model/Track.h"
#include "platform/dispatch/CancellationError.h"
#include "platform/dispatch/Clock.h"
#include "platform/net/TransportError.h"
#include "platform/notify/Console.h"
#include "platform/text/UuidText.h"
#include "podcasts/PodcastEpisodeOrder.h"
#include "podcasts/PodcastFeedLoader.h"
#include "podcasts/PodcastFeedURL.h"
#include "podcasts/RSSParser.h"
#include "podcasts/RemoteArtwork.h"
#include "podcasts/TrackChangeRecorder.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QSet>
#include <algorithm>
#include <limits>

namespace corvanel {
namespace {

// A stored feed text that denotes the feed `key` (an absolute string of a
// normalised address).
bool denotesFeed(const QString& stored, const QString& key) {
    // The stored text is normalised before it is compared, so a different spelling of the same
    // address still matches. Text that is no usable address denotes no feed.
    const std::optional<QUrl> normalized = normalizedPodcastFeedURL(stored);
    return normalized && absoluteString(*normalized) == key;
}

// A null QString stands for absence, while an empty one stays a present value; orNull is the way
// back.
std::optional<QString> presentText(const QString& text) {
    if (text.isNull())
        return std::nullopt;
    return text;
}

QString orNull(const std::optional<QString>& text) { return text ? *text : QString(); }

// The sort comes before the cut, so a limit of 50 on 300 episodes keeps the 50 newest and not the
// first 50 of the document. The list is a copy, so the channel keeps its full episode count for
// cutAfter. A negative limit counts as 0.
std::vector<PodcastEpisode> newestEpisodes(std::vector<PodcastEpisode> episodes, int limit) {
    sortPodcastEpisodesNewestFirst(episodes);
    if (int(episodes.size()) > std::max(0, limit))
        episodes.resize(std::size_t(std::max(0, limit)));
    return episodes;
}

// Both callers ask this before they load artwork or change a record, so a feed with nothing to
// play is turned away early.
bool anyUsableAudio(const std::vector<PodcastEpisode>& episodes) {
    return std::any_of(episodes.begin(), episodes.end(),
                       [](const PodcastEpisode& e) { return PodcastLibrary::usableAudioURL(e.audioURL).has_value(); });
}

// Ask this before the import: once tracks are added, trackCount is no longer 0 and the answer
// turns false. A missing sort type and "customOrder" both count as no order of its own.
bool defaultSortApplies(const Playlist& playlist) {
    return playlist.trackCount() == 0 && (playlist.sortType().isNull() || playlist.sortType() == u"customOrder");
}

// The feed's address and validators as this check left them.
void recordFeedCheck(Playlist& playlist, const QUrl& feedURL, const PodcastFeedResponseMetadata& metadata,
                     const QDateTime& checkedAt) {
    playlist.setPodcastFeedURLString(absoluteString(feedURL));
    // An absent validator is written as null and so clears the stored one. The loader has already
    // carried over the sent values where the answer named none.
    playlist.setPodcastETag(orNull(metadata.etag));
    playlist.setPodcastLastModified(orNull(metadata.lastModified));
    playlist.setPodcastLastCheckedAt(checkedAt);
}

// After an import: newest first for a list that had no order of its own, the
// feed's state, and the cover when the list has none.
void finishFeedImport(Playlist& playlist, bool sortByDate, const QUrl& feedURL,
                      const PodcastFeedResponseMetadata& metadata, const QDateTime& checkedAt,
                      const std::optional<QByteArray>& artwork) {
    if (sortByDate) {
        // applyPodcastEpisode stores the publication date as the added date, so "dateAdded" in
        // descending order shows the latest publication first.
        playlist.setSortType(QStringLiteral("dateAdded"));
        playlist.setSortAscending(false);
    }
    recordFeedCheck(playlist, feedURL, metadata, checkedAt);
    // The cover is tested again here, since the playlist may have received one while the artwork
    // was loading.
    if (artwork && playlist.artworkData().isNull())
        playlist.setArtworkData(*artwork);
}

// The tracks one import can match, read in one query instead of three per
// episode (each of which would also write the import's pending changes to
// see them): the feed's tracks with one of the episodes' guids and those
// playing or holding one of the episodes' addresses. Lookups follow the per-episode queries exactly, on the
// values as this import leaves them; the stored order (rowid) breaks ties as
// the indexes do, and tracks inserted here come after every stored one.
class EpisodeCandidates {
public:
    // Each list is bound as one JSON array, so the statement has three parameters however many
    // episodes there are. On a query error it returns false, and the import falls back on queries
    // per episode.
    bool load(ModelContext& context, const QString& feed, const QStringList& guids, const QStringList& addresses) {
        const auto json = [](const QStringList& texts) {
            return QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(texts)).toJson(QJsonDocument::Compact));
        };
        QString error;
        tracks_ = context.fetch<Track>(
            FetchRequest{QStringLiteral("(\"podcastFeedURLString\" = ?1 AND \"podcastGUID\" IN "
                                        "(SELECT value FROM json_each(?2))) OR "
                                        "\"podcastAudioURLString\" IN (SELECT value FROM json_each(?3)) OR "
                                        "\"fileURLString\" IN (SELECT value FROM json_each(?3))"),
                         {feed, json(guids), json(addresses)}, QStringLiteral("rowid"), -1},
            &error);
        if (!error.isEmpty())
            return false;
        // The rows arrive in rowid order, so a lower position in tracks_ means an earlier stored
        // track. The lookups rely on this to break ties.
        for (int i = 0; i < int(tracks_.size()); ++i)
            index(i);
        return true;
    }

    // A track changed or inserted by this import is found by its new values.
    void noteTrack(const std::shared_ptr<Track>& track) {
        // The track is found by identity, not by its values, since these have just changed.
        // Entries under its old values stay in the maps; the lookups test the current values and
        // so pass over them.
        for (int i = 0; i < int(tracks_.size()); ++i) {
            if (tracks_[size_t(i)] == track) {
                index(i);
                return;
            }
        }
        tracks_.push_back(track);
        index(int(tracks_.size()) - 1);
    }

    // The feed and the episode flag are tested as well, because load also brings in rows that
    // matched by address alone and may belong to another feed or be plain tracks.
    std::shared_ptr<Track> byGUID(const QString& feed, const QString& guid) const {
        return first(byGUID_.value(guid), [&](const Track& t) {
            return t.isPodcastEpisode() && t.podcastFeedURLString() == feed && t.podcastGUID() == guid;
        });
    }
    // An episode that another feed owns is passed over even if it plays the same address; one that
    // names no feed can be taken over.
    std::shared_ptr<Track> byAudio(const QString& feed, const QString& audio) const {
        return first(byAudio_.value(audio), [&](const Track& t) {
            return t.isPodcastEpisode() && t.podcastAudioURLString() == audio && ofFeedOrNone(t, feed);
        });
    }
    // fileURLString IN (a, b): the index walks the values in byte order.
    std::shared_ptr<Track> byFile(const QString& feed, const QString& a, const QString& b) const {
        // With a "file:" and an "https:" address the file comes first, because "f" sorts before
        // "h". A track that holds the download is then chosen over one that streams the episode.
        const bool aFirst = a.toUtf8() <= b.toUtf8();
        for (const QString& value : aFirst ? QStringList{a, b} : QStringList{b, a}) {
            if (auto found = first(byFile_.value(value), [&](const Track& t) {
                    return t.fileURLString() == value && ofFeedOrNone(t, feed);
                }))
                return found;
        }
        return nullptr;
    }

private:
    // A null feed means that no feed has claimed the track yet, so the importing feed may have it.
    static bool ofFeedOrNone(const Track& t, const QString& feed) {
        return t.podcastFeedURLString().isNull() || t.podcastFeedURLString() == feed;
    }
    // Returns the matching track with the lowest position. The whole list is walked because
    // noteTrack can append a low position late: in the list 4, 1 the track at 1 wins if it
    // matches.
    template <class Pred>
    std::shared_ptr<Track> first(const QList<int>& positions, Pred&& matches) const {
        int best = -1;
        for (int i : positions) {
            if ((best < 0 || i < best) && matches(*tracks_[size_t(i)]))
                best = i;
        }
        return best < 0 ? nullptr : tracks_[size_t(best)];
    }
    // Null keys are left out, so tracks without a guid or an address do not gather under one
    // entry. The contains test keeps a position single when noteTrack indexes the same track
    // again.
    static void add(QHash<QString, QList<int>>& map, const QString& key, int i) {
        if (key.isNull())
            return;
        QList<int>& positions = map[key];
        if (!positions.contains(i))
            positions.append(i);
    }
    void index(int i) {
        const Track& t = *tracks_[size_t(i)];
        add(byGUID_, t.podcastGUID(), i);
        add(byAudio_, t.podcastAudioURLString(), i);
        add(byFile_, t.fileURLString(), i);
    }

    // The maps hold positions in this vector, so after load it may only grow; removing or
    // reordering entries would make them point at the wrong tracks.
    std::vector<std::shared_ptr<Track>> tracks_;
    QHash<QString, QList<int>> byGUID_, byAudio_, byFile_;
};

}  // namespace

PodcastLibrary::PodcastLibrary(LibraryManager& library, HttpSession& session) : library_(library), session_(session) {}

// The track queries, inserts, saves and rollbacks of this class share this one context, so a
// rollback must not be called while changes that should survive are pending in it.
ModelContext& PodcastLibrary::view() const { return library_.storeStack().persistentContainer().viewContext(); }

// The host test turns away relative addresses: "a/b.mp3" is a valid QUrl but names no host to
// stream from.
std::optional<QUrl> PodcastLibrary::usableAudioURL(const QString& audioURL) {
    const QUrl url(audioURL);
    if (audioURL.isEmpty() || !url.isValid() || url.host().isEmpty())
        return std::nullopt;
    if (!isRemoteStreamURL(url))
        return std::nullopt;
    return url;
}

// The result serves both as the name of a new playlist and as the channel title written to each
// imported track.
QString PodcastLibrary::titleFor(const PodcastChannel& channel, const QUrl& feedURL) {
    if (channel.title)
        return *channel.title;
    if (!feedURL.host().isEmpty())
        return feedURL.host();
    return QStringLiteral("Podcast");
}

// Marks the playlist as refreshing, and returns false when it already is. Only a caller that got
// true may call endRefresh; otherwise it would clear the mark of the refresh still running. The
// set is read, changed and written back as a whole.
bool PodcastLibrary::beginRefresh(const QUuid& id) {
    QSet<QUuid> ids = library_.refreshingRemotePlaylistIDs();
    if (ids.contains(id))
        return false;
    ids.insert(id);
    library_.setRefreshingRemotePlaylistIDs(ids);
    return true;
}

// The set is written back only when the id was in it, so a second call changes nothing.
void PodcastLibrary::endRefresh(const QUuid& id) {
    QSet<QUuid> ids = library_.refreshingRemotePlaylistIDs();
    if (ids.remove(id))
        library_.setRefreshingRemotePlaylistIDs(ids);
}

// ---- feeds and playlists ----

std::optional<QUuid> PodcastLibrary::subscribedPodcastPlaylistID(const QUrl& feedURL) {
    const std::optional<QUrl> normalized = normalizedPodcastFeedURL(feedURL);
    if (!normalized)
        return std::nullopt;
    const QString key = absoluteString(*normalized);
    for (const auto& playlist : library_.playlistCatalog().fetchPlaylists()) {
        // The first playlist that matches settles the search, even if it has no id and the result
        // is therefore absent.
        if (denotesFeed(playlist->podcastFeedURLString(), key))
            return playlist->id().isNull() ? std::nullopt : std::optional<QUuid>(playlist->id());
    }
    return std::nullopt;
}

// The playlist's own address wins. Without one, the address of its first track that names a usable
// feed is adopted and written to the playlist, so this lookup can leave an unsaved change behind.
std::optional<QUrl> PodcastLibrary::podcastFeedURL(Playlist& playlist) {
    if (auto own = normalizedPodcastFeedURL(playlist.podcastFeedURLString()))
        return own;
    // Only the playlist's rows that name a feed are read (a plain playlist of
    // the whole library is walked at every activation), then taken in order.
    QString error;
    const auto named = view().fetch<Track>(
        FetchRequest{QStringLiteral("\"podcastFeedURLString\" IS NOT NULL AND \"id\" IN (SELECT \"trackID\" FROM "
                                    "\"PlaylistTrack\" WHERE \"playlistID\" = ?1)"),
                     {uuidText(playlist.id())}, {}, -1},
        &error);
    if (!error.isEmpty() || named.empty())
        return std::nullopt;
    // The query sets no order, so its rows go into a map and the playlist's own track list
    // decides. If track A names no feed, B names one and C another, B's address is taken.
    QHash<QUuid, QString> feeds;
    for (const auto& track : named)
        feeds.insert(track->id(), track->podcastFeedURLString());
    for (const QUuid& id : playlist.trackIDs()) {
        const auto it = feeds.constFind(id);
        if (it == feeds.constEnd())
            continue;
        if (auto adopted = normalizedPodcastFeedURL(*it)) {
            playlist.setPodcastFeedURLString(absoluteString(*adopted));
            return adopted;
        }
    }
    return std::nullopt;
}

// Looks for a playlist in three steps: one that carries the feed's address, then one that holds an
// episode of the feed, and finally a new one. The address must already be normalised, because its
// string is used directly as the key. Nothing is saved here, so the caller has to save or roll
// back.
std::shared_ptr<Playlist> PodcastLibrary::findOrCreatePodcastPlaylist(const QUrl& feedURL, const QString& title,
                                                                      bool* created) {
    // Cleared up front, so the early returns for a playlist that was found report the right value.
    if (created)
        *created = false;
    const QString key = absoluteString(feedURL);
    for (const auto& playlist : library_.playlistCatalog().fetchPlaylists()) {
        if (denotesFeed(playlist->podcastFeedURLString(), key))
            return playlist;
    }
    // Only rows that name a feed at all are read, not every playlist's tracks.
    QSet<QUuid> episodesOfFeed;
    QString error;
    for (const auto& track : view().fetch<Track>(
             FetchRequest{QStringLiteral("\"podcastFeedURLString\" IS NOT NULL"), {}, {}, -1}, &error)) {
        if (denotesFeed(track->podcastFeedURLString(), key))
            episodesOfFeed.insert(track->id());
    }
    // The second walk over the playlists is spared when no track belongs to the feed. Otherwise
    // the first playlist holding such an episode gets the address, and the next lookup finds it in
    // the first step.
    if (!episodesOfFeed.isEmpty()) {
        for (const auto& playlist : library_.playlistCatalog().fetchPlaylists()) {
            const std::vector<QUuid>& ids = playlist->trackIDs();
            if (std::any_of(ids.begin(), ids.end(), [&](const QUuid& id) { return episodesOfFeed.contains(id); })) {
                playlist->setPodcastFeedURLString(key);
                return playlist;
            }
        }
    }
    // Saved with the episodes, so a failed subscription leaves no empty list.
    auto playlist = library_.playlistCatalog().insertUnsavedPlaylist(title);
    playlist->setPodcastFeedURLString(key);
    if (created)
        *created = true;
    return playlist;
}

// ---- episode records ----

qint32 PodcastLibrary::nextTrackDisplayOrder() {
    // Gives one more than the highest display order in use, across archived and other tracks: with
    // highest values of 41 and 57 the result is 58. An empty table or a failed query gives 0.
    QString error;
    // The last of each archive state through the library-order index: one
    // ordered walk of every row costs more than a refresh's other work. The
    // third arm takes states other than 0 and 1, which a bool never stores.
    static const QString last = QStringLiteral(
        "SELECT \"id\", \"displayOrder\" FROM (SELECT \"id\", \"displayOrder\" FROM \"Track\" WHERE %1 "
        "ORDER BY \"displayOrder\" DESC LIMIT 1)");
    // SQLite does not allow ORDER BY and LIMIT directly on an arm of a UNION ALL, which is why
    // each arm is wrapped in its own SELECT. The outer ORDER BY then picks the highest of at most
    // three rows.
    static const QString predicate =
        QStringLiteral("\"id\" = (SELECT \"id\" FROM (%1 UNION ALL %2 UNION ALL %3) ORDER BY \"displayOrder\" DESC "
                       "LIMIT 1)")
            .arg(last.arg(QStringLiteral("\"isArchived\" = 0")), last.arg(QStringLiteral("\"isArchived\" = 1")),
                 last.arg(QStringLiteral("\"isArchived\" < 0 OR \"isArchived\" > 1 OR "
                                         "(\"isArchived\" > 0 AND \"isArchived\" < 1)")));
    const auto found = view().fetch<Track>(FetchRequest{predicate, {}, {}, 1}, &error);
    if (!error.isEmpty() || found.empty())
        return 0;
    // Adding in 64 bits keeps the step past the largest qint32 from overflowing; the result is
    // then held at that maximum.
    const qint64 next = qint64(found.front()->displayOrder()) + 1;
    return qint32(std::min<qint64>(next, std::numeric_limits<qint32>::max()));
}

// The guid is tried first, so an episode whose audio address has changed can still be recognised.
// A blank guid, a failed guid query or one without a hit leads on to the audio address, where
// tracks without a feed count too.
std::shared_ptr<Track> PodcastLibrary::findPodcastEpisodeTrack(const QUrl& feedURL, const std::optional<QString>& guid,
                                                               const QString& audioURLString) {
    const QString feed = absoluteString(feedURL);
    QString error;
    if (guid && !guid->trimmed().isEmpty()) {
        auto found = view().fetch<Track>(
            FetchRequest{QStringLiteral("\"isPodcastEpisode\" = 1 AND \"podcastFeedURLString\" = ?1 AND "
                                        "\"podcastGUID\" = ?2"),
                         {feed, guid->trimmed()}, {}, 1},
            &error);
        if (error.isEmpty() && !found.empty())
            return found.front();
    }
    error.clear();
    auto found = view().fetch<Track>(
        FetchRequest{QStringLiteral("\"isPodcastEpisode\" = 1 AND \"podcastAudioURLString\" = ?1 AND "
                                    "(\"podcastFeedURLString\" = ?2 OR \"podcastFeedURLString\" IS NULL)"),
                     {audioURLString, feed}, {}, 1},
        &error);
    if (error.isEmpty() && !found.empty())
        return found.front();
    return nullptr;
}

// The import takes this path only when the candidates could not be read in one query. It has to
// match in the same order as EpisodeCandidates, so a change to one needs the same change in the
// other. The flag is true only for an inserted track, which tells the caller to move on to the
// next display order.
std::pair<std::shared_ptr<Track>, bool> PodcastLibrary::upsertPodcastEpisodeTrack(
    const PodcastEpisode& episode, const QUrl& feedURL, const std::optional<QString>& channelTitle,
    const QUrl& audioURL, qint32 displayOrder) {
    const QString audio = absoluteString(audioURL);
    if (auto track = findPodcastEpisodeTrack(feedURL, episode.guid, audio)) {
        applyPodcastEpisode(*track, episode, feedURL, channelTitle, audioURL);
        return {track, false};
    }
    // A plain track playing the same address, or the episode's download,
    // that belongs to no other feed becomes the episode.
    QVariantList candidates{audio};
    if (const std::optional<QUrl> file = podcastEpisodeFileURL(audioURL, episode.title))
        candidates << absoluteString(*file);
    else
        candidates << audio;
    QString error;
    auto adopted = view().fetch<Track>(
        FetchRequest{QStringLiteral("\"fileURLString\" IN (?1, ?2) AND "
                                    "(\"podcastFeedURLString\" = ?3 OR \"podcastFeedURLString\" IS NULL)"),
                     {candidates[0], candidates[1], absoluteString(feedURL)}, {}, 1},
        &error);
    if (error.isEmpty() && !adopted.empty()) {
        applyPodcastEpisode(*adopted.front(), episode, feedURL, channelTitle, audioURL);
        return {adopted.front(), false};
    }
    auto track = insertEpisodeTrack(audio, displayOrder);
    applyPodcastEpisode(*track, episode, feedURL, channelTitle, audioURL);
    return {track, true};
}

// Sets only the starting values of a new record. Both callers run applyPodcastEpisode straight
// afterwards, which fills in the title, the dates and the feed fields.
std::shared_ptr<Track> PodcastLibrary::insertEpisodeTrack(const QString& audioURLString, qint32 displayOrder) {
    auto track = view().insertNew<Track>();
    track->setFileURLString(audioURLString);
    track->setBookmarkData(QByteArray());
    track->setDisplayOrder(displayOrder);
    track->setIsMusicLibraryTrack(false);
    track->setPlayCount(0);
    track->setLoudnessAnalyzed(false);
    track->setLoudnessLUFS(0);
    track->setLoudnessPeak(0);
    track->setLoudnessGain(0);
    return track;
}

// Writes the feed's values to new and existing tracks alike, so a repeated import overwrites most
// episode fields. The genre, the duration, the added date and the file address follow their own
// rules below.
void PodcastLibrary::applyPodcastEpisode(Track& track, const PodcastEpisode& episode, const QUrl& feedURL,
                                         const std::optional<QString>& channelTitle, const QUrl& audioURL) {
    track.setTitle(episode.title.isEmpty() ? QStringLiteral("Untitled") : episode.title);
    track.setArtist(orNull(channelTitle));
    track.setAlbum(orNull(channelTitle));
    // A genre that is already there is kept; the feed's keywords only fill a blank one.
    if (track.genre().trimmed().isEmpty() && episode.keywords && !episode.keywords->isEmpty())
        track.setGenre(*episode.keywords);
    // Unreadable duration text leaves the stored duration as it was. A value of 0, be it unset or
    // read from the text "0", becomes -1 in the next step.
    if (const std::optional<double> seconds = parsePodcastDurationText(episode.durationText))
        track.setDuration(*seconds);
    if (track.duration() == 0)
        track.setDuration(-1);
    // The publication date replaces the added date on each import. An undated episode gets the
    // current time once and keeps it, so later imports do not move it to the top.
    if (episode.pubDate)
        track.setAddedDate(episode.pubDate);
    else if (!track.addedDate())
        track.setAddedDate(Clock::shared().now());
    track.setBookmarkData(QByteArray());
    track.setIsPodcastEpisode(true);
    track.setPodcastFeedURLString(absoluteString(feedURL));
    track.setPodcastChannelTitle(orNull(channelTitle));
    track.setPodcastGUID(orNull(episode.guid));
    track.setPodcastAudioURLString(absoluteString(audioURL));
    track.setPodcastAuthor(orNull(plainTextFromHTML(episode.author)));
    track.setPodcastSubtitle(orNull(plainTextFromHTML(episode.subtitle)));
    track.setPodcastSummary(orNull(plainTextFromHTML(episode.summary)));
    track.setPodcastPubDateText(orNull(episode.pubDateText));
    track.setPodcastPubDate(episode.pubDate);
    track.setPodcastImageURLString(orNull(episode.imageURL));
    track.setPodcastDurationText(orNull(episode.durationText));
    track.setPodcastExplicit(orNull(plainTextFromHTML(episode.explicit_)));
    track.setPodcastEpisodeType(orNull(plainTextFromHTML(episode.episodeType)));
    track.setPodcastUpdatedAt(Clock::shared().now());
    // A file address that is not a remote stream is left alone, so a downloaded episode keeps
    // pointing at its local file. The remote address is still kept in podcastAudioURLString.
    const std::optional<QUrl> current = track.fileURL();
    if (!current || isRemoteStreamURL(*current))
        track.setFileURLString(absoluteString(audioURL));
}

// Returns the episodes added and those without usable audio; an episode already in the playlist is
// in neither number. Of 10 episodes with 2 unusable and 5 known, the result is 3 and 2. Nothing is
// saved here, and the playlist may be null.
std::pair<int, int> PodcastLibrary::importPodcastEpisodes(const std::vector<PodcastEpisode>& episodes,
                                                          Playlist* playlist, const QUrl& feedURL,
                                                          const QString& channelTitle) {
    // The set also takes in the tracks added below, so an episode that the feed lists twice enters
    // the playlist once.
    QSet<QUuid> known;
    if (playlist) {
        for (const QUuid& id : playlist->trackIDs())
            known.insert(id);
    }
    struct Usable {
        // Points into the caller's vector, which must stay unchanged during the call.
        const PodcastEpisode* episode;
        QUrl audio;
        QString audioString;
        QString fileString;  // the download's address, else the audio's
    };
    std::vector<Usable> usable;
    QStringList guids, addresses;
    for (const PodcastEpisode& episode : episodes) {
        const std::optional<QUrl> audio = usableAudioURL(episode.audioURL);
        if (!audio) {
            // The entry is kept with a null audioString, which the import loop reads as the mark
            // of a failed episode.
            usable.push_back({&episode, QUrl(), QString(), QString()});
            continue;
        }
        const QString audioString = absoluteString(*audio);
        const std::optional<QUrl> file = podcastEpisodeFileURL(*audio, episode.title);
        const QString fileString = file ? absoluteString(*file) : audioString;
        usable.push_back({&episode, *audio, audioString, fileString});
        // Both addresses are collected because a plain track may hold either the stream or the
        // download as its file.
        addresses << audioString << fileString;
        if (episode.guid && !episode.guid->trimmed().isEmpty())
            guids << episode.guid->trimmed();
    }
    const QString feed = absoluteString(feedURL);
    EpisodeCandidates candidates;
    // Without addresses no episode is usable and there is nothing to look up, so the query is
    // skipped and the fallback is not needed.
    const bool preloaded = addresses.isEmpty() || candidates.load(view(), feed, guids, addresses);
    // Read once for the whole import; the loop counts on from here instead of asking the store
    // again for each new track.
    qint32 order = nextTrackDisplayOrder();
    int added = 0;
    int failed = 0;
    for (const Usable& u : usable) {
        if (u.audioString.isNull()) {
            ++failed;
            continue;
        }
        std::shared_ptr<Track> track;
        bool isNew = false;
        if (!preloaded) {
            std::tie(track, isNew) = upsertPodcastEpisodeTrack(*u.episode, feedURL, channelTitle, u.audio, order);
        } else {
            // The first hit wins, from the strongest sign to the weakest: the guid, the audio
            // address, then the file address. Only when all three fail is a track inserted.
            const std::optional<QString>& guid = u.episode->guid;
            if (guid && !guid->trimmed().isEmpty())
                track = candidates.byGUID(feed, guid->trimmed());
            if (!track)
                track = candidates.byAudio(feed, u.audioString);
            if (!track)
                track = candidates.byFile(feed, u.audioString, u.fileString);
            if (!track) {
                track = insertEpisodeTrack(u.audioString, order);
                isNew = true;
            }
            applyPodcastEpisode(*track, *u.episode, feedURL, channelTitle, u.audio);
            // This must follow applyPodcastEpisode, because the track is indexed by the values it
            // now holds. A second entry with the same audio address then finds this track instead
            // of inserting another.
            candidates.noteTrack(track);
        }
        // Only an inserted track uses up a display order. At the largest qint32 the order stays
        // put rather than overflowing.
        if (isNew && order < std::numeric_limits<qint32>::max())
            ++order;
        if (!track || track->id().isNull())
            continue;
        if (known.contains(track->id()))
            continue;
        known.insert(track->id());
        // Without a playlist the tracks are still written and counted, but join no list.
        if (playlist)
            playlist->addTrack(track->id());
        ++added;
    }
    return {added, failed};
}

// ---- artwork ----

QCoro::Task<std::optional<QByteArray>> PodcastLibrary::loadMissingPodcastArtwork(
    std::shared_ptr<Playlist> playlist, std::optional<QString> channelImageURL, std::vector<PodcastEpisode> episodes) {
    // A playlist with a cover needs no download. A null playlist means that none exists yet, so
    // the search goes on.
    if (playlist && !playlist->artworkData().isNull())
        co_return std::nullopt;
    QStringList candidates;
    const auto consider = [&candidates](const std::optional<QString>& text) {
        if (auto trimmed = trimmedNonEmptyString(text); trimmed && !candidates.contains(*trimmed))
            candidates << *trimmed;
    };
    // The channel's image comes first, then those of the episodes in the given order, which is
    // newest first for both callers. Repeated addresses are dropped, so an image shared by all
    // episodes is tried once.
    consider(channelImageURL);
    for (const PodcastEpisode& e : episodes)
        consider(e.imageURL);
    for (const QString& candidate : candidates) {
        const QUrl url(candidate);
        if (!url.isValid())
            continue;
        QCoro::Task<std::optional<QByteArray>> loading = fetchRemoteArtworkData(url, session_);
        std::optional<QByteArray> data = co_await loading;
        // The images are fetched one after another and the first that yields data ends the search;
        // a failure just moves on to the next.
        if (data)
            co_return data;
    }
    co_return std::nullopt;
}

// ---- subscribing and refreshing ----

namespace {

// How many episodes a feed that broke off gave before the break.
std::optional<int> cutAfter(const PodcastChannel& channel) {
    // Counts all episodes read from the document, not only those kept after the limit.
    return channel.isCut ? std::optional<int>(int(channel.episodes.size())) : std::nullopt;
}

}  // namespace

// Most failures are returned as results, while a cancelled token ends in CancellationError. The
// feed is requested at the address as given, but playlists and tracks are matched and stored under
// the normalised one.
QCoro::Task<PodcastSubscribeResult> PodcastLibrary::subscribeToPodcast(QUrl feedURL, int episodeLimit,
                                                                      CancellationToken token) {
    const std::optional<QUrl> normalized = normalizedPodcastFeedURL(feedURL);
    if (!normalized)
        co_return PodcastSubscribeResult::fetchFailed();
    PodcastFeedLoader loader(session_, kFeedMaximumBytes);
    PodcastFeedLoadResult loaded;
    try {
        // No validators are sent, since a new subscription needs the whole document even if the
        // feed has been read before.
        QCoro::Task<PodcastFeedLoadResult> loading = loader.load(feedURL, std::nullopt, std::nullopt, token);
        loaded = co_await loading;
    } catch (const PodcastFeedLoadError& error) {
        // The token is checked in each handler, because a cancelled transfer arrives here as an
        // ordinary error and would otherwise be reported as a failed fetch.
        if (token.isCancelled())
            throw CancellationError();
        co_return error.isWebPage() ? PodcastSubscribeResult::notAFeed() : PodcastSubscribeResult::fetchFailed();
    } catch (const TransportError& error) {
        if (token.isCancelled())
            throw CancellationError();
        if (error.code() == TransportError::Code::cannotConnectToHost)
            co_return PodcastSubscribeResult::connectionRefused(feedURL.host());
        co_return PodcastSubscribeResult::fetchFailed();
    } catch (const std::exception&) {
        if (token.isCancelled())
            throw CancellationError();
        co_return PodcastSubscribeResult::fetchFailed();
    }
    // Taken before the artwork is loaded, so the stored time is that of the feed's answer and not
    // of the later save.
    const QDateTime checkedAt = Clock::shared().now();
    if (loaded.kind == PodcastFeedLoadResult::Kind::notModified || loaded.channel.episodes.empty())
        co_return PodcastSubscribeResult::empty();
    const QString title = titleFor(loaded.channel, *normalized);
    const std::vector<PodcastEpisode> kept = newestEpisodes(loaded.channel.episodes, episodeLimit);
    if (!anyUsableAudio(kept))
        co_return PodcastSubscribeResult::noPlayableEpisodes();

    // The network waits come first; the changes after them are one block.
    std::shared_ptr<Playlist> existing;
    // This playlist only decides whether a cover is needed. It is looked up again after the wait,
    // since playlists can be added or removed in the meantime.
    if (const std::optional<QUuid> id = subscribedPodcastPlaylistID(*normalized))
        existing = library_.playlistCatalog().fetchPlaylist(*id);
    QCoro::Task<std::optional<QByteArray>> artworkLoading =
        loadMissingPodcastArtwork(existing, loaded.channel.imageURL, kept);
    const std::optional<QByteArray> artwork = co_await artworkLoading;
    // The last wait: past this point the subscription is saved whole.
    if (token.isCancelled())
        throw CancellationError();

    // From here to the save there is no co_await, so no other main-thread work can run between the
    // changes. Keep it that way, or a half-finished import could be seen or saved from elsewhere.
    ModelContext& context = view();
    bool created = false;
    std::shared_ptr<Playlist> playlist = findOrCreatePodcastPlaylist(*normalized, title, &created);
    if (!playlist) {
        context.rollback();
        co_return PodcastSubscribeResult::fetchFailed();
    }
    // Decided before the import, because an empty playlist stops being empty once the episodes are
    // in.
    const bool sortByDate = defaultSortApplies(*playlist);
    const auto [added, failed] = importPodcastEpisodes(kept, playlist.get(), *normalized, title);
    // Adding nothing is no failure by itself: when all 20 kept episodes are already in the
    // playlist, the counts are 0 and 0, and the feed's new state is still saved.
    if (added <= 0 && failed >= int(kept.size())) {
        context.rollback();
        co_return PodcastSubscribeResult::noPlayableEpisodes();
    }
    finishFeedImport(*playlist, sortByDate, *normalized, loaded.metadata, checkedAt, artwork);
    // The recorder is set up before the save and emptied after it, so that it covers the changes
    // this save writes.
    TrackChangeRecorder changes(context);
    const SaveResult saved = context.save();
    if (!saved.ok()) {
        Console::print(QStringLiteral("❌ Failed to save podcast subscription: ") + saved.error->description());
        context.rollback();
        co_return PodcastSubscribeResult::noPlayableEpisodes();
    }
    // Done only after a successful save, so the snapshot does not name a playlist that was rolled
    // back.
    if (created) {
        Console::print(QStringLiteral("✅ Created playlist: ") + title);
        library_.playlistCatalog().exportShareImportPlaylistSnapshot();
    }
    if (reloadsTracks_) {
        QCoro::Task<> reload = library_.trackList().updateTracks(changes.take());
        co_await reload;
    }
    co_return PodcastSubscribeResult::success(added, failed, cutAfter(loaded.channel));
}

// The outcome is skipped, failed, notModified or refreshed. The address is used as given both for
// matching and for storing, so it should come in the normalised form that the stored tracks carry.
QCoro::Task<RemotePlaylistRefreshOutcome> PodcastLibrary::refreshPodcastSubscription(std::shared_ptr<Playlist> playlist,
                                                                                     QUrl feedURL, bool force,
                                                                                     QDateTime now) {
    if (!playlist || playlist->id().isNull())
        co_return RemotePlaylistRefreshOutcome::failed();
    // A forced refresh ignores the interval but not a refresh of the same playlist that is still
    // running, which beginRefresh turns away below.
    if (!force && playlist->podcastLastCheckedAt() &&
        playlist->podcastLastCheckedAt()->msecsTo(now) < qint64(kRefreshIntervalSeconds * 1000))
        co_return RemotePlaylistRefreshOutcome::skipped();
    const QUuid id = playlist->id();
    if (!beginRefresh(id))
        co_return RemotePlaylistRefreshOutcome::skipped();
    // The destructor clears the mark on each way out, exceptions included. Without it the id would
    // stay in the set and later refreshes of this playlist would be skipped. It is created only
    // after beginRefresh has returned true.
    struct EndRefresh {
        PodcastLibrary* self;
        QUuid id;
        ~EndRefresh() { self->endRefresh(id); }
    } endRefresh{this, id};

    ModelContext& context = view();
    // Records the time of a check that brought nothing, so the next unforced refresh waits for the
    // interval. The validators stay as they were. If even this save fails, the change is rolled
    // back.
    const auto stampCheck = [&] {
        playlist->setPodcastLastCheckedAt(now);
        if (!context.save().ok())
            context.rollback();
    };

    PodcastFeedLoader loader(session_, kFeedMaximumBytes);
    PodcastFeedLoadResult loaded;
    bool loadFailed = false;
    try {
        QCoro::Task<PodcastFeedLoadResult> loading =
            loader.load(feedURL, presentText(playlist->podcastETag()), presentText(playlist->podcastLastModified()));
        loaded = co_await loading;
    } catch (const std::exception&) {
        // The failure is only noted here, because the deletion test below has to run before
        // stampCheck writes to the playlist.
        loadFailed = true;
    }
    // The playlist may have been deleted while the feed loaded.
    if (playlist->isDeleted() || !playlist->managedObjectContext())
        co_return RemotePlaylistRefreshOutcome::failed();
    if (loadFailed) {
        stampCheck();
        co_return RemotePlaylistRefreshOutcome::failed();
    }
    if (loaded.kind == PodcastFeedLoadResult::Kind::notModified) {
        // Only the address, the validators and the time are written, as the stored episodes are
        // still current.
        recordFeedCheck(*playlist, feedURL, loaded.metadata, now);
        if (context.save().ok())
            co_return RemotePlaylistRefreshOutcome::notModified();
        // The rollback drops the whole feed state; stampCheck then tries once more with the time
        // alone.
        context.rollback();
        stampCheck();
        co_return RemotePlaylistRefreshOutcome::failed();
    }
    if (loaded.channel.episodes.empty()) {
        stampCheck();
        co_return RemotePlaylistRefreshOutcome::failed();
    }
    const QString title = titleFor(loaded.channel, feedURL);
    // The number of episodes this refresh looks at, needed for the skipped count at the end.
    const int considered = std::min<int>(int(loaded.channel.episodes.size()), kRefreshEpisodeLimit);
    const std::vector<PodcastEpisode> kept = newestEpisodes(loaded.channel.episodes, kRefreshEpisodeLimit);
    if (!anyUsableAudio(kept))
        co_return RemotePlaylistRefreshOutcome::failed();

    QCoro::Task<std::optional<QByteArray>> artworkLoading =
        loadMissingPodcastArtwork(playlist, loaded.channel.imageURL, kept);
    const std::optional<QByteArray> artwork = co_await artworkLoading;
    // The artwork was another wait during which the playlist may have been deleted, so the test is
    // repeated before anything is written to it.
    if (playlist->isDeleted() || !playlist->managedObjectContext())
        co_return RemotePlaylistRefreshOutcome::failed();

    const bool sortByDate = defaultSortApplies(*playlist);
    const auto [added, failed] = importPodcastEpisodes(kept, playlist.get(), feedURL, title);
    if (added <= 0 && failed >= int(kept.size())) {
        context.rollback();
        co_return RemotePlaylistRefreshOutcome::failed();
    }
    finishFeedImport(*playlist, sortByDate, feedURL, loaded.metadata, now, artwork);
    TrackChangeRecorder changes(context);
    const SaveResult saved = context.save();
    if (!saved.ok()) {
        Console::print(QStringLiteral("❌ Failed to save podcast subscription: ") + saved.error->description());
        context.rollback();
        co_return RemotePlaylistRefreshOutcome::failed();
    }
    if (reloadsTracks_) {
        QCoro::Task<> reload = library_.trackList().updateTracks(changes.take());
        co_await reload;
    }
    // The middle number is what remains after the added and failed episodes: 50 considered, 3
    // added and 2 failed leave 45 that were already there.
    co_return RemotePlaylistRefreshOutcome::refreshed({added, std::max(0, considered - added - failed), 0},
                                                      cutAfter(loaded.channel));
}

}  // namespace corvanel
