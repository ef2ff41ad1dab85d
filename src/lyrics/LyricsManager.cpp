/*
 * Decides which lyrics a track shows and publishes them by signals. runLookup asks the sources in
 * a fixed order: the user's own cached file, text in or beside the media file, the instrumental
 * test and the blacklist, the cached online file, and last the online providers. Each lookup
 * raises lookupGeneration_ and cancels the previous search's token, so a coroutine that resumes
 * late can tell that it was replaced. Storing or clearing the user's lyrics changes the file
 * first, and the shown lyrics only once that has worked.
 */
#include "lyrics/LyricsManager.h"

#include "lyrics/ContentTimelineResolver.h"
#include "lyrics/LyricsFileImport.h"
#include "lyrics/LyricsProviderProtocol.h"
#include "lyrics/LyricsProviderSettings.h"
#include "lyrics/LyricsValidation.h"
#include "model/NetworkStatusMonitor.h"
#include "model/Track.h"
#include "platform/dispatch/Clock.h"
#include "platform/notify/Console.h"
#include "transcription/TrackContentClassification.h"

#include <QCoro/QCoroSignal>
#include <QFileInfo>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>
#include <algorithm>
#include <cmath>

namespace corvanel {
namespace {

void log(const QString& line) { Console::print(line); }

// Lines the file format can hold: a finite time of the day's range.
bool isStorableTime(double t) { return std::isfinite(t) && t >= 0 && t < 86400; }

// Settles a timed lookup once: the lookup finished, or time is up.
class LookupRace : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    void settle(bool timedOut) {
        if (settled)
            return;
        settled = true;
        // Set before the signal, because the coroutine waiting for it may resume inside the emit
        // and reads this field next.
        this->timedOut = timedOut;
        Q_EMIT didSettle();
    }
    bool settled = false;
    bool timedOut = false;
Q_SIGNALS:
    void didSettle();
};

}  // namespace

// ---- construction ----

LyricsManager::LyricsManager(QObject* parent)
    : LyricsManager(LyricsProviderSettings::load().makeDefaultProviders(), parent) {}

LyricsManager::LyricsManager(std::vector<std::unique_ptr<LyricsProviderProtocol>> providers, QObject* parent)
    : QObject(parent), onlineSearch_(std::move(providers)) {
    // The observer holds a QPointer instead of this, so a call that comes after the manager is
    // gone does nothing.
    QPointer<LyricsManager> self(this);
    onlineSearch_.setRateLimitWaitObserver([self](const CancellationToken& token, std::optional<QDateTime> resumesAt) {
        if (self)
            self->noteRateLimitWait(token, std::move(resumesAt));
    });
}

LyricsManager::~LyricsManager() {
    // Only the token is cancelled here; cancelSearch() could also emit signals from an object
    // being destroyed.
    if (currentSearchToken_)
        currentSearchToken_->cancel();
}

// ---- published state ----

void LyricsManager::setCurrentLyrics(std::optional<Lyrics> lyrics) {
    // Going from nothing to nothing is silent. New lyrics are announced even if they equal the old
    // ones, as the contents are not compared.
    const bool changed = lyrics.has_value() || currentLyrics_.has_value();
    currentLyrics_ = std::move(lyrics);
    if (changed)
        Q_EMIT currentLyricsChanged();
}

void LyricsManager::endSearching(quint64 generation) {
    // Only the search that raised the flag lowers it: a newer one may be running.
    if (searchingGeneration_ == generation)
        setSearching(false);
}

void LyricsManager::setSearching(bool searching) {
    // A resume time makes sense only during a search, so it is cleared even when the flag was
    // already down.
    if (!searching)
        setSearchResumesAt(std::nullopt);
    if (isSearching_ == searching)
        return;
    isSearching_ = searching;
    Q_EMIT isSearchingChanged(searching);
}

void LyricsManager::setSearchResumesAt(std::optional<QDateTime> resumesAt) {
    if (searchResumesAt_ == resumesAt)
        return;
    searchResumesAt_ = std::move(resumesAt);
    Q_EMIT searchResumesAtChanged();
}

void LyricsManager::noteRateLimitWait(const CancellationToken& token, std::optional<QDateTime> resumesAt) {
    // A replaced or stopped search's wait ending says nothing about the
    // search shown now.
    if (token.isCancelled() || !isSearching_)
        return;
    setSearchResumesAt(std::move(resumesAt));
}

// ---- lookup ----

