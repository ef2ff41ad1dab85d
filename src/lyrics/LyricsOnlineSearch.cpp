/*
 * Walks the providers in order and, for each one, the search variants built from title, artist and
 * file name. findLyrics stops at the first valid answer, while runCandidateSearch gathers several
 * distinct ones. Both turn a variant into a request with makeRequest, tie answers to the track
 * with rebind and drop those that validateLyrics refuses. A failed attempt is kept apart from an
 * empty answer, since only the latter says something about the lyrics. Throttling is separate:
 * neither search calls waitForTurn or noteSearchStarted, so the caller awaits the first and then
 * calls the second before it searches.
 */
#include "lyrics/LyricsOnlineSearch.h"

#include "lyrics/LyricsError.h"
#include "lyrics/LyricsProviderProtocol.h"
#include "lyrics/LyricsProviderSupport.h"
#include "lyrics/LyricsValidation.h"
#include "lyrics/SearchVariant.h"
#include "model/NetworkStatusMonitor.h"
#include "platform/dispatch/AsyncSleep.h"
#include "platform/dispatch/Clock.h"
#include "platform/notify/Console.h"

#include <QFileInfo>
#include <QSet>
#include <cmath>
#include <limits>

namespace corvanel {
namespace {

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
    // Reached only by a kind that has no case above; the log line then ends after its prefix.
    return QString();
}

// Title and artist come from the variant, everything else from the track. Optional fields are set
// only when they hold something usable and otherwise keep the request's defaults, so a provider is
// not given a blank album or file name.
LyricsSearchRequest makeRequest(const SearchVariant& variant, const LyricsTrackInfo& track) {
    LyricsSearchRequest request;
    request.title = variant.title;
    request.artist = variant.artist;
    if (track.album) {
        const QString album = track.album->trimmed();
        if (!album.isEmpty())
            request.album = album;
    }
    // The first test drops zero, negative and NaN durations, the second an infinite one.
    if (track.duration > 0 && std::isfinite(track.duration))
        request.duration = track.duration;
    if (track.fileURL) {
        // Only the last path component is sent: "/music/a/song.flac" gives "song.flac", and a path
        // ending in "/" gives an empty name, which is left out.
        const QString name = QFileInfo(track.fileURL->path()).fileName().trimmed();
        if (!name.isEmpty())
            request.fileName = name;
    }
    return request;
}

// Feeds makeSearchVariants, which gets the name untrimmed, unlike the request's fileName. No file
// URL and a URL without a file name both come out as nullopt.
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

}  // namespace

// Starting at minus infinity makes the elapsed time in the first waitForTurn infinite, so the
// first search is not held back.
LyricsOnlineSearch::LyricsOnlineSearch(std::vector<std::unique_ptr<LyricsProviderProtocol>> providers)
    : providers_(std::move(providers)), lastSearchTime_(-std::numeric_limits<double>::infinity()) {}

LyricsOnlineSearch::~LyricsOnlineSearch() = default;

// The observer is taken by reference here but by value in each provider, so every provider gets
// its own copy.
void LyricsOnlineSearch::setRateLimitWaitObserver(
    const std::function<void(const CancellationToken&, std::optional<QDateTime>)>& observer) {
    for (const auto& provider : providers_)
        provider->setRateLimitWaitObserver(observer);
}

// Does not record a start itself: without a later noteSearchStarted the next call measures from an
// older search. Nothing is returned, so a caller that may have been cancelled during the wait
// checks the token afterwards.
QCoro::Task<> LyricsOnlineSearch::waitForTurn(CancellationToken token) {
    const double elapsed = Clock::shared().monotonicSeconds() - lastSearchTime_;
    if (elapsed < kSearchThrottleInterval) {
        // With 0.3 s gone since the last start, the wait is 1.0 - 0.3 = 0.7 s. The monotonic clock
        // keeps a change of the system time from stretching or skipping it.
        const double wait = kSearchThrottleInterval - elapsed;
        log(QStringLiteral("Throttling search, waiting ") + QString::asprintf("%.1f", wait) + QStringLiteral("s..."));
        QCoro::Task<bool> sleep = sleepFor(wait, token);
        co_await sleep;
    }
}

void LyricsOnlineSearch::noteSearchStarted() { lastSearchTime_ = Clock::shared().monotonicSeconds(); }

