/*
 * Assembles the plain value a share card is drawn from, and joins artist and album for display.
 */
#include "ui/share/LyricShareCard.h"

namespace corvanel {

QString LyricShareCard::artistAlbumLine() const {
    // An empty album counts as none, so the separator isn't left dangling.
    if (album && !album->isEmpty())
        return artist + QStringLiteral(" \u00B7 ") + *album;
    return artist;
}

LyricShareCard LyricShareCard::make(LyricShareTemplate templ, const QString& title, const QString& artist,
                                    const std::optional<QString>& album, const QList<LyricShareLine>& lines,
                                    const QImage& cover, const QString& footerText, const QString& languageCode) {
    LyricShareCard card;
    card.templ = templ;
    card.title = title;
    card.artist = artist;
    card.album = album;
    card.lines = lines;
    card.cover = cover;
    // Resolved once here and stored, so drawing needn't sample the cover again.
    card.resolvedAccent = LyricShareTemplates::resolvedAccent(templ, cover);
    card.footerText = footerText;
    card.languageCode = languageCode;
    return card;
}

}  // namespace corvanel