QCoro::Task<> LyricsManager::loadLyrics(const Track& track) {
    // The nullopt leaves out the media file step, which only loadDisplayLyrics asks for. The
    // lookup owns its track info by value, so it does not need the Track after suspending.
    return runLookup(LyricsTrackInfo::of(track), std::nullopt);
}

QCoro::Task<> LyricsManager::loadLyrics(const LyricsTrackInfo& track) { return runLookup(track, std::nullopt); }

QCoro::Task<> LyricsManager::loadDisplayLyrics(Track& track) {
    const LyricsTrackInfo info = LyricsTrackInfo::of(track);
    std::optional<ResolvedFileURL> mediaFile;
    // The file is opened only when it can matter: not for streams, and not
    // when the user's own lyrics will be shown anyway.
    if (!(info.isPodcastEpisode || info.isLiveStream || info.isHLSStream)) {
        const std::optional<Lyrics> cached = cacheStore_.cachedLyrics(info);
        if (!cached || cached->origin == Lyrics::Origin::online)
            mediaFile = TrackContentClassification::readableLocalAudioFileAccess(track);
    }
    // The file access passes to runLookup, which has to call stopAccessing whichever way it ends.
    return runLookup(info, std::move(mediaFile));
}

namespace {

// Timed text of the media file as a lyrics document of the track.
Lyrics lyricsFromMediaFile(const QList<TimedSubtitleLine>& lines, const LyricsTrackInfo& track) {
    Lyrics lyrics;
    lyrics.id = track.lyricsID;
    // Lines with a non-finite start or blank text are dropped. A slightly negative start is kept
    // and raised: -0.4 becomes 0.
    for (const TimedSubtitleLine& line : lines)
        if (std::isfinite(line.start) && !line.text.trimmed().isEmpty())
            lyrics.lines << LyricLine{std::max(0.0, line.start), line.text, line.translatedText};
    // The sort is stable, so two lines that both start at 12.0 keep the order they had in the
    // file.
    std::stable_sort(lyrics.lines.begin(), lyrics.lines.end(),
                     [](const LyricLine& a, const LyricLine& b) { return a.timestamp < b.timestamp; });
    // The first line speaks for the whole list. An empty list falls to "Embedded", which does not
    // matter because the caller discards lyrics without lines.
    const bool sidecar = !lines.isEmpty() && lines.first().source == TimedSubtitleLine::Source::sidecar;
    lyrics.source = sidecar ? QStringLiteral("Sidecar") : QStringLiteral("Embedded");
    lyrics.downloadedAt = Clock::shared().now();
    return lyrics;
}

}  // namespace

bool LyricsManager::isStale(const CancellationToken& token, quint64 generation) const {
    // Both tests are needed: storeUserLyrics cancels the token without raising the generation.
    return token.isCancelled() || generation != lookupGeneration_;
}

