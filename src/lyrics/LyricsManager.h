#pragma once
// Gets and changes the lyrics shown for a track: the lookup that goes from
// the user's own lyrics through the media file and the cache to the online
// search, and the user's imports and edits. The lyrics folder (cache files,
// blacklist, statistics, export) is its cache store; the providers are its
// online search.

#include "lyrics/Lyrics.h"
#include "lyrics/LyricsCacheStore.h"
#include "lyrics/LyricsOnlineSearch.h"
#include "lyrics/LyricsTrackInfo.h"
#include "platform/dispatch/Cancellation.h"
#include "transcription/TimedSubtitleLine.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QCoro/QCoroTask>
#include <memory>
#include <optional>
#include <vector>

namespace corvanel {

class LyricsProviderProtocol;
class Track;
struct ResolvedFileURL;

// Not a singleton: each owner makes its own. Main thread only.
class LyricsManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isSearching READ isSearching NOTIFY isSearchingChanged)
public:
    static constexpr double kMaximumSearchDuration = 480.0;

    // The default providers (GD Studio, then LRCLIB).
    explicit LyricsManager(QObject* parent = nullptr);
    LyricsManager(std::vector<std::unique_ptr<LyricsProviderProtocol>> providers, QObject* parent = nullptr);
    ~LyricsManager() override;

    const std::optional<Lyrics>& currentLyrics() const { return currentLyrics_; }
    bool isSearching() const { return isSearching_; }
    // While the current search holds back for a service's request limit: the
    // time it expects to go on. None otherwise.
    const std::optional<QDateTime>& searchResumesAt() const { return searchResumesAt_; }
    const std::optional<LyricsTrackInfo>& currentTrack() const { return currentTrack_; }
    LyricsCacheStore& cacheStore() { return cacheStore_; }
    LyricsOnlineSearch& onlineSearch() { return onlineSearch_; }
    const LyricsOnlineSearch& onlineSearch() const { return onlineSearch_; }

    // ---- lookup ----

    // Streams and podcasts get none; the user's own cached lyrics show at
    // once; instrumental and blacklisted tracks get none; an online cache
    // file ends the lookup; otherwise the online search runs (not for tracks
    // over 480 s or while offline; going offline ends it). Cancels the
    // previous search.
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

    // ---- user lyrics ----

    // Stores a candidate of the manual search as the user's own lyrics and
    // shows it; false when it could not be stored.
    bool applyLyricsCandidate(const Lyrics& candidate, const Track& track);
    // ".lrc", ".srt" or ".vtt" (any case); false unless stored and shown.
    bool importLyrics(const QUrl& url, const Track& track);
    // importLyrics with the file read and parsed on a worker thread (at most
    // LyricsFileImport::kMaximumImportBytes); stored and shown on the main thread.
    QCoro::Task<bool> importLyricsInBackground(QUrl url, LyricsTrackInfo track);
    bool saveUserLyrics(const QList<TimedSubtitleLine>& lines, const Track& track, Lyrics::Origin origin,
                        const std::optional<QString>& language);
    bool clearUserLyrics(const Track& track);

Q_SIGNALS:
    void currentLyricsChanged();
    void isSearchingChanged(bool searching);
    void searchResumesAtChanged();

private:
    // `mediaFile`: the track's file, opened for reading, whose own timed text
    // comes after the user's lyrics; its access ends with the reading.
    QCoro::Task<> runLookup(LyricsTrackInfo track, std::optional<ResolvedFileURL> mediaFile);
    QCoro::Task<std::optional<Lyrics>> runTimedLookup(LyricsTrackInfo track, double limit);
    QCoro::Task<> searchOnline(LyricsTrackInfo track, CancellationToken token, quint64 generation);
    QCoro::Task<> performSearch(LyricsTrackInfo track, CancellationToken token, quint64 generation);
    bool isStale(const CancellationToken& token, quint64 generation) const;

    void setCurrentLyrics(std::optional<Lyrics> lyrics);
    void setSearching(bool searching);
    void setSearchResumesAt(std::optional<QDateTime> resumesAt);
    void noteRateLimitWait(const CancellationToken& token, std::optional<QDateTime> resumesAt);
    void endSearching(quint64 generation);
    bool storeUserLyrics(const Lyrics& lyrics, const LyricsTrackInfo& track);
    bool finishImport(std::optional<Lyrics> lyrics, const QString& failure, const QUrl& url,
                      const LyricsTrackInfo& info);

    LyricsCacheStore cacheStore_;
    LyricsOnlineSearch onlineSearch_;
    std::optional<Lyrics> currentLyrics_;
    bool isSearching_ = false;
    std::optional<QDateTime> searchResumesAt_;
    std::optional<CancellationToken> currentSearchToken_;
    std::optional<LyricsTrackInfo> currentTrack_;
    quint64 lookupGeneration_ = 0;
    quint64 searchingGeneration_ = 0;  // the lookup whose search raised isSearching
};

}  // namespace corvanel