// The loop itself looks only at `isStale`; `token` is merely handed to the providers, so a
// cancelled token ends the search as cancelled only if `isStale` reports it too. This object must
// outlive the task, because providers_ is read again after each await.
QCoro::Task<LyricsOnlineSearch::Outcome> LyricsOnlineSearch::findLyrics(LyricsTrackInfo track, CancellationToken token,
                                                                        std::function<bool()> isStale) {
    Outcome outcome;
    const QString title = track.title.value_or(QString());
    const QString artist = track.artist.value_or(QString());
    log(QStringLiteral("🔍 [LyricsManager] Starting lyrics search for: ") + artist + QStringLiteral(" - ") + title);
    // Built once for all providers and kept in the coroutine's frame, so the reference to a
    // variant stays valid across the await below.
    const QList<SearchVariant> variants = makeSearchVariants(title, artist, variantFileName(track));
    log(QStringLiteral("📝 [LyricsManager] Generated %1 search variants").arg(variants.size()));

    const std::size_t providerCount = providers_.size();
    for (std::size_t i = 0; i < providerCount; ++i) {
        if (isStale()) {
            log(QStringLiteral("⏹ [LyricsManager] Search cancelled before trying ") + providers_[i]->name());
            outcome.cancelled = true;
            co_return outcome;
        }
        LyricsProviderProtocol* provider = providers_[i].get();
        const QString providerName = provider->name();
        log(QStringLiteral("\n🎵 [LyricsManager] Provider [%1/%2]: ").arg(i + 1).arg(providerCount) + providerName);
        for (qsizetype j = 0; j < variants.size(); ++j) {
            // Asked before the network check, so a search that is both stale and offline ends as
            // cancelled.
            if (isStale()) {
                log(QStringLiteral("⏹ [LyricsManager] Search cancelled during variant search"));
                outcome.cancelled = true;
                co_return outcome;
            }
            // Without a network no provider can answer: nothing is learnt by asking.
            if (NetworkStatusMonitor::shared().isOffline()) {
                log(QStringLiteral("📵 Lyrics search stopped: offline"));
                // Marks the result as inconclusive: the variants not yet asked might have had
                // lyrics.
                outcome.everyAttemptAnswered = false;
                co_return outcome;
            }
            const SearchVariant& variant = variants[j];
            log(QStringLiteral("   🔎 [LyricsManager] Variant [%1/%2]: '").arg(j + 1).arg(variants.size()) +
                variant.artist + QStringLiteral("' - '") + variant.title + u'\'');
            QList<Lyrics> results;
            // The outcome of the attempt is only noted in the handlers and acted on after the
            // staleness check below.
            bool failed = false;
            bool unreachable = false;
            try {
                QCoro::Task<QList<Lyrics>> attempt = provider->searchLyrics(makeRequest(variant, track), token);
                results = co_await attempt;
            } catch (const LyricsError& error) {
                // `unreachable` stays false here: the error does not show that the host is out of
                // reach, so the provider's next variant is still tried.
                failed = true;
                log(QStringLiteral("   ❌ [LyricsManager] LyricsError: ") + errorCaseText(error));
            } catch (const std::exception& error) {
                failed = true;
                unreachable = lyricsprovider::meansServiceUnreachable(error);
                log(QStringLiteral("   ❌ [LyricsManager] Error: ") + QString::fromUtf8(error.what()));
            }
            // A late answer for a replaced or cancelled lookup has no effect.
            if (isStale()) {
                // Comes before `failed` is looked at, so an exception caused by the cancellation
                // itself is reported as cancelled and not as an unanswered attempt.
                log(QStringLiteral("⏹ [LyricsManager] Search cancelled during variant search"));
                outcome.cancelled = true;
                co_return outcome;
            }
            if (failed) {
                // Never set back to true: one failure marks the whole search, even if later
                // attempts answer or find lyrics.
                outcome.everyAttemptAnswered = false;
                if (unreachable) {
                    // Another variant goes to the same host and fails the same way.
                    log(QStringLiteral("   ⏭ [LyricsManager] ") + providerName +
                        QStringLiteral(" cannot be reached, skipping its other variants"));
                    break;
                }
                continue;
            }
            // An empty list is an answer, so everyAttemptAnswered is left alone.
            if (results.isEmpty()) {
                log(QStringLiteral("   ⚠️ [LyricsManager] No results for this variant"));
                continue;
            }
            log(QStringLiteral("   ✅ [LyricsManager] SUCCESS! Found lyrics with %1 lines")
                    .arg(results.first().lines.size()));
            // Only the first result is considered. If it proves invalid, the search moves on to
            // the next variant, not to the second result, and the attempt still counts as
            // answered.
            Lyrics bound = track.rebind(results.first());
            if (!validateLyrics(bound)) {
                log(QStringLiteral(
                    "   ⚠️ [LyricsManager] Lyrics validation failed - invalid timestamps or content"));
                continue;
            }
            log(QStringLiteral("   ✅ [LyricsManager] Lyrics validation passed"));
            outcome.lyrics = std::move(bound);
            co_return outcome;
        }
        log(QStringLiteral("   ⏭ [LyricsManager] All variants failed for ") + providerName);
    }
    log(QStringLiteral("❌ [LyricsManager] No lyrics found for ") + title + QStringLiteral(" - ") + artist +
        QStringLiteral(" after trying all providers"));
    // No lyrics were found. Only if everyAttemptAnswered is still true may the caller take this as
    // a real "nothing there"; otherwise a later search could turn out differently.
    co_return outcome;
}