QCoro::Task<> LyricsManager::runLookup(LyricsTrackInfo track, std::optional<ResolvedFileURL> mediaFile) {
    // Cleared up front, so lyrics found in currentLyrics_ after the file read below must have been
    // put there meanwhile.
    setCurrentLyrics(std::nullopt);
    currentTrack_ = track;
    // Raised before the first suspension; runTimedLookup depends on that when it reads the counter
    // straight after the call.
    const quint64 generation = ++lookupGeneration_;
    // The superseded search stops at its next check and publishes nothing.
    cancelSearch();

    if (track.isPodcastEpisode || track.isLiveStream || track.isHLSStream) {
        if (mediaFile && mediaFile->stopAccessing)
            mediaFile->stopAccessing();
        co_return;
    }

    // The user's own lyrics win over every test below: they were put there on purpose.
    std::optional<Lyrics> cached = cacheStore_.cachedLyrics(track);
    if (cached && cached->origin != Lyrics::Origin::online) {
        if (mediaFile && mediaFile->stopAccessing)
            mediaFile->stopAccessing();
        log(QStringLiteral("Loaded lyrics from cache"));
        setCurrentLyrics(std::move(cached));
        co_return;
    }
    // Then the lyrics and subtitles the file carries or has beside it, before
    // anything found online.
    if (mediaFile) {
        QList<TimedSubtitleLine> lines;
        // The read runs on after the manager is gone when it is destroyed meanwhile.
        QPointer<LyricsManager> alive(this);
        if (mediaFile->url.isLocalFile()) {
            // A NaN, infinite or negative duration is handed on as 0.
            const double duration = std::isfinite(track.duration) && track.duration > 0 ? track.duration : 0;
            QCoro::Task<QList<TimedSubtitleLine>> reading =
                ContentTimelineResolver::loadEmbeddedLines(mediaFile->url, duration);
            lines = co_await reading;
        }
        // The access is held by the coroutine and not by the manager, so it is given back before
        // the test for a destroyed manager.
        if (mediaFile->stopAccessing)
            mediaFile->stopAccessing();
        if (!alive)
            co_return;
        // A newer lookup, or lyrics the user gave meanwhile, win.
        if (generation != lookupGeneration_ || currentLyrics_)
            co_return;
        Lyrics fromFile = lyricsFromMediaFile(lines, track);
        if (!fromFile.lines.isEmpty()) {
            log(QStringLiteral("Loaded lyrics from the media file"));
            setCurrentLyrics(std::move(fromFile));
            co_return;
        }
        // Read again because the file may have changed during the wait; the copy from before it
        // could be out of date.
        cached = cacheStore_.cachedLyrics(track);
        if (cached && cached->origin != Lyrics::Origin::online) {
            log(QStringLiteral("Loaded lyrics from cache"));
            setCurrentLyrics(std::move(cached));
            co_return;
        }
    }
    // This test and the blacklist come before the cached online file, so either one hides such a
    // file even though it exists.
    if (LyricsBlacklist::isInstrumentalTrack(track)) {
        log(QStringLiteral("Track marked as instrumental/off vocal, adding to blacklist and skipping search"));
        cacheStore_.blacklist().add(track);
        co_return;
    }
    if (cacheStore_.blacklist().isBlacklisted(track)) {
        log(QStringLiteral("Lyrics blacklisted for ") + track.artist.value_or(QStringLiteral("Unknown")) +
            QStringLiteral(" - ") + track.title.value_or(QStringLiteral("Unknown")) + QStringLiteral(", skipping"));
        co_return;
    }
    if (cached) {
        log(QStringLiteral("Loaded lyrics from cache"));
        setCurrentLyrics(std::move(cached));
        co_return;
    }
    // Written as a negation so that a NaN duration, for which <= is false, skips the search too.
    if (!(track.duration <= kMaximumSearchDuration)) {
        log(QStringLiteral("Track duration exceeds %1s, skipping online lyrics search")
                .arg(int(kMaximumSearchDuration)));
        co_return;
    }
    if (NetworkStatusMonitor::shared().isOffline()) {
        log(QStringLiteral("📵 Lyrics search skipped: offline"));
        co_return;
    }
    CancellationToken token;
    currentSearchToken_ = token;
    // Going offline ends the search at once, a wait for a service included.
    QPointer<LyricsManager> self(this);
    const QMetaObject::Connection offline =
        connect(&NetworkStatusMonitor::shared(), &NetworkStatusMonitor::isOfflineChanged, this,
                [this, token](bool isOffline) {
                    // The handler stays connected until its own lookup ends, which can be after a
                    // newer one began. The token test keeps it from stopping that newer search.
                    if (isOffline && !token.isCancelled()) {
                        log(QStringLiteral("📵 Lyrics search stopped: offline"));
                        cancelSearch();
                    }
                });
    QCoro::Task<> search = searchOnline(track, token, generation);
    co_await search;
    // A destroyed manager has already lost its connections, and disconnect() would be called on a
    // dead object.
    if (self)
        disconnect(offline);
}

void LyricsManager::cancelSearch() {
    if (currentSearchToken_)
        currentSearchToken_->cancel();
    currentSearchToken_.reset();
    // The flag goes down at once and does not wait for the cancelled coroutine to notice.
    setSearching(false);
}

QCoro::Task<std::optional<Lyrics>> LyricsManager::awaitLyrics(const Track& track, std::optional<double> timeout) {
    return awaitLyrics(LyricsTrackInfo::of(track), timeout);
}

QCoro::Task<std::optional<Lyrics>> LyricsManager::awaitLyrics(const LyricsTrackInfo& track,
                                                              std::optional<double> timeout) {
    // A non-finite limit is no limit.
    const double limit = timeout && std::isfinite(*timeout) ? *timeout : 0.0;
    return runTimedLookup(track, limit);
}

