/*
 * Looks up one title and artist at an online lyrics service and returns at most one parsed
 * document. A search obtains a user token, resolves the title to a track id, fetches that track's
 * subtitle text, tries a second method if the first has none, then parses the text and checks its
 * timestamps. An empty list means the service had nothing, while failures are thrown, so callers
 * can tell the two apart. The token and its expiry outlive a search; a rejected token is dropped,
 * and one search renews it at most once.
 */
#include "lyrics/MusixMatchProvider.h"

#include "lyrics/LyricsError.h"
#include "lyrics/LyricsProviderSupport.h"
#include "model/TextSanitizers.h"
#include "platform/dispatch/Clock.h"
#include "platform/net/HttpSession.h"
#include "platform/notify/Console.h"
#include "platform/text/IcuRegex.h"
#include "platform/text/JsonDecoding.h"
#include "transcription/UnicodeText.h"

#include <algorithm>
#include <limits>

namespace corvanel {

using namespace lyricsprovider;

namespace {

void log(const QString& line) { Console::print(QStringLiteral("      ") + line); }

// These are compared with the status_code inside the JSON envelope, not with the HTTP status of
// the reply.
constexpr qint64 kSuccess = 200;
constexpr qint64 kUnauthorized = 401;
constexpr qint64 kNotFound = 404;

// The envelope every answer shares: {"message": {"header": {"status_code"},
// "body"}}. The body is read only on success: error answers carry bodies of
// any shape, and only their status matters.
struct Envelope {
    qint64 statusCode = 0;
    const json::Json* body = nullptr;  // set when statusCode is 200
};

// The returned body points into `document`, so the document must outlive the envelope.
Envelope readEnvelope(const json::Json& document) {
    const json::Json& message = json::requiredObject(document, "message", QString());
    const json::Json& header = json::requiredObject(message, "header", QStringLiteral("message"));
    Envelope envelope;
    envelope.statusCode = json::requiredInt64(header, "status_code", QStringLiteral("message.header"));
    if (envelope.statusCode == kSuccess)
        envelope.body = &json::requiredObject(message, "body", QStringLiteral("message"));
    return envelope;
}

// Clamping keeps a 64-bit status from wrapping into a meaningful one: 4294967697 (2^32 + 401)
// becomes the largest int, where a plain cast would give 401 and trigger a token renewal.
int statusForError(qint64 status) {
    return int(std::clamp<qint64>(status, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// After the answer's status: 200 reads on, 404 is "nothing", anything else
// fails (401 as the rejected token that searchLyrics renews). A service
// error taken for "nothing" would have the track marked as having no lyrics.
bool requireSuccessOrNotFound(const Envelope& envelope) {
    if (envelope.statusCode == kSuccess)
        return true;
    if (envelope.statusCode == kNotFound)
        return false;
    throw LyricsError::apiError(statusForError(envelope.statusCode));
}

bool isRejectedToken(const LyricsError& e) {
    return e.kind() == LyricsError::Kind::apiError && e.httpStatus() == kUnauthorized;
}

// An empty body counts as absent, which is what sends searchLyrics on to the macro method.
std::optional<QString> subtitleBody(const json::Json& subtitle, const QString& path) {
    std::optional<QString> body = json::optionalString(subtitle, "subtitle_body", path);
    if (body && body->isEmpty())
        return std::nullopt;
    return body;
}

// Both patterns put the text in group 4, so parseLRCLine can read it the same way after either
// match. The text needs at least one character, so a bare "[01:02.50]" gives no line, and neither
// does a three-digit fraction such as "[01:02.500]".
struct LinePatterns {
    IcuRegex hundredths{QStringLiteral("\\[(\\d{2}):(\\d{2})\\.(\\d{2})\\](.+)")};
    IcuRegex hours{QStringLiteral("\\[(\\d{2}):(\\d{2}):(\\d{2})\\](.+)")};
};

const LinePatterns& patterns() {
    static const LinePatterns p;
    return p;
}

}  // namespace

// A null session selects the shared one. A session passed in is kept as a pointer and used by
// later requests, so it must outlive them.
MusixMatchProvider::MusixMatchProvider(Configuration configuration, HttpSession* session)
    : config_(std::move(configuration)), session_(session ? session : &HttpSession::shared()) {}

// Both values go together; the next fetchToken then finds no cache and asks the service.
void MusixMatchProvider::dropToken() {
    cachedToken_.reset();
    tokenExpiration_.reset();
}

// The parameters are taken by value because the coroutine keeps its own copies across suspension,
// where a reference could dangle. The token request and the method calls both go through here, so
// they share the headers, the timeout and the 4 MiB reply limit.
QCoro::Task<HttpReply> MusixMatchProvider::send(QUrl url, CancellationToken token) {
    HttpRequest request;
    request.url = url;
    request.headers = {{"authority", hostOf(config_.baseURL).toUtf8()}, {"cookie", config_.cookie.toUtf8()}};
    request.timeoutSeconds = requestTimeout_;
    request.maxResponseBytes = kMaxReplyBytes;
    co_return co_await session_->get(request, token);
}

QCoro::Task<QList<Lyrics>> MusixMatchProvider::searchLyrics(QString title, QString artist, CancellationToken token) {
    log(QStringLiteral("🔹 [MusixMatch] Starting search for: '") + artist + QStringLiteral("' - '") + title + u'\'');
    log(QStringLiteral("🔹 [MusixMatch] Step 1: Getting token..."));
    QString userToken = co_await fetchToken(token);
    log(QStringLiteral("✅ [MusixMatch] Token obtained"));
    log(QStringLiteral("🔹 [MusixMatch] Step 2: Searching track..."));

    // A token the service rejects is dropped and renewed once per search;
    // a second rejection fails the search.
    bool renewed = false;
    // Set in the catch blocks and acted on after them, because C++ does not allow co_await inside
    // a handler.
    bool rejected = false;
    // `renewed` is captured by reference and shared by both loops below, so a renewal during the
    // track search leaves none for the lyrics fetch. The token is dropped before the throw, so a
    // search that fails here does not leave the rejected token cached.
    const auto renew = [this, &renewed]() {
        dropToken();
        if (renewed)
            throw LyricsError(LyricsError::Kind::apiTokenError);
        renewed = true;
        log(QStringLiteral("🔄 [MusixMatch] Token rejected, requesting a new one"));
    };

    std::optional<qint64> trackID;
    // Runs at most twice: a second rejection makes renew() throw. Errors other than a rejected
    // token leave the loop at once.
    do {
        rejected = false;
        try {
            trackID = co_await searchTrackID(title, artist, userToken, token);
        } catch (const LyricsError& e) {
            if (!isRejectedToken(e))
                throw;
            rejected = true;
        }
        if (rejected) {
            renew();
            userToken = co_await fetchToken(token);
        }
    } while (rejected);
    if (!trackID) {
        log(QStringLiteral("⚠️ [MusixMatch] No track found"));
        co_return QList<Lyrics>{};
    }
    log(QStringLiteral("✅ [MusixMatch] Found track ID: ") + QString::number(*trackID));
    log(QStringLiteral("🔹 [MusixMatch] Step 3: Fetching lyrics..."));

    std::optional<QString> content;
    // Remembers that the first method answered without text. If the token is then rejected during
    // the macro call, the next pass repeats only that call; if it is rejected during
    // fetchSubtitle, this is still false and the pass starts over.
    bool triedMacro = false;
    do {
        rejected = false;
        try {
            if (!triedMacro)
                content = co_await fetchSubtitle(*trackID, userToken, token);
            if (!content) {
                triedMacro = true;
                content = co_await fetchMacroSubtitle(*trackID, userToken, token);
            }
        } catch (const LyricsError& e) {
            if (!isRejectedToken(e))
                throw;
            rejected = true;
        }
        if (rejected) {
            renew();
            userToken = co_await fetchToken(token);
        }
    } while (rejected);
    if (!content) {
        log(QStringLiteral("⚠️ [MusixMatch] No lyrics content"));
        co_return QList<Lyrics>{};
    }

    log(QStringLiteral("✅ [MusixMatch] Lyrics content received (") + QString::number(graphemeCount(*content)) +
        QStringLiteral(" characters)"));
    log(QStringLiteral("🔹 [MusixMatch] Step 4: Parsing LRC..."));
    Lyrics lyrics = parseLRC(*content, config_.name);
    log(QStringLiteral("✅ [MusixMatch] Parsed ") + QString::number(lyrics.lines.size()) + QStringLiteral(" lines"));
    log(QStringLiteral("🔹 [MusixMatch] Step 5: Validating timestamps..."));
    // Text that yields no lines fails here too, and a single line at or past 86400 seconds, such
    // as "[24:00:00]", fails the whole document.
    if (!hasValidTimestamps(lyrics.lines)) {
        log(QStringLiteral("❌ [MusixMatch] Invalid timestamps"));
        throw LyricsError(LyricsError::Kind::noTimestamps);
    }
    log(QStringLiteral("✅ [MusixMatch] Validation passed"));
    co_return QList<Lyrics>{std::move(lyrics)};
}

QCoro::Task<QString> MusixMatchProvider::fetchToken(CancellationToken token) {
    // The monotonic clock keeps changes to the system time from stretching or cutting the token's
    // life.
    if (cachedToken_ && tokenExpiration_ && Clock::shared().monotonicSeconds() < *tokenExpiration_)
        co_return *cachedToken_;
    // Built here and not through callMethod, which needs the user token this request is meant to
    // obtain.
    const std::optional<QUrl> url =
        requestURL(config_.baseURL, QStringLiteral("token.get"), {{QStringLiteral("app_id"), config_.appID}});
    if (!url)
        throw LyricsError(LyricsError::Kind::invalidURL);
    const HttpReply reply = co_await send(*url, token);
    const json::Json document = json::parse(reply.body);
    const Envelope envelope = readEnvelope(document);
    // Even a 401 ends the search here: this error kind is not one isRejectedToken accepts, and
    // searchLyrics calls fetchToken outside its try blocks.
    if (envelope.statusCode != kSuccess)
        throw LyricsError(LyricsError::Kind::apiTokenError);
    const QString userToken = json::requiredString(*envelope.body, "user_token", QStringLiteral("message.body"));
    cachedToken_ = userToken;
    // Counted from when the reply has been read: with a duration of 600, a token stored at 1000 is
    // reused while the clock is below 1600.
    tokenExpiration_ = Clock::shared().monotonicSeconds() + config_.tokenCacheDuration;
    co_return userToken;
}

QCoro::Task<std::optional<json::Json>> MusixMatchProvider::callMethod(QString method, lyricsprovider::QueryItems items,
                                                                       QString userToken, CancellationToken token) {
    // Two prepends in this order put app_id first, then usertoken, then the method's own items.
    items.prepend({QStringLiteral("usertoken"), userToken});
    items.prepend({QStringLiteral("app_id"), config_.appID});
    const std::optional<QUrl> url = requestURL(config_.baseURL, method, items);
    if (!url)
        throw LyricsError(LyricsError::Kind::invalidURL);
    const HttpReply reply = co_await send(*url, token);
    json::Json document = json::parse(reply.body);
    // This envelope serves only the status check. Its body points into the local document, so each
    // caller reads a new envelope from the document it receives.
    if (!requireSuccessOrNotFound(readEnvelope(document)))
        co_return std::nullopt;
    co_return document;
}

QCoro::Task<std::optional<qint64>> MusixMatchProvider::searchTrackID(QString title, QString artist,
                                                                     QString userToken, CancellationToken token) {
    // The task is built apart from the co_await: GCC 12 destroys temporaries
    // of a co_await expression twice.
    auto call = callMethod(QStringLiteral("macro.search"),
                           {{QStringLiteral("q_track"), title},
                            {QStringLiteral("q_artist"), artist},
                            {QStringLiteral("page_size"), QStringLiteral("5")},
                            {QStringLiteral("page"), QStringLiteral("1")}},
                           userToken, token);
    const std::optional<json::Json> document = co_await call;
    if (!document)
        co_return std::nullopt;
    // callMethod hands back a document only for status 200, so the body pointer is set and can be
    // dereferenced.
    const Envelope envelope = readEnvelope(*document);

    const QString bodyPath = QStringLiteral("message.body");
    // A missing macro or track_list means no match, not a failure.
    const json::Json* macro = json::optionalObject(*envelope.body, "macro", bodyPath);
    if (!macro)
        co_return std::nullopt;
    const QString macroPath = json::childPath(bodyPath, "macro");
    const json::Json* trackList = json::optionalArray(*macro, "track_list", macroPath);
    if (!trackList)
        co_return std::nullopt;
    const QString listPath = json::childPath(macroPath, "track_list");
    std::optional<qint64> first;
    // Every entry goes through the required reads, though only the first id is kept: ids 12, 34
    // and 56 give 12.
    for (std::size_t i = 0; i < trackList->size(); ++i) {
        const QString itemPath = json::indexPath(listPath, i);
        const json::Json& track = json::requiredObject((*trackList)[i], "track", itemPath);
        const qint64 id = json::requiredInt64(track, "track_id", json::childPath(itemPath, "track"));
        if (!first)
            first = id;
    }
    co_return first;
}

// A 404, a missing subtitle object and an empty body all come back as nothing, and searchLyrics
// answers each with the macro method.
QCoro::Task<std::optional<QString>> MusixMatchProvider::fetchSubtitle(qint64 trackID, QString userToken,
                                                                      CancellationToken token) {
    auto call = callMethod(QStringLiteral("track.subtitle.get"),
                           {{QStringLiteral("track_id"), QString::number(trackID)}}, userToken, token);
    const std::optional<json::Json> document = co_await call;
    if (!document)
        co_return std::nullopt;
    const Envelope envelope = readEnvelope(*document);
    const QString bodyPath = QStringLiteral("message.body");
    const json::Json* subtitle = json::optionalObject(*envelope.body, "subtitle", bodyPath);
    if (!subtitle)
        co_return std::nullopt;
    co_return subtitleBody(*subtitle, json::childPath(bodyPath, "subtitle"));
}

QCoro::Task<std::optional<QString>> MusixMatchProvider::fetchMacroSubtitle(qint64 trackID, QString userToken,
                                                                           CancellationToken token) {
    auto call = callMethod(QStringLiteral("macro.subtitles.get"),
                           {{QStringLiteral("track_id"), QString::number(trackID)}}, userToken, token);
    const std::optional<json::Json> document = co_await call;
    if (!document)
        co_return std::nullopt;
    const Envelope envelope = readEnvelope(*document);
    const QString bodyPath = QStringLiteral("message.body");
    const json::Json* list = json::optionalArray(*envelope.body, "subtitle_list", bodyPath);
    if (!list)
        co_return std::nullopt;
    const QString listPath = json::childPath(bodyPath, "subtitle_list");
    std::optional<QString> first;
    // Later entries are read but do not affect the result: if the first body is empty, nothing is
    // returned even when the second has text.
    for (std::size_t i = 0; i < list->size(); ++i) {
        const QString itemPath = json::indexPath(listPath, i);
        const json::Json& subtitle = json::requiredObject((*list)[i], "subtitle", itemPath);
        const std::optional<QString> body = subtitleBody(subtitle, json::childPath(itemPath, "subtitle"));
        if (i == 0)
            first = body;
    }
    co_return first;
}

// The trim argument is a plain function pointer, so the lambda must stay without captures to
// convert to it.
Lyrics MusixMatchProvider::parseLRC(const QString& content, const QString& source) {
    return providerLRCLyrics(content, source, &MusixMatchProvider::parseLRCLine,
                             [](const QString& value) { return text::trimmedHorizontal(value); });
}

std::optional<LyricLine> MusixMatchProvider::parseLRCLine(const QString& line) {
    const LinePatterns& p = patterns();
    double timestamp = 0;
    std::optional<IcuRegex::Match> m = p.hundredths.findFirst(line);
    if (m) {
        // "[01:02.50]" gives 60 + 2 + 0.5 = 62.5 seconds. ICU's \d also matches digits outside
        // ASCII; asciiNumber refuses those, and the part then counts as 0.
        timestamp = asciiNumber(m->group(line, 1)).value_or(0) * 60.0 + asciiNumber(m->group(line, 2)).value_or(0) +
                    asciiNumber(m->group(line, 3)).value_or(0) / 100.0;
    } else if ((m = p.hours.findFirst(line))) {
        // "[01:02:03]" is hours, minutes and seconds here: 3600 + 120 + 3 = 3723. LyricsTextParser
        // takes the same tag as minutes, seconds and a fraction, so the two parsers are not
        // interchangeable.
        timestamp = asciiNumber(m->group(line, 1)).value_or(0) * 3600.0 +
                    asciiNumber(m->group(line, 2)).value_or(0) * 60.0 + asciiNumber(m->group(line, 3)).value_or(0);
    } else {
        return std::nullopt;
    }
    // A line whose text does not survive sanitizing is dropped along with its timestamp.
    const std::optional<QString> text = sanitizedLineText(m->group(line, 4).toString());
    if (!text)
        return std::nullopt;
    return LyricLine{timestamp, *text, std::nullopt};
}

}  // namespace corvanel
