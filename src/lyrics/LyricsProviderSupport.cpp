#include "lyrics/LyricsProviderSupport.h"

#include "lyrics/LyricsIdentifier.h"
#include "platform/dispatch/Clock.h"
#include "platform/net/HttpSession.h"
#include "transcription/UnicodeText.h"

#include <QTextBoundaryFinder>
#include <cmath>

namespace corvanel::lyricsprovider {

std::optional<QUrl> requestURL(const QString& base, const QString& suffix, const QueryItems& items) {
    QUrl url(base + suffix, QUrl::StrictMode);
    if (!url.isValid() || !HttpSession::isHttpURL(url))
        return std::nullopt;
    QByteArray query;
    for (const auto& [name, value] : items) {
        if (!query.isEmpty())
            query += '&';
        query += QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
    }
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
    if (digits.isEmpty() || digits.size() > 9)
        return std::nullopt;
    int value = 0;
    for (const QChar c : digits) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c.unicode() - u'0');
    }
    return value;
}

qsizetype graphemeCount(const QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

bool hasValidTimestamps(const QList<LyricLine>& lines) {
    if (lines.isEmpty())
        return false;
    return std::all_of(lines.begin(), lines.end(),
                       [](const LyricLine& l) { return l.timestamp >= 0 && l.timestamp < kMaxTimestamp; });
}

Lyrics onlineLyrics(QList<LyricLine> lines, const QString& source) {
    Lyrics lyrics;
    lyrics.downloadedAt = Clock::shared().now();
    lyrics.id = temporaryLyricsIdentifier(lyrics.downloadedAt);
    lyrics.lines = std::move(lines);
    lyrics.source = source;
    lyrics.origin = Lyrics::Origin::online;
    return lyrics;
}

std::optional<QString> roundedSecondsText(double seconds) {
    if (!std::isfinite(seconds))
        return std::nullopt;
    return QString::number(std::round(seconds), 'f', 0);
}

}  // namespace corvanel::lyricsprovider
