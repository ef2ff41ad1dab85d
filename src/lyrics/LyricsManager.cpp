#include "lyrics/LyricsManager.h"

#include "lyrics/ContentTimelineResolver.h"
#include "lyrics/LyricsError.h"
#include "lyrics/LyricsIdentifier.h"
#include "lyrics/LyricsProviderProtocol.h"
#include "lyrics/LyricsProviderSettings.h"
#include "lyrics/LyricsValidation.h"
#include "lyrics/SearchVariant.h"
#include "model/NetworkStatusMonitor.h"
#include "model/TextSanitizers.h"
#include "model/Track.h"
#include "platform/dispatch/AsyncSleep.h"
#include "platform/dispatch/Clock.h"
#include "platform/files/AppPaths.h"
#include "platform/notify/Console.h"
#include "platform/notify/NotificationCenter.h"
#include "transcription/TrackContentClassification.h"

#include <QCoro/QCoroSignal>
#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <limits>

namespace corvanel {
namespace {

std::optional<QString> presentText(const QString& text) {
    if (text.isNull())
        return std::nullopt;
    return text;
}

void log(const QString& line) { Console::print(line); }

// The platform's textual form of a provider error: the case, then its payload.
QString errorCaseText(const LyricsError& error) {
    switch (error.kind()) {
        case LyricsError::Kind::networkError:
            return QStringLiteral("networkError(%1)").arg(error.detail());
        case LyricsError::Kind::parseError:
            return QStringLiteral("parseError(\"%1\")").arg(error.detail());
        case LyricsError::Kind::apiError:
            return QStringLiteral("apiError(%1)").arg(error.httpStatus());
        case LyricsError::Kind::notImplemented:
            return QStringLiteral("notImplemented");
        case LyricsError::Kind::invalidURL:
            return QStringLiteral("invalidURL");
        case LyricsError::Kind::noResults:
            return QStringLiteral("noResults");
        case LyricsError::Kind::timeout:
            return QStringLiteral("timeout");
        case LyricsError::Kind::invalidFormat:
            return QStringLiteral("invalidFormat");
        case LyricsError::Kind::noTimestamps:
            return QStringLiteral("noTimestamps");
        case LyricsError::Kind::apiTokenError:
            return QStringLiteral("apiTokenError");
        case LyricsError::Kind::rateLimited:
            return QStringLiteral("rateLimited");
    }
    return QString();
}

LyricsSearchRequest makeRequest(const SearchVariant& variant, const LyricsTrackInfo& track) {
    LyricsSearchRequest request;
    request.title = variant.title;
    request.artist = variant.artist;
    if (track.album) {
        const QString album = track.album->trimmed();
        if (!album.isEmpty())
            request.album = album;
    }
    if (track.duration > 0 && std::isfinite(track.duration))
        request.duration = track.duration;
    if (track.fileURL) {
        const QString name = QFileInfo(track.fileURL->path()).fileName().trimmed();
        if (!name.isEmpty())
            request.fileName = name;
    }
    return request;
}

std::optional<QString> variantFileName(const LyricsTrackInfo& track) {
    if (!track.fileURL)
        return std::nullopt;
    const QString name = QFileInfo(track.fileURL->path()).fileName();
    if (name.isEmpty())
        return std::nullopt;
    return name;
}

// "count#first|second|third": candidates with equal signatures are one.
QString candidateSignature(const Lyrics& lyrics) {
    QStringList first;
    for (qsizetype i = 0; i < lyrics.lines.size() && i < 3; ++i)
        first << lyrics.lines[i].text;
    return QString::number(lyrics.lines.size()) + u'#' + first.join(u'|');
}

// Settles a timed lookup once: the lookup finished, or time is up.
class LookupRace : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    void settle(bool timedOut) {
        if (settled)
            return;
        settled = true;
        this->timedOut = timedOut;
        Q_EMIT didSettle();
    }
    bool settled = false;
    bool timedOut = false;
Q_SIGNALS:
    void didSettle();
};

}  // namespace

// ---- the track as the manager sees it ----

