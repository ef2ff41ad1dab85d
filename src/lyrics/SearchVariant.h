#pragma once
// The title and artist forms under which a track is looked up online: the
// names as they stand, without track numbers, edition tags, file extensions
// and featured artists, then in three letter cases. Pure text processing.

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace corvanel {

struct SearchVariant {
    QString title;   // never empty, trimmed
    QString artist;  // never empty, trimmed
};

// At most 15 variants, in the order they are worth trying; empty when the
// artist or every title candidate is blank.
QList<SearchVariant> makeSearchVariants(const QString& title, const QString& artist,
                                        const std::optional<QString>& fileName = std::nullopt);

// Cleaned, duplicate-free title texts (at most six).
QStringList titleSearchCandidates(const QString& title, const std::optional<QString>& fileName);
// Cleaned, duplicate-free artist texts: the artist, then without featured artists.
QStringList artistSearchCandidates(const QString& artist);

// Appends the trimmed pair unless either is empty or the list holds it already.
void appendSearchVariant(const QString& title, const QString& artist, QList<SearchVariant>& variants);

// Full-width ASCII forms (U+FF01...U+FF5E) and the ideographic space folded.
QString halfWidthNormalized(const QString& text);
// Width-folded, "_" as spaces, white space runs collapsed, trimmed; nothing when empty.
std::optional<QString> cleanSearchText(const QString& text);

}  // namespace corvanel
