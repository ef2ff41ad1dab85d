/*
 * Looks a track up with an exact request and, when that has no synced lyrics, with a free-text
 * search, giving at most one result. Both paths fetch JSON, decode it into records, parse the
 * synced text line by line and check the timestamps. An empty optional means the service had no
 * usable answer and lets the search go on; failures are thrown and leave the whole search, so the
 * caller can tell "not found" from "could not ask".
 */
#include "lyrics/LRCLIBProvider.h"

#include "lyrics/LRCLIBResponse.h"
#include "lyrics/LyricsError.h"
#include "lyrics/LyricsProviderSupport.h"
#include "model/TextSanitizers.h"
#include "platform/net/HttpSession.h"
#include "platform/notify/Console.h"
#include "platform/text/IcuRegex.h"
#include "platform/text/JsonDecoding.h"

#include <algorithm>

namespace corvanel {

using namespace lyricsprovider;

namespace {

const QString kIndent = QStringLiteral("      ");

void log(const QString& line) { Console::print(kIndent + line); }

// Each pattern requires the closing bracket right after its digits, so "[01:23.456]" cannot match
// the two-digit form and lose its last digit.
struct LinePatterns {
    IcuRegex hundredths{QStringLiteral("\\[(\\d{2}):(\\d{2})\\.(\\d{2})\\](.*)")};
    IcuRegex thousandths{QStringLiteral("\\[(\\d{2}):(\\d{2})\\.(\\d{3})\\](.*)")};
};

// The expressions are compiled on first use and shared by all parsed lines.
const LinePatterns& patterns() {
    static const LinePatterns p;
    return p;
}

// Both endpoints go through here, so the time limit and the limit on the reply's size apply to
// each of them.
HttpRequest makeRequest(const QUrl& url, double timeout) {
    HttpRequest request;
    request.url = url;
    request.headers = {{"User-Agent", "Corvanel/1.0"}};
    request.timeoutSeconds = timeout;
    request.maxResponseBytes = kMaxReplyBytes;
    return request;
}

}  // namespace

// The session is held as a plain pointer and must outlive the provider and its running searches.
LRCLIBProvider::LRCLIBProvider(QString name, QString baseURL, HttpSession* session)
    : name_(std::move(name)), baseURL_(std::move(baseURL)), session_(session ? session : &HttpSession::shared()) {}

// Album and duration stay unset here, so the exact lookup is sent with title and artist alone.
QCoro::Task<QList<Lyrics>> LRCLIBProvider::searchLyrics(QString title, QString artist, CancellationToken token) {
    LyricsSearchRequest request;
    request.title = title;
    request.artist = artist;
    co_return co_await searchLyrics(request, token);
}

QCoro::Task<QList<Lyrics>> LRCLIBProvider::searchLyrics(LyricsSearchRequest request, CancellationToken token) {
    log(QStringLiteral("🔹 [LRCLIB] Starting search for: '") + request.artist + QStringLiteral("' - '") +
        request.title + u'\'');
    // Only an empty result reaches the fallback below. An exception from the exact lookup passes
    // straight through to the caller.
    if (std::optional<Lyrics> lyrics = co_await searchViaGet(request, token)) {
        log(QStringLiteral("✅ [LRCLIB] Found lyrics via /api/get"));
        co_return QList<Lyrics>{std::move(*lyrics)};
    }
    log(QStringLiteral("🔹 [LRCLIB] Trying fallback search endpoint..."));
    // The search endpoint takes one query string, so artist and title are joined with a space.
    if (std::optional<Lyrics> lyrics = co_await searchViaSearch(request.artist + u' ' + request.title, token)) {
        log(QStringLiteral("✅ [LRCLIB] Found lyrics via /api/search"));
        co_return QList<Lyrics>{std::move(*lyrics)};
    }
    log(QStringLiteral("⚠️ [LRCLIB] No lyrics found"));
    co_return QList<Lyrics>{};
}

QCoro::Task<std::optional<Lyrics>> LRCLIBProvider::searchViaGet(LyricsSearchRequest request,
                                                                CancellationToken token) {
    QueryItems items{{QStringLiteral("track_name"), request.title}, {QStringLiteral("artist_name"), request.artist}};
    if (request.album)
        items.append({QStringLiteral("album_name"), *request.album});
    // The duration is left out both when the request has none and when it cannot be written as
    // whole seconds.
    if (request.duration) {
        if (const auto seconds = roundedSecondsText(*request.duration))
            items.append({QStringLiteral("duration"), *seconds});
    }
    const std::optional<QUrl> url = requestURL(baseURL_, QStringLiteral("/get"), items);
    if (!url)
        throw LyricsError(LyricsError::Kind::invalidURL);

    const HttpReply reply = co_await session_->get(makeRequest(*url, requestTimeout_), token);
    log(QStringLiteral("🔹 [LRCLIB] HTTP Status: ") + QString::number(reply.statusCode));
    // This must come before the general status check: 404 means the track is unknown and leads to
    // the fallback search, while any other status than 200 is thrown.
    if (reply.statusCode == 404)
        co_return std::nullopt;
    if (reply.statusCode != 200)
        throw LyricsError::apiError(reply.statusCode);

    const LRCLIBResponse record = LRCLIBResponse::decode(json::parse(reply.body));
    // A record with only plain lyrics counts as no result too, so the free-text search still gets
    // its turn.
    if (!record.syncedLyrics || record.syncedLyrics->isEmpty()) {
        log(QStringLiteral("⚠️ [LRCLIB] No synced lyrics available"));
        co_return std::nullopt;
    }
    log(QStringLiteral("✅ [LRCLIB] Got synced lyrics (") + QString::number(graphemeCount(*record.syncedLyrics)) +
        QStringLiteral(" characters)"));
    Lyrics lyrics =
        parseSyncedLyrics(*record.syncedLyrics, name_, record.trackName, record.artistName, record.albumName);
    // Synced text that fails this check is an error rather than an empty result, so the free-text
    // search is not tried after it.
    if (!hasValidTimestamps(lyrics.lines)) {
        log(QStringLiteral("⚠️ [LRCLIB] Invalid timestamps"));
        throw LyricsError(LyricsError::Kind::noTimestamps);
    }
    log(QStringLiteral("✅ [LRCLIB] Parsed ") + QString::number(lyrics.lines.size()) + QStringLiteral(" lines"));
    co_return lyrics;
}

QCoro::Task<std::optional<Lyrics>> LRCLIBProvider::searchViaSearch(QString query, CancellationToken token) {
    const std::optional<QUrl> url = requestURL(baseURL_, QStringLiteral("/search"), {{QStringLiteral("q"), query}});
    if (!url)
        throw LyricsError(LyricsError::Kind::invalidURL);

    const HttpReply reply = co_await session_->get(makeRequest(*url, requestTimeout_), token);
    // A failed search is no answer: "nothing found" would get the track
    // blacklisted while the service is down.
    if (reply.statusCode != 200)
        throw LyricsError::apiError(reply.statusCode);

    const json::Json document = json::parse(reply.body);
    // Checked before size() is used, because a JSON object also has a size and would pass for a
    // list of records.
    json::expectArray(document, QString());
    QList<LRCLIBResponse> records;
    records.reserve(qsizetype(document.size()));
    // All records are decoded before one is chosen, so a field of the wrong type in any of them
    // fails the whole reply. The index path tells which record it was.
    for (std::size_t i = 0; i < document.size(); ++i)
        records << LRCLIBResponse::decode(document[i], json::indexPath(QString(), i));

    // The service's order decides: the first record with non-empty synced text is taken, without
    // comparing its title or duration with the request.
    const auto found = std::find_if(records.begin(), records.end(), [](const LRCLIBResponse& r) {
        return r.syncedLyrics && !r.syncedLyrics->isEmpty();
    });
    if (found == records.end())
        co_return std::nullopt;
    Lyrics lyrics = parseSyncedLyrics(*found->syncedLyrics, name_, found->trackName, found->artistName,
                                      found->albumName);
    // Only the chosen record is parsed; when its timestamps fail, the search ends with an error
    // and later records are not tried.
    if (!hasValidTimestamps(lyrics.lines))
        throw LyricsError(LyricsError::Kind::noTimestamps);
    co_return lyrics;
}

Lyrics LRCLIBProvider::parseSyncedLyrics(const QString& text, const QString& source,
                                         const std::optional<QString>& trackName,
                                         const std::optional<QString>& artistName,
                                         const std::optional<QString>& albumName) const {
    Lyrics lyrics = providerLRCLyrics(text, source, &LRCLIBProvider::parseLRCLine,
                                      [](const QString& value) { return value.trimmed(); });
    // The matched names come from the service's record, not from the request, so they show what
    // was really found.
    lyrics.matchedTitle = trackName;
    lyrics.matchedArtist = artistName;
    lyrics.matchedAlbum = albumName;
    return lyrics;
}

// "[01:23.45]" gives 1 * 60 + 23 + 45 / 100 = 83.45 s and "[01:23.456]" gives 83.456 s. The
// divisor must follow the pattern that matched, or the fraction would be off by a factor of ten.
std::optional<LyricLine> LRCLIBProvider::parseLRCLine(const QString& line) {
    const LinePatterns& p = patterns();
    double divisor = 100;
    std::optional<IcuRegex::Match> m = p.hundredths.findFirst(line);
    if (!m) {
        m = p.thousandths.findFirst(line);
        divisor = 1000;
    }
    if (!m)
        return std::nullopt;
    // Group 4 is everything after the matched tag. When the sanitizer gives nothing for it, the
    // whole line is dropped, its timestamp included.
    const std::optional<QString> text = sanitizedLineText(m->group(line, 4).toString());
    if (!text)
        return std::nullopt;
    // ICU's \d also matches digits outside ASCII, so a matched group may still give no number; it
    // then counts as 0.
    const double minutes = asciiNumber(m->group(line, 1)).value_or(0);
    const double seconds = asciiNumber(m->group(line, 2)).value_or(0);
    const double fraction = asciiNumber(m->group(line, 3)).value_or(0);
    return LyricLine{minutes * 60 + seconds + fraction / divisor, *text, std::nullopt};
}

}  // namespace corvanel
