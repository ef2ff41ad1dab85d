/*
 * Works out a feed address from text that may name a show page instead of a feed. resolve() checks
 * the text, then chooses by host: an Apple Podcasts page gives an ID that is looked up as JSON, a
 * community-site page is fetched and scanned for its feed link, and another address is returned as
 * it came. fetchPageData() serves both requests, and the static helpers work on their arguments
 * alone. The reasons for giving up are thrown as ResolutionError.
 */
#include "podcasts/PodcastSubscriptionSourceResolver.h"

#include "model/MediaFormats.h"
#include "platform/net/HttpSession.h"
#include "platform/net/HttpStream.h"
#include "platform/net/TransportError.h"
#include "platform/net/WebURL.h"
#include "platform/text/JsonDecoding.h"

#include <QStringDecoder>
#include <QUrlQuery>

namespace corvanel {

using ResolutionError = PodcastSubscriptionSourceResolver::ResolutionError;

QString ResolutionError::description() const {
    switch (code_) {
        case Code::invalidURL:
            return QStringLiteral("Enter a valid podcast URL.");
        case Code::unsupportedScheme:
            return QStringLiteral("Only HTTP and HTTPS podcast URLs are supported.");
        case Code::rssComFeedNotFound:
            return QStringLiteral("No public RSS feed was found on this RSS.com page.");
        case Code::applePodcastIDNotFound:
            return QStringLiteral("This Apple Podcasts URL does not contain a podcast ID.");
        case Code::applePodcastFeedUnavailable:
            return QStringLiteral("This Apple Podcasts show does not expose a public RSS feed.");
        case Code::invalidResponse:
            return QStringLiteral("The podcast service returned an invalid response.");
        case Code::requestFailed:
            return QStringLiteral("The podcast page could not be loaded.");
    }
    return {};
}

const char* ResolutionError::what() const noexcept {
    // The bytes are kept in the object so that the returned pointer outlives the call. A further
    // what() replaces them, and the earlier pointer must not be used after that.
    what_ = description().toUtf8();
    return what_.constData();
}

namespace {

// These are HTML's own five blanks, fewer than QChar::isSpace() accepts: a no-break space stays
// part of a name or value.
bool isHtmlSpace(QChar c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f'; }

// The end of a tag from `from` (the position of its ">"), quotes respected.
std::optional<qsizetype> tagEnd(QStringView text, qsizetype from) {
    // A null quote means outside quotes, where a ">" counts. In title="a>b"> the first ">" is
    // passed over and the second is returned. A quote that stays open runs to the end of the text
    // and gives no result.
    QChar quote;
    for (qsizetype i = from; i < text.size(); ++i) {
        const QChar c = text[i];
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == u'"' || c == u'\'') {
            quote = c;
        } else if (c == u'>') {
            return i;
        }
    }
    return std::nullopt;
}

}  // namespace

// Reads from the last path component back, so "/us/podcast/id-talk/id123" gives "123". What
// follows "id" must be ASCII digits throughout: "ideas" is passed over, and so is a bare "id".
std::optional<QString> PodcastSubscriptionSourceResolver::applePodcastID(const QUrl& url) {
    const QStringList components = url.path().split(u'/', Qt::SkipEmptyParts);
    for (auto it = components.crbegin(); it != components.crend(); ++it) {
        if (!it->startsWith(u"id") || it->size() <= 2)
            continue;
        const QStringView rest = QStringView(*it).sliced(2);
        if (std::all_of(rest.begin(), rest.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
            return rest.toString();
    }
    return std::nullopt;
}

// Expects the host in lower case. The dot before the site keeps the match on whole labels: for
// "rss.com", "media.rss.com" belongs and "xrss.com" does not.
bool PodcastSubscriptionSourceResolver::belongsToCommunitySite(const QString& host) const {
    const QString site = hosts_.communitySite.toLower();
    return host == site || host.endsWith(u'.' + site);
}

// Tells a feed by its host or file extension without fetching it. The extension says nothing about
// the site, so resolve() asks belongsToCommunitySite() first.
bool PodcastSubscriptionSourceResolver::isDirectCommunityFeedURL(const QUrl& url) const {
    if (url.host().toLower() == hosts_.communityFeeds.toLower())
        return true;
    const QString extension = MediaFormats::pathExtension(url);
    return extension == u"rss" || extension == u"xml";
}

// Splits what stands between the tag's name and its ">" into attributes, with names in lower case.
// A name without a value is kept with an empty string, and a repeated name takes the later value.
QHash<QString, QString> PodcastSubscriptionSourceResolver::htmlAttributes(QStringView body) {
    QHash<QString, QString> attributes;
    qsizetype i = 0;
    const qsizetype n = body.size();
    while (i < n) {
        while (i < n && (isHtmlSpace(body[i]) || body[i] == u'/'))
            ++i;
        if (i >= n)
            break;
        const qsizetype start = i;
        while (i < n && !isHtmlSpace(body[i]) && body[i] != u'=' && body[i] != u'/')
            ++i;
        // Blanks and slashes were skipped above, so an empty name means a stray "=". It has to be
        // stepped over, or the loop would stand still.
        if (i == start) {
            ++i;
            continue;
        }
        const QString name = body.sliced(start, i - start).toString().toLower();
        while (i < n && isHtmlSpace(body[i]))
            ++i;
        QString value;
        if (i < n && body[i] == u'=') {
            ++i;
            while (i < n && isHtmlSpace(body[i]))
                ++i;
            if (i < n && (body[i] == u'"' || body[i] == u'\'')) {
                const QChar quote = body[i];
                const qsizetype close = body.indexOf(quote, i + 1);
                // A quote that is not closed takes the rest of the body: for href="a the value is
                // a, and the scan ends.
                const qsizetype end = close < 0 ? n : close;
                value = body.sliced(i + 1, end - i - 1).toString();
                i = close < 0 ? n : close + 1;
            } else {
                const qsizetype valueStart = i;
                // A slash does not end an unquoted value, so href=/show/feed stays whole.
                while (i < n && !isHtmlSpace(body[i]))
                    ++i;
                value = body.sliced(valueStart, i - valueStart).toString();
            }
        }
        attributes.insert(name, value);
    }
    return attributes;
}

// Handles three spellings of the ampersand and leaves other entities alone: "?a=1&amp;b=2" becomes
// "?a=1&b=2".
QString PodcastSubscriptionSourceResolver::decodeAmpersandEntities(QString text) {
    text.replace(QStringLiteral("&amp;"), QStringLiteral("&"), Qt::CaseInsensitive);
    text.replace(QStringLiteral("&#38;"), QStringLiteral("&"), Qt::CaseInsensitive);
    text.replace(QStringLiteral("&#x26;"), QStringLiteral("&"), Qt::CaseInsensitive);
    return text;
}

// Scans the page as plain text and returns the first fitting link in page order. A link that fails
// a test is passed over, and the scan goes on behind it.
std::optional<QUrl> PodcastSubscriptionSourceResolver::findAlternateFeedURL(const QString& page, const QUrl& base) {
    const QStringView text(page);
    qsizetype position = 0;
    for (;;) {
        const qsizetype match = text.indexOf(u"<link", position, Qt::CaseInsensitive);
        if (match < 0)
            return std::nullopt;
        const qsizetype after = match + 5;
        // The match may be the start of a longer name such as "<linkage", so the next character
        // must end the name.
        if (after < text.size() && !isHtmlSpace(text[after]) && text[after] != u'/' && text[after] != u'>') {
            position = after;
            continue;
        }
        const std::optional<qsizetype> end = tagEnd(text, after);
        if (!end)
            return std::nullopt;
        const QHash<QString, QString> attributes = htmlAttributes(text.sliced(after, *end - after));
        const QStringList rel = attributes.value(QStringLiteral("rel")).toLower().split(u' ', Qt::SkipEmptyParts);
        const QString rawType = attributes.value(QStringLiteral("type"));
        QString type;
        if (!rawType.isEmpty()) {
            // Parameters are cut off: "application/rss+xml; charset=utf-8" is compared as
            // "application/rss+xml". A type of just ";" leaves no pieces, hence the check before
            // first().
            const QStringList pieces = rawType.toLower().split(u';', Qt::SkipEmptyParts);
            type = pieces.isEmpty() ? QString() : pieces.first().trimmed();
        }
        bool alternate = false;
        for (const QString& token : rel)
            alternate = alternate || token.trimmed() == u"alternate";
        if (alternate && type == u"application/rss+xml" && attributes.contains(QStringLiteral("href"))) {
            const QUrl href(decodeAmpersandEntities(attributes.value(QStringLiteral("href"))));
            if (href.isValid()) {
                // A relative href such as "/feed.xml" takes its scheme and host from the page. An
                // empty one makes an invalid QUrl and does not get here.
                const QUrl resolved = base.resolved(href);
                if (resolved.isValid())
                    return resolved;
            }
        }
        position = *end + 1;
    }
}

// The whole answer is read before an address is chosen, so a second entry that is no object makes
// it invalidResponse even if the first had a feed. Entries without feedUrl are passed over, and an
// empty list ends in applePodcastFeedUnavailable.
QUrl PodcastSubscriptionSourceResolver::feedURLFromLookup(const QByteArray& body) {
    std::vector<QString> feeds;
    try {
        const json::Json document = json::parse(body);
        json::expectObject(document, QString());
        const json::Json& results = json::requiredArray(document, "results", QString());
        for (std::size_t i = 0; i < results.size(); ++i) {
            const QString path = json::indexPath(QStringLiteral("results"), i);
            json::expectObject(results[i], path);
            if (const auto feed = json::optionalString(results[i], "feedUrl", path))
                feeds.push_back(*feed);
        }
    } catch (const DecodingError&) {
        throw ResolutionError(ResolutionError::Code::invalidResponse);
    }
    for (const QString& feed : feeds) {
        const QUrl url(feed, QUrl::StrictMode);
        if (isWebURL(url))
            return url;
    }
    throw ResolutionError(ResolutionError::Code::applePodcastFeedUnavailable);
}

// The parameters come by value because the coroutine can be suspended while the request runs, and
// references could outlast what they refer to.
QCoro::Task<PodcastSubscriptionSourceResolver::Page> PodcastSubscriptionSourceResolver::fetchPageData(
    QUrl url, qint64 maximumBytes, CancellationToken token) {
    HttpStreamRequest request;
    request.url = url;
    request.method = "GET";
    request.idleTimeoutSeconds = 30;
    request.timeoutSeconds = 120;
    request.maxResponseBytes = maximumBytes;
    request.redirectPolicy = RedirectPolicy::publicContent;
    HttpReply reply;
    try {
        QCoro::Task<HttpReply> sending = session_.send(request, token);
        reply = co_await sending;
    } catch (const TransportError& error) {
        // An oversized body is returned as a mark and not thrown, since resolve() answers it in
        // two ways: invalidResponse for the lookup, rssComFeedNotFound for a page. Other transport
        // errors become requestFailed.
        if (error.code() == TransportError::Code::dataLengthExceedsMaximum)
            co_return Page{{}, {}, true};
        throw ResolutionError(ResolutionError::Code::requestFailed);
    }
    if (reply.statusCode < 200 || reply.statusCode > 299)
        throw ResolutionError(ResolutionError::Code::invalidResponse);
    co_return Page{std::move(reply.body), reply.finalURL};
}

QCoro::Task<QUrl> PodcastSubscriptionSourceResolver::resolve(QString input, CancellationToken token) {
    const QString trimmed = input.trimmed();
    if (trimmed.isEmpty())
        throw ResolutionError(ResolutionError::Code::invalidURL);
    const QUrl url(trimmed, QUrl::StrictMode);
    // Text without a scheme, such as "rss.com/show", parses as a relative address and is turned
    // down here. An "ftp:" address passes on to the next check and gets unsupportedScheme.
    if (!url.isValid() || url.scheme().isEmpty())
        throw ResolutionError(ResolutionError::Code::invalidURL);
    if (!hasWebScheme(url))
        throw ResolutionError(ResolutionError::Code::unsupportedScheme);
    const QString host = url.host().toLower();
    if (host.isEmpty())
        throw ResolutionError(ResolutionError::Code::invalidURL);

    if (host == hosts_.applePodcasts.toLower()) {
        const std::optional<QString> id = applePodcastID(url);
        if (!id)
            throw ResolutionError(ResolutionError::Code::applePodcastIDNotFound);
        // Built from parts, so a port of -1 stays out of the address. The ID 123 gives
        // "/lookup?id=123&entity=podcast".
        QUrl lookup;
        lookup.setScheme(hosts_.lookupScheme);
        lookup.setHost(hosts_.lookup);
        lookup.setPort(hosts_.lookupPort);
        lookup.setPath(QStringLiteral("/lookup"));
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("id"), *id);
        query.addQueryItem(QStringLiteral("entity"), QStringLiteral("podcast"));
        lookup.setQuery(query);
        if (!lookup.isValid())
            throw ResolutionError(ResolutionError::Code::invalidURL);
        QCoro::Task<Page> fetching = fetchPageData(lookup, kMaximumLookupBytes, token);
        const Page page = co_await fetching;
        if (page.tooLarge)
            throw ResolutionError(ResolutionError::Code::invalidResponse);
        co_return feedURLFromLookup(page.body);
    }
    // Another host's address is returned without a request, so whether a feed stands there is for
    // the caller to find out.
    if (!belongsToCommunitySite(host))
        co_return url;
    if (isDirectCommunityFeedURL(url))
        co_return url;
    QCoro::Task<Page> fetching = fetchPageData(url, kMaximumPageBytes, token);
    const Page page = co_await fetching;
    // Redirects may have led off the site, so the host that answered is tested again before its
    // links are read.
    if (page.tooLarge || !page.finalURL.isValid() || !belongsToCommunitySite(page.finalURL.host().toLower()))
        throw ResolutionError(ResolutionError::Code::rssComFeedNotFound);
    // Stateless makes a sequence cut off at the end of the body an error. Decoding happens when
    // the result is turned into a QString, so the type must be spelled out below: with auto,
    // hasError() would be asked before anything was decoded.
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const QString text = decoder(page.body);
    if (decoder.hasError())
        throw ResolutionError(ResolutionError::Code::rssComFeedNotFound);
    const std::optional<QUrl> feed = findAlternateFeedURL(text, page.finalURL);
    // The feed itself may lie on another host; a web address is enough.
    if (!feed || !isWebURL(*feed))
        throw ResolutionError(ResolutionError::Code::rssComFeedNotFound);
    co_return *feed;
}

}  // namespace corvanel