QCoro::Task<std::optional<Lyrics>> LyricsManager::runTimedLookup(LyricsTrackInfo track, double limit) {
    // An absent, zero, negative or non-finite limit ends up here and waits for the lookup however
    // long it takes.
    if (!(limit > 0)) {
        QCoro::Task<> lookup = runLookup(track, std::nullopt);
        co_await lookup;
        // The track is compared and not the generation, so a later lookup of the same track still
        // counts as an answer.
        const bool mine = currentTrack_ && currentTrack_->lyricsID == track.lyricsID;
        co_return mine ? currentLyrics_ : std::nullopt;
    }
    auto* race = new LookupRace(this);
    QCoro::Task<> lookup = runLookup(track, std::nullopt);
    // A QCoro task starts running when it is called, so runLookup has raised the counter by now.
    const quint64 generation = lookupGeneration_;
    // A lookup answered from the cache finishes without suspending and needs no timer.
    if (lookup.isReady()) {
        race->settle(false);
    } else {
        // Whichever of the two comes second finds the race settled and changes nothing.
        QCoro::connect(std::move(lookup), race, [race] { race->settle(false); });
        Clock::shared().schedule(limit, race, [race] { race->settle(true); });
    }
    // The signal is emitted once, so waiting for it after the race has settled would never end.
    if (!race->settled) {
        auto settled = qCoro(race, &LookupRace::didSettle);
        co_await settled;
    }
    const bool timedOut = race->timedOut;
    // Deleted later and not here, as this code may be running inside the object's own signal.
    race->deleteLater();
    if (timedOut) {
        // The lookup is still ours only when no newer one replaced it.
        if (generation == lookupGeneration_)
            cancelSearch();
        co_return std::nullopt;
    }
    // By now currentLyrics_ belongs to the newer lookup, so it must not be returned as this one's
    // answer.
    if (generation != lookupGeneration_)
        co_return std::nullopt;
    co_return currentLyrics_;
}

// ---- online search ----

QCoro::Task<> LyricsManager::searchOnline(LyricsTrackInfo track, CancellationToken token, quint64 generation) {
    QCoro::Task<> turn = onlineSearch_.waitForTurn(token);
    co_await turn;
    // The wait for a turn can outlast the lookup. Testing before noteSearchStarted() keeps an
    // abandoned search from being noted as started.
    if (isStale(token, generation)) {
        log(QStringLiteral("Search cancelled for ") + track.title.value_or(QStringLiteral("Unknown")));
        co_return;
    }
    onlineSearch_.noteSearchStarted();
    QCoro::Task<> search = performSearch(track, token, generation);
    co_await search;
}

QCoro::Task<> LyricsManager::performSearch(LyricsTrackInfo track, CancellationToken token, quint64 generation) {
    // Tested before the flag is raised, so no search is announced, and the track is not
    // blacklisted for lacking a name.
    if (!track.title || !track.artist) {
        log(QStringLiteral("❌ [LyricsManager] Missing title or artist, cannot search"));
        setCurrentLyrics(std::nullopt);
        co_return;
    }
    // Recorded before the flag goes up, because endSearching() compares against it to see who owns
    // the flag.
    searchingGeneration_ = generation;
    setSearching(true);
    QCoro::Task<LyricsOnlineSearch::Outcome> searching =
        onlineSearch_.findLyrics(track, token, [this, token, generation] { return isStale(token, generation); });
    LyricsOnlineSearch::Outcome outcome = co_await searching;
    // Ends through endSearching() because a newer search may own the flag by now.
    if (outcome.cancelled) {
        endSearching(generation);
        co_return;
    }
    if (outcome.lyrics) {
        // Saved before the move below takes the value away. A failed save is logged by the store,
        // and the lyrics are shown all the same.
        cacheStore_.saveLyricsToCache(*outcome.lyrics, track);
        setCurrentLyrics(std::move(outcome.lyrics));
        setSearching(false);
        co_return;
    }
    // An empty answer from a replaced search must neither blacklist the track nor clear what is
    // shown now.
    if (isStale(token, generation)) {
        endSearching(generation);
        co_return;
    }
    // A marker needs an answer from every attempt: if one of four fails, the track stays unmarked
    // and the next lookup searches again.
    if (outcome.everyAttemptAnswered)
        cacheStore_.blacklist().add(track);
    else
        log(QStringLiteral("⚠️ [LyricsManager] Not blacklisted: some searches failed and may succeed later"));
    setCurrentLyrics(std::nullopt);
    setSearching(false);
}

// ---- the user's own lyrics ----

bool LyricsManager::applyLyricsCandidate(const Lyrics& candidate, const Track& track) {
    const LyricsTrackInfo info = LyricsTrackInfo::of(track);
    // As a manual import the choice escapes the validation and deletion that cachedLyrics applies
    // to online files, and runLookup puts it first.
    const Lyrics lyrics = info.rebind(candidate).withOrigin(Lyrics::Origin::manualImport);
    return storeUserLyrics(lyrics, info);
}

