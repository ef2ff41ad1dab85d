#pragma once
// Gets, stores and changes the lyrics of a track: the on-disk cache of LRC
// files, the blacklist of tracks not worth searching, the online search, the
// user's own imports and edits, and the cache statistics and export.

#include "lyrics/Lyrics.h"
#include "platform/dispatch/Cancellation.h"
#include "transcription/TimedSubtitleLine.h"

#include <QMutex>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <QCoro/QCoroTask>
#include <memory>
#include <optional>
#include <vector>

namespace corvanel {

class LyricsProviderProtocol;
class Track;
struct ResolvedFileURL;

// What the manager reads of a track, taken once per operation so that work
// which outlives the call never touches the track object.
struct LyricsTrackInfo {
    QUuid id;
    std::optional<QString> title;
    std::optional<QString> artist;
    std::optional<QString> album;
    double duration = 0;
    std::optional<QString> fileURLString;
    std::optional<QUrl> fileURL;
    bool isPodcastEpisode = false;
    bool isLiveStream = false;
    bool isHLSStream = false;
    QString lyricsID;  // the lyrics identifier, fixed for the operation

    static LyricsTrackInfo of(const Track& track);
    // The cache file and blacklist marker name; nothing without a title.
    std::optional<QString> fileName() const;
};

// Not a singleton: each owner makes its own. All instances share the folders
// and keep their file-name indexes in step through "lyricsCacheDidChange".
// Main thread only, except the notification handler, which takes the index
// lock on the posting thread.
class LyricsManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isSearching READ isSearching NOTIFY isSearchingChanged)
public:
    static constexpr const char* kCacheDidChangeNotification = "lyricsCacheDidChange";
    static constexpr double kMaximumSearchDuration = 480.0;
    static constexpr double kSearchThrottleInterval = 1.0;
    static constexpr int kBlacklistVersion = 2;
    static constexpr double kBlacklistLifetime = 2678400;  // 31 days
    static constexpr qint64 kMaximumCacheFileBytes = qint64(4) << 20;
    static constexpr qint64 kMaximumImportBytes = qint64(16) << 20;

    // The default providers (GD Studio, then LRCLIB).
    explicit LyricsManager(QObject* parent = nullptr);
    LyricsManager(std::vector<std::unique_ptr<LyricsProviderProtocol>> providers, QObject* parent = nullptr);
    ~LyricsManager() override;

    const std::optional<Lyrics>& currentLyrics() const { return currentLyrics_; }
    bool isSearching() const { return isSearching_; }
    const std::optional<LyricsTrackInfo>& currentTrack() const { return currentTrack_; }
    QString cacheDirectory() const { return cacheDirectory_; }
    QString blacklistDirectory() const { return blacklistDirectory_; }
    const std::vector<std::unique_ptr<LyricsProviderProtocol>>& providers() const { return providers_; }

    // ---- lookup ----

    // Streams and podcasts get none; the user's own cached lyrics show at
    // once; instrumental and blacklisted tracks get none; an online cache
    // file ends the lookup; otherwise the online search runs (not for tracks
    // over 480 s or while offline). Cancels the previous search.
    QCoro::Task<> loadLyrics(const Track& track);
    QCoro::Task<> loadLyrics(const LyricsTrackInfo& track);
    // The lyric window's lookup: the user's own lyrics, then the lyrics and
    // subtitles in the media file or beside it (read off the main thread,
    // shown as they are, never cached), then the chain of loadLyrics.
    QCoro::Task<> loadDisplayLyrics(Track& track);
    // loadLyrics with a time limit in seconds (none, non-finite or <= 0: no
    // limit). When time is up the search is cancelled and none is returned.
    QCoro::Task<std::optional<Lyrics>> awaitLyrics(const Track& track, std::optional<double> timeout);
    QCoro::Task<std::optional<Lyrics>> awaitLyrics(const LyricsTrackInfo& track, std::optional<double> timeout);
    void cancelSearch();

    // ---- cache files ----

    std::optional<Lyrics> cachedLyrics(const Track& track);
    std::optional<Lyrics> cachedLyrics(const LyricsTrackInfo& track);
    // Writes the track's cache file and announces the change; false when
    // nothing was written.
    bool saveLyricsToCache(const Lyrics& lyrics, const Track& track);
    bool saveLyricsToCache(const Lyrics& lyrics, const LyricsTrackInfo& track);
    void clearCache(const Track& track);
    void postLyricsCacheDidChange(const LyricsTrackInfo& track);
    // The file names of the regular files in the folders, built once between
    // changes.
    QSet<QString> cachedLyricsFilenames();
    QSet<QString> blacklistFilenames();
    Lyrics rebindLyrics(const Lyrics& lyrics, const LyricsTrackInfo& track) const;

    // ---- blacklist ----

    bool isInstrumentalTrack(const Track& track) const;
    static bool isInstrumentalTrack(const LyricsTrackInfo& track);
    bool isBlacklisted(const Track& track);
    bool isBlacklisted(const LyricsTrackInfo& track);
    void addToBlacklist(const Track& track);
    void addToBlacklist(const LyricsTrackInfo& track);
    void removeFromBlacklist(const Track& track);
    void removeFromBlacklist(const LyricsTrackInfo& track);
    void removeBlacklistMarker(const QString& path, const QString& reason);
    // The first "# Created at:" line's date; nothing when it does not parse.
    static std::optional<QDateTime> blacklistCreationDate(const QString& markerText);
    // The five-line marker text.
    static QString blacklistMarkerText(const LyricsTrackInfo& track, const QDateTime& createdAt);

    // ---- manual search ----

    // At most `limit` distinct, valid candidates, at most three per provider.
    QCoro::Task<QList<Lyrics>> searchLyricsCandidates(QString title, QString artist, const Track& track, int limit,
                                                      CancellationToken token = {});
    // Stores the candidate as the user's own lyrics and shows it; false when
    // it could not be stored.
    bool applyLyricsCandidate(const Lyrics& candidate, const Track& track);

    // ---- user lyrics ----

    // ".lrc", ".srt" or ".vtt" (any case); false unless stored and shown.
    bool importLyrics(const QUrl& url, const Track& track, bool securityScoped);
    // importLyrics with the file read and parsed on a worker thread (at most
    // kMaximumImportBytes); stored and shown on the main thread.
    QCoro::Task<bool> importLyricsInBackground(QUrl url, LyricsTrackInfo track);
    bool saveUserLyrics(const QList<TimedSubtitleLine>& lines, const Track& track, Lyrics::Origin origin,
                        const std::optional<QString>& language);
    bool clearUserLyrics(const Track& track);

    // ---- statistics, clearing, export ----

    int lyricsCount() const;
    qint64 lyricsFolderSize() const;
    // Deletes every entry of the lyrics folder on a worker thread, leaves an
    // empty blacklist folder, then drops every instance's indexes.
    QCoro::Task<bool> clearAllLyrics();
    // A ZIP of the cache files under "Lyrics/", built on a worker thread.
    QCoro::Task<bool> exportLyricsAsZip(QString destinationPath);

    void createLyricsDirectories();

