/*
 * Helpers for online lyrics providers: building request URLs, turning LRC text into Lyrics, and
 * sorting out errors. providerLRCLyrics does most of the work: it splits the text with lrcPieces,
 * lets the provider's own parser read the timed lines and wraps the result with onlineLyrics.
 * meansServiceUnreachable serves the search loops, which use it to decide whether a provider's
 * other variants are worth asking.
 */
#include "lyrics/LyricsProviderSupport.h"

#include "lyrics/LyricsIdentifier.h"
#include "platform/dispatch/Clock.h"
#include "platform/net/HttpSession.h"
#include "platform/net/TransportError.h"
#include "platform/net/WebURL.h"
#include "platform/text/IcuRegex.h"
#include "transcription/UnicodeText.h"

#include <QTextBoundaryFinder>
#include <algorithm>
#include <cmath>

namespace corvanel::lyricsprovider {

std::optional<QUrl> requestURL(const QString& base, const QString& suffix, const QueryItems& items) {
    QUrl url(base + suffix, QUrl::StrictMode);
    if (!isWebURL(url))
        return std::nullopt;
    QByteArray query;
    for (const auto& [name, value] : items) {
        if (!query.isEmpty())
            query += '&';
        // Each part is encoded before joining, so a "&" or "=" inside a title cannot split the
        // query: title "A&B" and artist "C D" give "title=A%26B&artist=C%20D". The result is pure
        // ASCII, which makes the Latin-1 conversion below lossless.
        query += QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
    }
    // Replaces any query that the base address already had.
    url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

QString hostOf(const QString& url) { return QUrl(url).host(); }

QStringList lrcPieces(const QString& text) {
    QStringList pieces = text::splitAtNewlines(text, false);
    for (QString& piece : pieces)
        piece = text::trimmedHorizontal(piece);
    return pieces;
}

std::optional<int> asciiNumber(QStringView digits) {
    // Nine digits reach at most 999999999, which fits a 32-bit int, so the sum below cannot
    // overflow.
    if (digits.isEmpty() || digits.size() > 9)
        return std::nullopt;
    int value = 0;
    for (const QChar c : digits) {
        // Signs, spaces and digits of other scripts are refused; leading zeros are fine, so "042"
        // gives 42.
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c.unicode() - u'0');
    }
    return value;
}

qsizetype graphemeCount(const QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    // The finder starts at 0 and returns -1 past the end, so each boundary closes one grapheme:
    // "e" plus a combining accent counts as 1, an empty text as 0.
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

bool hasValidTimestamps(const QList<LyricLine>& lines) {
    if (lines.isEmpty())
        return false;
    // Zero is allowed, kMaxTimestamp itself is not, and one line out of range rejects the whole
    // list.
    return std::all_of(lines.begin(), lines.end(),
                       [](const LyricLine& l) { return l.timestamp >= 0 && l.timestamp < kMaxTimestamp; });
}

Lyrics onlineLyrics(QList<LyricLine> lines, const QString& source) {
    Lyrics lyrics;
    lyrics.downloadedAt = Clock::shared().now();
    // Derived from the stored download time, not a second clock reading, so the two agree.
    lyrics.id = temporaryLyricsIdentifier(lyrics.downloadedAt);
    lyrics.lines = std::move(lines);
    lyrics.source = source;
    lyrics.origin = Lyrics::Origin::online;
    return lyrics;
}

Lyrics providerLRCLyrics(const QString& text, const QString& source,
                         const std::function<std::optional<LyricLine>(const QString&)>& parseLine,
                         QString (*trim)(const QString&)) {
    // The greedy ".+" runs to the last "]" of the piece: "[au:A [B]]" gives "A [B]".
    static const IcuRegex lyricistTag(QStringLiteral("\\[au:(.+)\\]"));
    static const IcuRegex composerTag(QStringLiteral("\\[by:(.+)\\]"));
    const auto tagValue = [trim](const IcuRegex& regex, const QString& piece) -> std::optional<QString> {
        const auto m = regex.findFirst(piece);
        if (!m)
            return std::nullopt;
        return trim(m->group(piece, 1).toString());
    };
    QList<LyricLine> lines;
    std::optional<QString> lyricist;
    std::optional<QString> composer;
    for (const QString& piece : lrcPieces(text)) {
        if (piece.startsWith(QLatin1String("[ti:")) || piece.startsWith(QLatin1String("[ar:")))
            continue;
        if (piece.startsWith(QLatin1String("[au:"))) {
            // A repeated tag overwrites the earlier one, and one that does not match, such as
            // "[au:]", clears it.
            lyricist = tagValue(lyricistTag, piece);
        } else if (piece.startsWith(QLatin1String("[by:"))) {
            composer = tagValue(composerTag, piece);
        } else if (std::optional<LyricLine> line = parseLine(piece)) {
            lines << std::move(*line);
        }
    }
    // Stable, so lines with the same timestamp keep their order from the text.
    std::stable_sort(lines.begin(), lines.end(),
                     [](const LyricLine& a, const LyricLine& b) { return a.timestamp < b.timestamp; });
    Lyrics lyrics = onlineLyrics(std::move(lines), source);
    lyrics.lyricist = lyricist;
    lyrics.composer = composer;
    return lyrics;
}

std::optional<QString> roundedSecondsText(double seconds) {
    if (!std::isfinite(seconds))
        return std::nullopt;
    // Halves round away from zero, so 215.5 gives "216"; the 'f' format keeps large values out of
    // exponent notation.
    return QString::number(std::round(seconds), 'f', 0);
}

bool meansServiceUnreachable(const std::exception& error) {
    // The cast gives null for every other exception type, which then counts as reachable.
    const auto* transport = dynamic_cast<const TransportError*>(&error);
    if (!transport)
        return false;
    switch (transport->code()) {
        case TransportError::Code::cannotFindHost:
        case TransportError::Code::cannotConnectToHost:
        case TransportError::Code::notConnectedToInternet:
            return true;
        // Other transport failures leave the host in play, so the next variant is still asked.
        default:
            return false;
    }
}

}  // namespace corvanel::lyricsprovider
