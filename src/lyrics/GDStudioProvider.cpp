/*
 * Asks a music search service for a track's synced lyrics, one source after another, and stops at
 * the first source whose lyrics pass the checks. For each source, a keyword search yields hits,
 * one hit is picked by title and artist, and its lyric id fetches an LRC text that is repaired,
 * parsed, sorted and checked. Both requests go through the same sending step, which waits for the
 * rate limiter's turn first. Failures travel as exceptions up to the loop over the sources, which
 * alone decides whether to stop, go on, or remember the failure. An empty list is therefore
 * returned only when no source left the question open.
 */
#include "lyrics/GDStudioProvider.h"

#include "lyrics/GDStudioRateLimiter.h"
#include "lyrics/LyricsError.h"
#include "lyrics/LyricsProviderSupport.h"
#include "model/TextSanitizers.h"
#include "platform/net/HttpSession.h"
#include "platform/net/TransportError.h"
#include "platform/notify/Console.h"
#include "platform/text/IcuRegex.h"
#include "platform/text/JsonDecoding.h"
#include "transcription/UnicodeText.h"

#include <QStringDecoder>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <set>

namespace corvanel {

using namespace lyricsprovider;

// One hit of a search reply; every key is required.
struct GDSearchResult {
    QString id;
    QString name;
    QStringList artist;
    QString album;
    // This id, not `id`, is the one the lyric request sends.
    QString lyricId;
    QString source;

    // `path` is the place of the hit in the reply and is handed on with each read, extended by key
    // and index for the artists.
    static GDSearchResult decode(const json::Json& object, const QString& path) {
        GDSearchResult r;
        r.id = json::requiredString(object, "id", path);
        r.name = json::requiredString(object, "name", path);
        const json::Json& artists = json::requiredArray(object, "artist", path);
        const QString artistPath = json::childPath(path, "artist");
        for (std::size_t i = 0; i < artists.size(); ++i)
            r.artist << json::stringValue(artists[i], json::indexPath(artistPath, i));
        r.album = json::requiredString(object, "album", path);
        r.source = json::requiredString(object, "source", path);
        r.lyricId = json::requiredString(object, "lyric_id", path);
        return r;
    }
};

namespace {

void log(const QString& line) { Console::print(QStringLiteral("      ") + line); }

// The root locale keeps the result independent of the user's language; Turkish rules, for one,
// would turn "I" into a dotless letter and break matches. The returned string copies the buffer,
// since `u` ends with the call.
QString lowercased(const QString& s) {
    icu::UnicodeString u(reinterpret_cast<const char16_t*>(s.utf16()), int32_t(s.size()));
    u.toLower(icu::Locale::getRoot());
    return QString(reinterpret_cast<const QChar*>(u.getBuffer()), u.length());
}

const IcuRegex& lineExpression() {
    // Groups are minutes, seconds, fraction and the rest of the line. The fraction is required, so
    // "[00:12]text" does not match, and neither do tags such as "[ar:...]", which have no digits
    // there.
    static const IcuRegex expression(QStringLiteral("\\[(\\d{1,2}):(\\d{2})\\.(\\d{2,3})\\](.*)"));
    return expression;
}

// A stored exception can only have its type examined by throwing it again, so this and the helpers
// below rethrow and catch locally; nothing escapes them.
bool isRateLimited(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const LyricsError& e) {
        return e.kind() == LyricsError::Kind::rateLimited;
    } catch (...) {
        return false;
    }
}

bool isUnreachable(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return meansServiceUnreachable(e);
    } catch (...) {
        return false;
    }
}

// Lyrics that exist but carry no usable timing are a definite "none here";
// everything else (network, HTTP status, unreadable reply) left the question
// open.
bool isDefiniteAnswer(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const LyricsError& e) {
        return e.kind() == LyricsError::Kind::noTimestamps;
    } catch (...) {
        return false;
    }
}