LyricsTrackInfo LyricsTrackInfo::of(const Track& track) {
    LyricsTrackInfo info;
    info.id = track.id();
    info.title = presentText(track.title());
    info.artist = presentText(track.artist());
    info.album = presentText(track.album());
    info.duration = track.duration();
    info.fileURLString = presentText(track.fileURLString());
    info.fileURL = track.fileURL();
    info.isPodcastEpisode = track.isPodcastEpisode();
    info.isLiveStream = track.isLiveStream();
    info.isHLSStream = track.isHLSStream();
    info.lyricsID = lyricsIdentifier(track);
    return info;
}

std::optional<QString> LyricsTrackInfo::fileName() const {
    if (!title)
        return std::nullopt;
    return lyricsFileName(artist.value_or(QString()), *title);
}

// ---- construction ----

LyricsManager::LyricsManager(QObject* parent)
    : LyricsManager(LyricsProviderSettings::load().makeDefaultProviders(), parent) {}

LyricsManager::LyricsManager(std::vector<std::unique_ptr<LyricsProviderProtocol>> providers, QObject* parent)
    : QObject(parent),
      providers_(std::move(providers)),
      lastSearchTime_(-std::numeric_limits<double>::infinity()) {
    cacheDirectory_ = AppPaths::dataDir() + QStringLiteral("/Lyrics");
    blacklistDirectory_ = cacheDirectory_ + QStringLiteral("/.blacklist");
    createLyricsDirectories();
    removeStrayTemporaries();
    filenameIndexObserver_ = NotificationCenter::defaultCenter().addObserver(
        QString::fromLatin1(kCacheDidChangeNotification), this, [this](const Notification&) { dropFilenameIndexes(); });
}

LyricsManager::~LyricsManager() {
    NotificationCenter::defaultCenter().removeObserver(filenameIndexObserver_);
    if (currentSearchToken_)
        currentSearchToken_->cancel();
}

void LyricsManager::createLyricsDirectories() {
    const bool ok = AppPaths::ensureDir(cacheDirectory_) && AppPaths::ensureDir(blacklistDirectory_);
    if (ok)
        log(QStringLiteral("Lyrics directories created at ") + cacheDirectory_);
    else
        log(QStringLiteral("Failed to create lyrics directories: could not create ") + blacklistDirectory_);
}

// ---- published state ----

void LyricsManager::setCurrentLyrics(std::optional<Lyrics> lyrics) {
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
    if (isSearching_ == searching)
        return;
    isSearching_ = searching;
    Q_EMIT isSearchingChanged(searching);
}

// ---- indexes ----

void LyricsManager::dropFilenameIndexes() {
    QMutexLocker locker(&filenameIndexLock_);
    cachedLyricsFilenameIndex_.reset();
    blacklistFilenameIndex_.reset();
}

QSet<QString> LyricsManager::cachedLyricsFilenames() {
    return filenameIndex(cachedLyricsFilenameIndex_, cacheDirectory_);
}

QSet<QString> LyricsManager::blacklistFilenames() { return filenameIndex(blacklistFilenameIndex_, blacklistDirectory_); }

void LyricsManager::postLyricsCacheDidChange(const LyricsTrackInfo& track) {
    QVariantMap userInfo;
    if (!track.id.isNull())
        userInfo.insert(QStringLiteral("trackID"), track.id);
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kCacheDidChangeNotification), this, userInfo);
}

Lyrics LyricsManager::rebindLyrics(const Lyrics& lyrics, const LyricsTrackInfo& track) const {
    if (lyrics.id == track.lyricsID)
        return lyrics;
    Lyrics bound = lyrics;
    bound.id = track.lyricsID;
    std::stable_sort(bound.lines.begin(), bound.lines.end(),
                     [](const LyricLine& a, const LyricLine& b) { return a.timestamp < b.timestamp; });
    return bound;
}

// ---- lookup ----

QCoro::Task<> LyricsManager::loadLyrics(const Track& track) {
    return runLookup(LyricsTrackInfo::of(track), std::nullopt);
}

QCoro::Task<> LyricsManager::loadLyrics(const LyricsTrackInfo& track) { return runLookup(track, std::nullopt); }

QCoro::Task<> LyricsManager::loadDisplayLyrics(Track& track) {
    const LyricsTrackInfo info = LyricsTrackInfo::of(track);
    std::optional<ResolvedFileURL> mediaFile;
    // The file is opened only when it can matter: not for streams, and not
    // when the user's own lyrics will be shown anyway.
    if (!(info.isPodcastEpisode || info.isLiveStream || info.isHLSStream)) {
        const std::optional<Lyrics> cached = cachedLyrics(info);
        if (!cached || cached->origin == Lyrics::Origin::online)
            mediaFile = TrackContentClassification::readableLocalAudioFileAccess(track);
    }
    return runLookup(info, std::move(mediaFile));
}

