#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace corvanel {

// The first `count` user-perceived characters (grapheme clusters) of `text`.
QString leftGraphemes(const QString& text, int count);

// One line of lyrics text from a provider or the cache, trimmed and cleaned
// of markup. Nothing for a translation line (starting "[tr]", any case); the
// empty text is still a result.
std::optional<QString> sanitizedLineText(const QString& text);

// Outside text for a one-line label, shown as plain text: line breaks and
// other control characters become spaces (bidirectional marks stay), at most
// `maxLength` UTF-16 units.
QString singleLineDisplayText(const QString& text, qsizetype maxLength = 4096);

// Any text (an artist, a title) as one file-name component: the characters a
// file name cannot hold and lone surrogates (which have no UTF-8 form) become
// "_", blanks and full stops are trimmed from
// both ends, at most 200 user-perceived characters; "Unknown" when empty.
QString sanitizedFileName(const QString& text);

// `parts` joined by `separator`, followed by `extension` (with its dot), cut
// to at most `maxBytes` UTF-8 bytes: the longest part loses its last
// user-perceived characters first. Unchanged when it fits.
QString boundedFileName(QStringList parts, const QString& separator, const QString& extension, int maxBytes = 255);

// The lyrics file name of a track: sanitizedFileName(artist) + " - " +
// sanitizedFileName(title) + ".lrc", bounded to 255 bytes. Writers and
// lookups both use this, so they always agree.
QString lyricsFileName(const QString& artist, const QString& title);

}  // namespace corvanel