QString describe(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

// Goes from strict to loose in three passes over all hits: same title and artist, then same title
// with a partly matching artist, then a longer title with the same artist. An exact match far down
// the list thus beats a loose one at the top; within a pass the service's order decides.
std::optional<GDSearchResult> findBestMatch(const QList<GDSearchResult>& hits, const QString& title,
                                            const QString& artist) {
    const QString t = lowercased(title);
    const QString a = lowercased(artist);
    // Notes whether the wanted artist names several people. The spaces around "&" and "x" keep
    // names that merely contain those characters from counting.
    bool multiArtist = false;
    for (const char16_t* marker : {u" feat.", u" ft.", u" & ", u" x ", u"、"})
        multiArtist = multiArtist || a.contains(QStringView(marker));

    struct Hit {
        QString name;
        QStringList artists;
    };
    // Runs parallel to `hits`: entry i is the repaired, lowercased form of hit i, used only for
    // comparing. `pass` returns the untouched hit at the same index, so both lists must keep the
    // same order and length.
    QList<Hit> folded;
    folded.reserve(hits.size());
    for (const GDSearchResult& hit : hits) {
        Hit h{lowercased(GDStudioProvider::fixEncoding(hit.name)), {}};
        for (const QString& e : hit.artist)
            h.artists << lowercased(GDStudioProvider::fixEncoding(e));
        folded << h;
    }
    const auto pass = [&](auto test) -> std::optional<GDSearchResult> {
        for (qsizetype i = 0; i < hits.size(); ++i) {
            if (test(folded[i]))
                return hits[i];
        }
        return std::nullopt;
    };
    const auto anyArtist = [](const Hit& h, auto predicate) {
        return std::any_of(h.artists.begin(), h.artists.end(), predicate);
    };
    const auto equalsArtist = [&](const QString& e) { return text::canonicallyEqual(e, a); };
    if (auto hit = pass([&](const Hit& h) { return text::canonicallyEqual(h.name, t) && anyArtist(h, equalsArtist); }))
        return hit;
    // A hit by "anna & ben" matches the wanted "ben". The reverse, wanted "anna & ben" against a
    // hit by "ben", counts only with a marker; otherwise "ann" would match the wanted "annabel".
    // Empty hit artists are skipped because every string contains the empty one. For the same
    // reason an empty wanted artist matches any non-empty one here.
    if (auto hit = pass([&](const Hit& h) {
            return text::canonicallyEqual(h.name, t) && anyArtist(h, [&](const QString& e) {
                       return !e.isEmpty() && (e.contains(a) || (multiArtist && a.contains(e)));
                   });
        }))
        return hit;
    // Accepts additions to the title, as "song (live)" for "song", but only with an equal artist,
    // since both loosened together would let unrelated tracks through.
    return pass([&](const Hit& h) { return h.name.contains(t) && anyArtist(h, equalsArtist); });
}

}  // namespace

// A session or limiter passed in is kept as a plain pointer and not owned, so it must outlive the
// provider and its running searches.
GDStudioProvider::GDStudioProvider(QString name, QString baseURL, QStringList sources, HttpSession* session,
                                   GDStudioRateLimiter* limiter)
    : name_(std::move(name)),
      baseURL_(std::move(baseURL)),
      sources_(std::move(sources)),
      session_(session ? session : &HttpSession::shared()),
      limiter_(limiter ? limiter : &GDStudioRateLimiter::shared()) {}

GDStudioProvider::~GDStudioProvider() = default;