namespace {

// Timed text of the media file as a lyrics document of the track.
Lyrics lyricsFromMediaFile(const QList<TimedSubtitleLine>& lines, const LyricsTrackInfo& track) {
    Lyrics lyrics;
    lyrics.id = track.lyricsID;
    for (const TimedSubtitleLine& line : lines)
        if (std::isfinite(line.start) && !line.text.trimmed().isEmpty())
            lyrics.lines << LyricLine{std::max(0.0, line.start), line.text, line.translatedText};
    std::stable_sort(lyrics.lines.begin(), lyrics.lines.end(),
                     [](const LyricLine& a, const LyricLine& b) { return a.timestamp < b.timestamp; });
    const bool sidecar = !lines.isEmpty() && lines.first().source == TimedSubtitleLine::Source::sidecar;
    lyrics.source = sidecar ? QStringLiteral("Sidecar") : QStringLiteral("Embedded");
    lyrics.downloadedAt = Clock::shared().now();
    return lyrics;
}

}  // namespace

bool LyricsManager::isStale(const CancellationToken& token, quint64 generation) const {
    return token.isCancelled() || generation != lookupGeneration_;
}

QCoro::Task<> LyricsManager::runLookup(LyricsTrackInfo track, std::optional<ResolvedFileURL> mediaFile) {
    setCurrentLyrics(std::nullopt);
    currentTrack_ = track;
    const quint64 generation = ++lookupGeneration_;
    // The superseded search stops at its next check and publishes nothing.
    cancelSearch();

    if (track.isPodcastEpisode || track.isLiveStream || track.isHLSStream) {
        if (mediaFile && mediaFile->stopAccessing)
            mediaFile->stopAccessing();
        co_return;
    }

    // The user's own lyrics win over every test below: they were put there on purpose.
    std::optional<Lyrics> cached = cachedLyrics(track);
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
        if (mediaFile->url.isLocalFile()) {
            const double duration = std::isfinite(track.duration) && track.duration > 0 ? track.duration : 0;
            QCoro::Task<QList<TimedSubtitleLine>> reading =
                ContentTimelineResolver::loadEmbeddedLines(mediaFile->url, duration);
            lines = co_await reading;
        }
        if (mediaFile->stopAccessing)
            mediaFile->stopAccessing();
        // A newer lookup, or lyrics the user gave meanwhile, win.
        if (generation != lookupGeneration_ || currentLyrics_)
            co_return;
        Lyrics fromFile = lyricsFromMediaFile(lines, track);
        if (!fromFile.lines.isEmpty()) {
            log(QStringLiteral("Loaded lyrics from the media file"));
            setCurrentLyrics(std::move(fromFile));
            co_return;
        }
        cached = cachedLyrics(track);
        if (cached && cached->origin != Lyrics::Origin::online) {
            log(QStringLiteral("Loaded lyrics from cache"));
            setCurrentLyrics(std::move(cached));
            co_return;
        }
    }
    if (isInstrumentalTrack(track)) {
        log(QStringLiteral("Track marked as instrumental/off vocal, adding to blacklist and skipping search"));
        addToBlacklist(track);
        co_return;
    }
    if (isBlacklisted(track)) {
        log(QStringLiteral("Lyrics blacklisted for ") + track.artist.value_or(QStringLiteral("Unknown")) +
            QStringLiteral(" - ") + track.title.value_or(QStringLiteral("Unknown")) + QStringLiteral(", skipping"));
        co_return;
    }
    if (cached) {
        log(QStringLiteral("Loaded lyrics from cache"));
        setCurrentLyrics(std::move(cached));
        co_return;
    }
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
    QCoro::Task<> search = searchOnline(track, token, generation);
    co_await search;
}