// ---- manual candidate search ----

QCoro::Task<LyricsOnlineSearch::Candidates> LyricsOnlineSearch::searchLyricsCandidates(QString title, QString artist,
                                                                                       const Track& track, int limit,
                                                                                       CancellationToken token) {
    // A plain function, not a coroutine: `track` is converted to a LyricsTrackInfo during the call
    // and passed on by value, so the task holds no reference to the caller's Track.
    return runCandidateSearch(std::move(title), std::move(artist), LyricsTrackInfo::of(track), limit, std::move(token));
}

QCoro::Task<LyricsOnlineSearch::Candidates> LyricsOnlineSearch::runCandidateSearch(QString title, QString artist,
                                                                                   LyricsTrackInfo track, int limit,
                                                                                   CancellationToken token) {
    Candidates found;
    // An alias into `found`, so each `co_return found` carries the candidates gathered so far.
    QList<Lyrics>& results = found.lyrics;
    title = title.trimmed();
    artist = artist.trimmed();
    // Returns an empty list with servicesUnreachable false, before the network or a provider is
    // looked at.
    if (title.isEmpty() || limit <= 0)
        co_return found;
    const QList<SearchVariant> variants = makeSearchVariants(title, artist, variantFileName(track));
    // Keeps the candidates already gathered; the flag matters to the caller only when the list is
    // empty.
    const auto offline = [&found] {
        found.servicesUnreachable = true;
        return found;
    };
    if (NetworkStatusMonitor::shared().isOffline())
        co_return offline();
    // Counts positions in the answer, not accepted candidates: if the second of five is invalid,
    // the first and third are kept and the fourth is not looked at.
    constexpr int kPerAnswer = 3;
    // Shared by all providers, so the same lyrics from two services are listed once, under the
    // provider asked first.
    QSet<QString> seen;
    // Whether any provider answered at all, and whether one could not be reached.
    bool anyAnswered = false;
    bool anyUnreachable = false;
    for (const auto& provider : providers_) {
        // Candidates has no field for cancellation; the caller gets a partial list and has to
        // check its own token.
        if (results.size() >= limit || token.isCancelled())
            co_return found;
        for (const SearchVariant& variant : variants) {
            if (token.isCancelled())
                co_return found;
            if (NetworkStatusMonitor::shared().isOffline())
                co_return offline();
            QList<Lyrics> answer;
            bool failed = false;
            bool unreachable = false;
            try {
                QCoro::Task<QList<Lyrics>> attempt = provider->searchLyrics(makeRequest(variant, track), token);
                answer = co_await attempt;
            } catch (const std::exception& error) {
                failed = true;
                unreachable = lyricsprovider::meansServiceUnreachable(error);
            }
            // True once any attempt returns without throwing, even with an empty list.
            anyAnswered = anyAnswered || !failed;
            if (unreachable) {
                anyUnreachable = true;
                // The remaining variants would go to the same host, so the next provider is tried
                // instead.
                break;
            }
            if (token.isCancelled())
                co_return found;
            if (answer.isEmpty())
                continue;
            for (qsizetype k = 0; k < answer.size() && k < kPerAnswer; ++k) {
                Lyrics bound = track.rebind(answer[k]);
                if (!validateLyrics(bound))
                    continue;
                // Taken after validation, so a rejected answer does not block a valid one with the
                // same signature.
                const QString signature = candidateSignature(bound);
                if (seen.contains(signature))
                    continue;
                seen.insert(signature);
                results << std::move(bound);
                if (results.size() >= limit)
                    co_return found;
            }
            // The first variant with a non-empty answer is the last one asked of this provider,
            // which keeps its share within kPerAnswer.
            break;
        }
    }
    // Two providers that cannot be connected to give true. If one of them answers, even with
    // nothing, the result is false, as it is when every failure is of another sort, such as an
    // unreadable reply.
    found.servicesUnreachable = !anyAnswered && anyUnreachable;
    co_return found;
}

}  // namespace corvanel