QCoro::Task<QList<Lyrics>> GDStudioProvider::searchLyrics(QString title, QString artist, CancellationToken token) {
    log(QStringLiteral("🔹 [GDStudio] Starting search for: '") + artist + QStringLiteral("' - '") + title + u'\'');
    std::exception_ptr firstFailure;
    // The loop walks a copy held in the coroutine frame, so `source` stays valid across each
    // suspension.
    const QStringList sources = sources_;
    for (const QString& source : sources) {
        if (token.isCancelled())
            throw TransportError(TransportError::Code::cancelled);
        std::optional<Lyrics> lyrics;
        std::exception_ptr error;
        // The handler only stores the exception; the choice between stopping and going on is made
        // below, outside it.
        try {
            lyrics = co_await searchFromSource(title, artist, source, token);
        } catch (const std::exception&) {
            error = std::current_exception();
        }
        if (lyrics) {
            log(QStringLiteral("✅ [GDStudio] Parsed ") + QString::number(lyrics->lines.size()) +
                QStringLiteral(" lines (source: ") + source + u')');
            co_return QList<Lyrics>{std::move(*lyrics)};
        }
        // Rate limiting ends the whole search, as the remaining sources would send their requests
        // to the same service.
        if (error && isRateLimited(error)) {
            log(QStringLiteral("🚫 [GDStudio] Rate limited, aborting all sources"));
            std::rethrow_exception(error);
        }
        if (error && isUnreachable(error)) {
            // Every source is asked through the same host: none of them can answer now.
            log(QStringLiteral("⚠️ [GDStudio] [") + source + QStringLiteral("] Error: ") + describe(error) +
                QStringLiteral(", service unreachable, skipping the other sources"));
            std::rethrow_exception(error);
        }
        if (error) {
            log(QStringLiteral("⚠️ [GDStudio] [") + source + QStringLiteral("] Error: ") + describe(error) +
                QStringLiteral(", trying next source..."));
            // Keeps the first failure that left the question open. If the first source fails with
            // an HTTP error and the second has no hit, that error is thrown at the end; if the
            // first only had lyrics without usable timing, the result is an empty list.
            if (!firstFailure && !isDefiniteAnswer(error))
                firstFailure = error;
        }
        log(QStringLiteral("🔹 [GDStudio] No lyrics from '") + source + QStringLiteral("', trying next source..."));
    }
    // A cancellation during the last source may have been stored as an ordinary error, and no
    // further loop check follows. Without this test it could be reported as a source failure.
    if (token.isCancelled())
        throw TransportError(TransportError::Code::cancelled);
    if (firstFailure) {
        // Not every source answered: "none" now would get the track
        // blacklisted for an outage.
        log(QStringLiteral("❌ [GDStudio] No lyrics found, but not every source answered: ") + describe(firstFailure));
        std::rethrow_exception(firstFailure);
    }
    log(QStringLiteral("⚠️ [GDStudio] No lyrics found from any source"));
    co_return QList<Lyrics>{};
}

// No hits, no acceptable hit and no lyrics all come back as nullopt, meaning the source answered
// and has nothing. Failures leave as exceptions.
QCoro::Task<std::optional<Lyrics>> GDStudioProvider::searchFromSource(QString title, QString artist, QString source,
                                                                    CancellationToken token) {
    const QList<GDSearchResult> hits = co_await searchTracks(title, artist, source, token);
    if (hits.isEmpty())
        co_return std::nullopt;
    const std::optional<GDSearchResult> hit = findBestMatch(hits, title, artist);
    if (!hit) {
        log(QStringLiteral("⚠️ [GDStudio] [") + source + QStringLiteral("] No matching result for '") + title +
            QStringLiteral("' - '") + artist + u'\'');
        co_return std::nullopt;
    }
    log(QStringLiteral("🔹 [GDStudio] [") + source + QStringLiteral("] Matched: '") + fixEncoding(hit->name) +
        QStringLiteral("' (lyric_id: ") + hit->lyricId + u')');
    co_return co_await fetchLyrics(hit->lyricId, source, *hit, token);
}

QCoro::Task<HttpReply> GDStudioProvider::send(QUrl url, CancellationToken token) {
    HttpRequest request;
    request.url = url;
    request.headers = {{"User-Agent", "Corvanel/1.0"}};
    request.timeoutSeconds = requestTimeout_;
    request.maxResponseBytes = kMaxReplyBytes;
    GDStudioRateLimiter::WaitObserver onWait;
    // The observer is copied together with the token, so it can tell which search is waiting, and
    // replacing it later does not affect this request.
    if (waitObserver_)
        onWait = [observer = waitObserver_, token](std::optional<QDateTime> resumesAt) { observer(token, resumesAt); };
    // Each request takes its own turn, so a source with a match uses two. The request is handed to
    // the session only afterwards, which keeps the wait out of its time limit. A false result
    // means the wait was cancelled and is turned into the same error as other cancellations.
    QCoro::Task<bool> turn = limiter_->acquire(token, std::move(onWait));
    if (!co_await turn)
        throw TransportError(TransportError::Code::cancelled);
    co_return co_await session_->get(request, token);
}