bool LyricsManager::storeUserLyrics(const Lyrics& lyrics, const LyricsTrackInfo& track) {
    // The file is the only copy of the user's lyrics: a failed write is a failure.
    if (!cacheStore_.saveLyricsToCache(lyrics, track))
        return false;
    // Shown only for the track being shown: a sheet kept open across a track
    // change must not put its lyrics under another track. A search still
    // running for it stops, or its late answer would replace them.
    if (!currentTrack_ || currentTrack_->lyricsID == track.lyricsID) {
        cancelSearch();
        setCurrentLyrics(lyrics);
    }
    // Done after the save succeeded. A marker left behind would block the online search again once
    // the user clears these lyrics.
    cacheStore_.blacklist().remove(track);
    return true;
}

bool LyricsManager::finishImport(std::optional<Lyrics> lyrics, const QString& failure, const QUrl& url,
                                 const LyricsTrackInfo& info) {
    if (!lyrics) {
        log(failure);
        return false;
    }
    lyrics->downloadedAt = Clock::shared().now();
    // An unreadable .srt or .vtt arrives as lyrics without lines and no failure text, so this is
    // the step that has to judge it.
    if (!validateLyrics(*lyrics, LyricsProvenance::userImport)) {
        log(QStringLiteral("Invalid subtitle file"));
        return false;
    }
    if (!storeUserLyrics(*lyrics, info))
        return false;
    log(QStringLiteral("Successfully imported lyrics from ") + QFileInfo(url.toLocalFile()).fileName());
    return true;
}

bool LyricsManager::importLyrics(const QUrl& url, const Track& track) {
    const LyricsTrackInfo info = LyricsTrackInfo::of(track);
    LyricsFileImport::Result read = LyricsFileImport::read(url, info.lyricsID);
    return finishImport(std::move(read.lyrics), read.failure, url, info);
}

QCoro::Task<bool> LyricsManager::importLyricsInBackground(QUrl url, LyricsTrackInfo track) {
    QPointer<LyricsManager> self = this;
    const QString lyricsID = track.lyricsID;
    // The worker captures two values and not this, so it can finish even if the manager is
    // destroyed meanwhile; the result is then dropped.
    QFuture<LyricsFileImport::Result> reading =
        QtConcurrent::run([url, lyricsID] { return LyricsFileImport::read(url, lyricsID); });
    LyricsFileImport::Result read = co_await reading;
    if (!self)
        co_return false;
    co_return self->finishImport(std::move(read.lyrics), read.failure, url, track);
}

bool LyricsManager::saveUserLyrics(const QList<TimedSubtitleLine>& lines, const Track& track, Lyrics::Origin origin,
                                   const std::optional<QString>& language) {
    const LyricsTrackInfo info = LyricsTrackInfo::of(track);
    Lyrics lyrics;
    lyrics.id = info.lyricsID;
    // Times outside the range are dropped, not clamped: 86399.5 is kept, while 86400, -1 and NaN
    // are not.
    for (const TimedSubtitleLine& line : lines)
        if (isStorableTime(line.start))
            lyrics.lines << LyricLine{line.start, line.text, line.translatedText};
    lyrics.source = QStringLiteral("User");
    lyrics.downloadedAt = Clock::shared().now();
    lyrics.language = language;
    lyrics = lyrics.withOrigin(origin, language);
    // Tested after the filter, so a list whose times are all out of range is refused too, before
    // it can replace an existing file.
    if (lyrics.lines.isEmpty()) {
        log(QStringLiteral("saveUserLyrics: empty lyrics, skip"));
        return false;
    }
    return storeUserLyrics(lyrics, info);
}

bool LyricsManager::clearUserLyrics(const Track& track) {
    const LyricsTrackInfo info = LyricsTrackInfo::of(track);
    const auto cached = cacheStore_.cachedLyrics(info);
    // A file found online is not the user's to clear, so it stays and the answer is false.
    if (!cached || cached->origin == Lyrics::Origin::online)
        return false;
    if (!cacheStore_.clearCache(info))
        return false;
    // The lyrics on display may belong to another track or come from a search; those stay. No new
    // lookup is started here.
    if (currentLyrics_ && currentLyrics_->origin != Lyrics::Origin::online && currentLyrics_->id == info.lyricsID)
        setCurrentLyrics(std::nullopt);
    return true;
}

}  // namespace corvanel

#include "LyricsManager.moc"