Q_SIGNALS:
    void currentLyricsChanged();
    void isSearchingChanged(bool searching);

private:
    // `mediaFile`: the track's file, opened for reading, whose own timed text
    // comes after the user's lyrics; its access ends with the reading.
    QCoro::Task<> runLookup(LyricsTrackInfo track, std::optional<ResolvedFileURL> mediaFile);
    QCoro::Task<std::optional<Lyrics>> runTimedLookup(LyricsTrackInfo track, double limit);
    QCoro::Task<> searchOnline(LyricsTrackInfo track, CancellationToken token, quint64 generation);
    QCoro::Task<> performSearch(LyricsTrackInfo track, CancellationToken token, quint64 generation);
    QCoro::Task<QList<Lyrics>> runCandidateSearch(QString title, QString artist, LyricsTrackInfo track, int limit,
                                                  CancellationToken token);
    bool isStale(const CancellationToken& token, quint64 generation) const;

    void setCurrentLyrics(std::optional<Lyrics> lyrics);
    void setSearching(bool searching);
    void endSearching(quint64 generation);
    void dropFilenameIndexes();
    QSet<QString> filenameIndex(std::optional<QSet<QString>>& field, const QString& folder);
    bool storeUserLyrics(const Lyrics& lyrics, const LyricsTrackInfo& track);
    bool finishImport(std::optional<Lyrics> lyrics, const QString& failure, const QUrl& url,
                      const LyricsTrackInfo& info);
    void removeStrayTemporaries();

    std::optional<Lyrics> currentLyrics_;
    bool isSearching_ = false;
    std::vector<std::unique_ptr<LyricsProviderProtocol>> providers_;
    QString cacheDirectory_;
    QString blacklistDirectory_;
    QMutex filenameIndexLock_;
    std::optional<QSet<QString>> cachedLyricsFilenameIndex_;
    std::optional<QSet<QString>> blacklistFilenameIndex_;
    int filenameIndexObserver_ = 0;
    std::optional<CancellationToken> currentSearchToken_;
    double lastSearchTime_;  // monotonic seconds
    std::optional<LyricsTrackInfo> currentTrack_;
    quint64 lookupGeneration_ = 0;
    quint64 searchingGeneration_ = 0;  // the lookup whose search raised isSearching
};

}  // namespace corvanel