QCoro::Task<QList<GDSearchResult>> GDStudioProvider::searchTracks(QString title, QString artist, QString source,
                                                                 CancellationToken token) {
    const std::optional<QUrl> url = requestURL(baseURL_, QString(),
                                               {{QStringLiteral("types"), QStringLiteral("search")},
                                                {QStringLiteral("source"), source},
                                                {QStringLiteral("name"), title + u' ' + artist},
                                                {QStringLiteral("count"), QStringLiteral("10")}});
    if (!url)
        throw LyricsError(LyricsError::Kind::invalidURL);
    const HttpReply reply = co_await send(*url, token);
    // Kept apart from the other statuses because `searchLyrics` gives up on this kind, while an
    // `apiError` normally lets it try the next source.
    if (reply.statusCode == 429) {
        log(QStringLiteral("🚫 [GDStudio] Search HTTP 429 – rate limited by server"));
        throw LyricsError(LyricsError::Kind::rateLimited);
    }
    if (reply.statusCode != 200) {
        log(QStringLiteral("⚠️ [GDStudio] Search HTTP ") + QString::number(reply.statusCode) +
            QStringLiteral(" for source '") + source + u'\'');
        throw LyricsError::apiError(reply.statusCode);
    }
    const json::Json document = json::parse(reply.body);
    json::expectArray(document, QString());
    QList<GDSearchResult> hits;
    hits.reserve(qsizetype(document.size()));
    // Hits are decoded all or nothing: one that cannot be decoded fails this source's search
    // instead of being left out.
    for (std::size_t i = 0; i < document.size(); ++i)
        hits << GDSearchResult::decode(document[i], json::indexPath(QString(), i));
    co_return hits;
}

QCoro::Task<std::optional<Lyrics>> GDStudioProvider::fetchLyrics(QString lyricId, QString source,
                                                                 GDSearchResult match, CancellationToken token) {
    const std::optional<QUrl> url = requestURL(baseURL_, QString(),
                                               {{QStringLiteral("types"), QStringLiteral("lyric")},
                                                {QStringLiteral("source"), source},
                                                {QStringLiteral("id"), lyricId}});
    if (!url)
        throw LyricsError(LyricsError::Kind::invalidURL);
    const HttpReply reply = co_await send(*url, token);
    if (reply.statusCode == 429) {
        log(QStringLiteral("🚫 [GDStudio] Lyric fetch HTTP 429 – rate limited by server"));
        throw LyricsError(LyricsError::Kind::rateLimited);
    }
    if (reply.statusCode != 200) {
        log(QStringLiteral("⚠️ [GDStudio] Lyric fetch HTTP ") + QString::number(reply.statusCode) +
            QStringLiteral(" for id '") + lyricId + QStringLiteral("' source '") + source + u'\'');
        throw LyricsError::apiError(reply.statusCode);
    }
    const json::Json document = json::parse(reply.body);
    const std::optional<QString> lyric = json::optionalString(document, "lyric", QString());
    if (!lyric || lyric->isEmpty())
        co_return std::nullopt;
    // The repair must come before parsing, so that the line texts are already readable when they
    // are cleaned and stored.
    QList<LyricLine> lines = parseLRC(fixEncoding(*lyric));
    if (lines.isEmpty())
        co_return std::nullopt;
    // LRC text need not be in time order. The stable sort keeps lines with equal times in their
    // text order, for example a line followed by its translation.
    std::stable_sort(lines.begin(), lines.end(),
                     [](const LyricLine& a, const LyricLine& b) { return a.timestamp < b.timestamp; });

    Lyrics lyrics = onlineLyrics(std::move(lines), name_);
    QStringList artists;
    for (const QString& a : match.artist)
        artists << fixEncoding(a);
    lyrics.matchedTitle = fixEncoding(match.name);
    lyrics.matchedArtist = artists.join(QStringLiteral(", "));
    lyrics.matchedAlbum = fixEncoding(match.album);
    // Text without a single parsed line has already returned nullopt above; lines with poor timing
    // throw instead. `searchLyrics` counts that error as a definite answer, so it does not turn an
    // empty result into a failure.
    if (!validateTimestamps(lyrics)) {
        log(QStringLiteral("⚠️ [GDStudio] Invalid timestamps"));
        throw LyricsError(LyricsError::Kind::noTimestamps);
    }
    co_return lyrics;
}