void LyricsManager::cancelSearch() {
    if (currentSearchToken_)
        currentSearchToken_->cancel();
    currentSearchToken_.reset();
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
    if (!(limit > 0)) {
        QCoro::Task<> lookup = runLookup(track, std::nullopt);
        co_await lookup;
        const bool mine = currentTrack_ && currentTrack_->lyricsID == track.lyricsID;
        co_return mine ? currentLyrics_ : std::nullopt;
    }
    auto* race = new LookupRace(this);
    QCoro::Task<> lookup = runLookup(track, std::nullopt);
    const quint64 generation = lookupGeneration_;
    if (lookup.isReady()) {
        race->settle(false);
    } else {
        QCoro::connect(std::move(lookup), race, [race] { race->settle(false); });
        Clock::shared().schedule(limit, race, [race] { race->settle(true); });
    }
    if (!race->settled) {
        auto settled = qCoro(race, &LookupRace::didSettle);
        co_await settled;
    }
    const bool timedOut = race->timedOut;
    race->deleteLater();
    if (timedOut) {
        // The lookup is still ours only when no newer one replaced it.
        if (generation == lookupGeneration_)
            cancelSearch();
        co_return std::nullopt;
    }
    if (generation != lookupGeneration_)
        co_return std::nullopt;
    co_return currentLyrics_;
}

// ---- online search ----

QCoro::Task<> LyricsManager::searchOnline(LyricsTrackInfo track, CancellationToken token, quint64 generation) {
    const double elapsed = Clock::shared().monotonicSeconds() - lastSearchTime_;
    if (elapsed < kSearchThrottleInterval) {
        const double wait = kSearchThrottleInterval - elapsed;
        log(QStringLiteral("Throttling search, waiting ") + QString::asprintf("%.1f", wait) + QStringLiteral("s..."));
        QCoro::Task<bool> sleep = sleepFor(wait, token);
        co_await sleep;
    }
    if (isStale(token, generation)) {
        log(QStringLiteral("Search cancelled for ") + track.title.value_or(QStringLiteral("Unknown")));
        co_return;
    }
    lastSearchTime_ = Clock::shared().monotonicSeconds();
    QCoro::Task<> search = performSearch(track, token, generation);
    co_await search;
}

QCoro::Task<> LyricsManager::performSearch(LyricsTrackInfo track, CancellationToken token, quint64 generation) {
    if (!track.title || !track.artist) {
        log(QStringLiteral("❌ [LyricsManager] Missing title or artist, cannot search"));
        setCurrentLyrics(std::nullopt);
        co_return;
    }
    const QString title = *track.title;
    const QString artist = *track.artist;
    searchingGeneration_ = generation;
    setSearching(true);
    log(QStringLiteral("🔍 [LyricsManager] Starting lyrics search for: ") + artist + QStringLiteral(" - ") + title);
    const QList<SearchVariant> variants = makeSearchVariants(title, artist, variantFileName(track));
    log(QStringLiteral("📝 [LyricsManager] Generated %1 search variants").arg(variants.size()));

    // Only answers count against a track: a failed or unanswered attempt
    // says nothing about whether lyrics exist.
    bool everyAttemptAnswered = true;
    const std::size_t providerCount = providers_.size();
    for (std::size_t i = 0; i < providerCount; ++i) {
        if (isStale(token, generation)) {
            log(QStringLiteral("⏹ [LyricsManager] Search cancelled before trying ") + providers_[i]->name());
            endSearching(generation);
            co_return;
        }
        LyricsProviderProtocol* provider = providers_[i].get();
        const QString providerName = provider->name();
        log(QStringLiteral("\n🎵 [LyricsManager] Provider [%1/%2]: ").arg(i + 1).arg(providerCount) + providerName);
        for (qsizetype j = 0; j < variants.size(); ++j) {
            if (isStale(token, generation)) {
                log(QStringLiteral("⏹ [LyricsManager] Search cancelled during variant search"));
                endSearching(generation);
                co_return;
            }
            const SearchVariant& variant = variants[j];
            log(QStringLiteral("   🔎 [LyricsManager] Variant [%1/%2]: '").arg(j + 1).arg(variants.size()) +
                variant.artist + QStringLiteral("' - '") + variant.title + u'\'');
            QList<Lyrics> results;
            bool failed = false;
            try {
                QCoro::Task<QList<Lyrics>> attempt = provider->searchLyrics(makeRequest(variant, track), token);
                results = co_await attempt;
            } catch (const LyricsError& error) {
                failed = true;
                log(QStringLiteral("   ❌ [LyricsManager] LyricsError: ") + errorCaseText(error));
            } catch (const std::exception& error) {
                failed = true;
                log(QStringLiteral("   ❌ [LyricsManager] Error: ") + QString::fromUtf8(error.what()));
            }
            // A late answer for a replaced or cancelled lookup has no effect.
            if (isStale(token, generation)) {
                log(QStringLiteral("⏹ [LyricsManager] Search cancelled during variant search"));
                endSearching(generation);
                co_return;
            }
            if (failed) {
                everyAttemptAnswered = false;
                continue;
            }
            if (results.isEmpty()) {
                log(QStringLiteral("   ⚠️ [LyricsManager] No results for this variant"));
                continue;
            }
            log(QStringLiteral("   ✅ [LyricsManager] SUCCESS! Found lyrics with %1 lines")
                    .arg(results.first().lines.size()));
            Lyrics bound = rebindLyrics(results.first(), track);
            if (!validateLyrics(bound)) {
                log(QStringLiteral("   ⚠️ [LyricsManager] Lyrics validation failed - invalid timestamps or content"));
                continue;
            }
            log(QStringLiteral("   ✅ [LyricsManager] Lyrics validation passed"));
            saveLyricsToCache(bound, track);
            setCurrentLyrics(std::move(bound));
            setSearching(false);
            co_return;
        }
        log(QStringLiteral("   ⏭ [LyricsManager] All variants failed for ") + providerName);
    }
    log(QStringLiteral("❌ [LyricsManager] No lyrics found for ") + title + QStringLiteral(" - ") + artist +
        QStringLiteral(" after trying all providers"));
    if (isStale(token, generation)) {
        endSearching(generation);
        co_return;
    }
    if (everyAttemptAnswered)
        addToBlacklist(track);
    else
        log(QStringLiteral("⚠️ [LyricsManager] Not blacklisted: some searches failed and may succeed later"));
    setCurrentLyrics(std::nullopt);
    setSearching(false);
}

