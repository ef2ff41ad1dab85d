#pragma once
// Pieces the online lyrics providers share: request URLs with encoded
// queries, the reply size limit, LRC line splitting and the lyrics value.

#include "lyrics/Lyrics.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <exception>
#include <functional>
#include <optional>

namespace corvanel::lyricsprovider {

using QueryItems = QList<QPair<QString, QString>>;

// Lyrics replies are small; anything near this is not one.
constexpr qint64 kMaxReplyBytes = qint64(4) << 20;
constexpr double kMaxTimestamp = 86400;

// `base` followed by `suffix`, with the query replaced by `items` in order,
// names and values percent-encoded (everything but letters, digits and
// "-._~", so "+" and "&" travel as data). Nothing unless the result is an
// http or https URL with a host.
std::optional<QUrl> requestURL(const QString& base, const QString& suffix, const QueryItems& items);

// The host name for headers that carry it.
QString hostOf(const QString& url);

// Pieces of `text` between line breaks, trimmed of spaces and tabs.
QStringList lrcPieces(const QString& text);

// A run of ASCII digits as a number; nothing for other digits or overlong runs.
std::optional<int> asciiNumber(QStringView digits);

// User-perceived characters.
qsizetype graphemeCount(const QString& text);

// At least one line, every timestamp in [0, 86400).
bool hasValidTimestamps(const QList<LyricLine>& lines);

// An online result: a temporary id from the download time (now, from the
// shared clock), origin online, no language.
Lyrics onlineLyrics(QList<LyricLine> lines, const QString& source);

// An LRC text as the online providers read it: "[ti:" and "[ar:" pieces are
// skipped, "[au:" and "[by:" name the lyricist and composer (their value
// through `trim`), every other piece goes through `parseLine`; the lines come
// in time order, equal times as they stood.
Lyrics providerLRCLyrics(const QString& text, const QString& source,
                         const std::function<std::optional<LyricLine>(const QString&)>& parseLine,
                         QString (*trim)(const QString&));

// A failure that says the service's host cannot be reached at all (its name
// is unknown, the connection is refused, the machine has no network): asking
// it again for another title fails the same way.
bool meansServiceUnreachable(const std::exception& error);

// The time for a query value, rounded half away from zero, without any
// integer conversion; nothing when not finite.
std::optional<QString> roundedSecondsText(double seconds);

}  // namespace corvanel::lyricsprovider