// Each character up to U+00FF is taken back to one byte and the bytes are read as UTF-8. "Ã©"
// gives C3 A9, which is "é". A correct "été" gives E9 74 E9, which is not valid UTF-8, so it is
// returned as it was. Any character above U+00FF, such as a Chinese one, shows the text was not
// misread this way, and plain ASCII comes out the same.
QString GDStudioProvider::fixEncoding(const QString& text) {
    QByteArray bytes;
    bytes.reserve(text.size());
    for (const QChar c : text) {
        if (c.unicode() > 0xFF)
            return text;
        bytes += char(c.unicode());
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // `decode` converts only when its result is assigned to a string, so the explicit QString type
    // matters: with `auto`, `hasError` would be asked before anything was decoded.
    QString decoded = decoder.decode(bytes);
    if (decoder.hasError())
        return text;
    return decoded;
}

QList<LyricLine> GDStudioProvider::parseLRC(const QString& text) {
    QList<LyricLine> lines;
    for (const QString& piece : lrcPieces(text)) {
        if (std::optional<LyricLine> line = parseLRCLine(piece))
            lines << std::move(*line);
    }
    return lines;
}

// Uses the first time tag found in the line. Lines without one, and lines whose text
// `sanitizedLineText` rejects, give nullopt and are dropped by `parseLRC`.
std::optional<LyricLine> GDStudioProvider::parseLRCLine(const QString& line) {
    const std::optional<IcuRegex::Match> m = lineExpression().findFirst(line);
    if (!m)
        return std::nullopt;
    const std::optional<QString> text = sanitizedLineText(m->group(line, 4).toString());
    if (!text)
        return std::nullopt;
    const QStringView fractionDigits = m->group(line, 3);
    const double minutes = asciiNumber(m->group(line, 1)).value_or(0);
    const double seconds = asciiNumber(m->group(line, 2)).value_or(0);
    // The digit count sets the scale: "[01:02.50]" gives 60 + 2 + 50/100 = 62.5, and "[01:02.050]"
    // gives 60 + 2 + 50/1000 = 62.05. Seconds are not limited to 59.
    const double fraction =
        asciiNumber(fractionDigits).value_or(0) / (fractionDigits.size() == 3 ? 1000.0 : 100.0);
    return LyricLine{minutes * 60 + seconds + fraction, *text, std::nullopt};
}

bool GDStudioProvider::validateTimestamps(const Lyrics& lyrics) {
    if (lyrics.lines.isEmpty())
        return false;
    std::set<double> distinct;
    int usable = 0;
    for (const LyricLine& line : lyrics.lines) {
        // Lines at 0 or beyond the limit are not counted, but they do not fail the lyrics and stay
        // in them. Times 0, 5, 9 and 12 pass with three usable lines.
        if (line.timestamp > 0 && line.timestamp < kMaxTimestamp) {
            ++usable;
            distinct.insert(line.timestamp);
        }
    }
    if (usable < 3)
        return false;
    // Catches text where many lines share a few times: 5, 5 and 9 are three usable lines but only
    // two distinct times, so they fail.
    if (distinct.size() < 3) {
        log(QStringLiteral("⚠️ [GDStudio] Insufficient timestamp diversity (only ") +
            QString::number(distinct.size()) + QStringLiteral(" unique values)"));
        return false;
    }
    return true;
}

}  // namespace corvanel