// ---- manual candidate search ----

QCoro::Task<QList<Lyrics>> LyricsManager::searchLyricsCandidates(QString title, QString artist, const Track& track,
                                                                 int limit, CancellationToken token) {
    return runCandidateSearch(std::move(title), std::move(artist), LyricsTrackInfo::of(track), limit,
                              std::move(token));
}

QCoro::Task<QList<Lyrics>> LyricsManager::runCandidateSearch(QString title, QString artist, LyricsTrackInfo track,
                                                             int limit, CancellationToken token) {
    QList<Lyrics> results;
    title = title.trimmed();
    artist = artist.trimmed();
    if (title.isEmpty() || limit <= 0)
        co_return results;
    const QList<SearchVariant> variants = makeSearchVariants(title, artist, variantFileName(track));
    if (NetworkStatusMonitor::shared().isOffline())
        co_return results;
    constexpr int kPerAnswer = 3;
    QSet<QString> seen;
    for (const auto& provider : providers_) {
        if (results.size() >= limit || token.isCancelled())
            co_return results;
        for (const SearchVariant& variant : variants) {
            if (token.isCancelled())
                co_return results;
            QList<Lyrics> answer;
            try {
                QCoro::Task<QList<Lyrics>> attempt = provider->searchLyrics(makeRequest(variant, track), token);
                answer = co_await attempt;
            } catch (const std::exception&) {
                continue;
            }
            if (token.isCancelled())
                co_return results;
            if (answer.isEmpty())
                continue;
            for (qsizetype k = 0; k < answer.size() && k < kPerAnswer; ++k) {
                Lyrics bound = rebindLyrics(answer[k], track);
                if (!validateLyrics(bound))
                    continue;
                const QString signature = candidateSignature(bound);
                if (seen.contains(signature))
                    continue;
                seen.insert(signature);
                results << std::move(bound);
                if (results.size() >= limit)
                    co_return results;
            }
            break;
        }
    }
    co_return results;
}

bool LyricsManager::applyLyricsCandidate(const Lyrics& candidate, const Track& track) {
    const LyricsTrackInfo info = LyricsTrackInfo::of(track);
    const Lyrics lyrics = rebindLyrics(candidate, info).withOrigin(Lyrics::Origin::manualImport);
    return storeUserLyrics(lyrics, info);
}

}  // namespace corvanel

#include "LyricsManager.moc"
