/*
 * Builds the font for a card text as an ordered list of families, so that a glyph missing from one
 * face can come from a later one. The text and the interface language together choose the single
 * CJK face in that list, since Japanese, Korean and Chinese faces draw shared characters
 * differently.
 */
#include "ui/share/ShareCardFonts.h"

#include <algorithm>
#include <cmath>

namespace corvanel::ShareCardFonts {

QString cjkRegion(const QString& text, const QString& languageCode) {
    // The first kana or Hangul character decides, so "夜に" gives JP even in a Chinese interface.
    // Han characters alone decide nothing and leave the choice to the language code.
    for (const QChar c : text) {
        const ushort u = c.unicode();
        if ((u >= 0x3040 && u <= 0x30FF) || (u >= 0x31F0 && u <= 0x31FF))
            return QStringLiteral("JP");
        if ((u >= 0xAC00 && u <= 0xD7AF) || (u >= 0x1100 && u <= 0x11FF) || (u >= 0x3130 && u <= 0x318F))
            return QStringLiteral("KR");
    }
    const QString code = languageCode.toLower();
    if (code.startsWith(QLatin1String("ja")))
        return QStringLiteral("JP");
    if (code.startsWith(QLatin1String("ko")))
        return QStringLiteral("KR");
    // "zh-Hant-HK" matches by its script part, "zh-TW" by the whole code. Everything else, English
    // included, ends at SC.
    if (code.contains(QLatin1String("hant")) || code == QLatin1String("zh-tw") || code == QLatin1String("zh-hk"))
        return QStringLiteral("TC");
    return QStringLiteral("SC");
}

QFont font(LyricPosterStyle::Design design, QFont::Weight weight, double pixelSize, const QString& text,
           const QString& languageCode) {
    const QString region = cjkRegion(text, languageCode);
    QStringList families;
    const bool serif = design == LyricPosterStyle::Design::serif;
    switch (design) {
    case LyricPosterStyle::Design::rounded:
        families << QStringLiteral("Quicksand") << QStringLiteral("Noto Sans");
        break;
    case LyricPosterStyle::Design::serif:
        families << QStringLiteral("Noto Serif");
        break;
    case LyricPosterStyle::Design::monospaced:
        families << QStringLiteral("Noto Sans Mono") << QStringLiteral("Noto Sans");
        break;
    case LyricPosterStyle::Design::standard:
        families << QStringLiteral("Noto Sans");
        break;
    }
    // Comes after the Latin faces so that they keep Latin letters.
    families << (serif ? QStringLiteral("Noto Serif CJK ") : QStringLiteral("Noto Sans CJK ")) + region;
    families << QStringLiteral("Noto Sans Arabic") << (serif ? QStringLiteral("Noto Serif Hebrew")
                                                             : QStringLiteral("Noto Sans Hebrew"));
    families << QStringLiteral("Noto Sans Hebrew") << QStringLiteral("Noto Color Emoji");
    QFont f;
    f.setFamilies(families);
    // Qt needs a pixel size above zero: 0.4 becomes 1, and a size that is not finite becomes 12.
    f.setPixelSize(std::max(1, int(std::lround(std::isfinite(pixelSize) ? pixelSize : 12.0))));
    f.setWeight(weight);
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

}  // namespace corvanel::ShareCardFonts
