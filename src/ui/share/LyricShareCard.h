#pragma once

#include "ui/lyrics/LyricShareLine.h"
#include "ui/share/LyricShareTemplate.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QString>
#include <optional>

namespace corvanel {

// Everything one share card is drawn from. The canvas is always 1080 x 1350
// points; points are pixels of the exported image.
struct LyricShareCard {
    static constexpr double kWidth = 1080;
    static constexpr double kHeight = 1350;

    LyricShareTemplate templ = LyricShareTemplate::posterClassic;
    QString title;
    QString artist;
    std::optional<QString> album;
    QList<LyricShareLine> lines;
    QImage cover;  // null: none
    QColor resolvedAccent;
    QString footerText;      // the interface language's store footer
    QString languageCode;    // the interface language, for the CJK fallback

    LyricPosterStyle style() const { return LyricShareTemplates::style(templ); }
    // "artist · album", or the artist alone without an album.
    QString artistAlbumLine() const;
    // A card of `templ` with the accent resolved from the cover.
    static LyricShareCard make(LyricShareTemplate templ, const QString& title, const QString& artist,
                               const std::optional<QString>& album, const QList<LyricShareLine>& lines,
                               const QImage& cover, const QString& footerText, const QString& languageCode);
};

}  // namespace corvanel
