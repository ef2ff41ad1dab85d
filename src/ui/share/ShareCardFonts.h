#pragma once

#include "ui/share/LyricPosterStyle.h"

#include <QFont>
#include <QString>

namespace corvanel {

// The card's type: the stage's rounded face, Noto Sans or Noto Serif, each
// followed by the Arabic and Hebrew faces and one CJK face chosen from the
// text (kana: Japanese, Hangul: Korean, else the interface language's).
namespace ShareCardFonts {
QFont font(LyricPosterStyle::Design design, QFont::Weight weight, double pixelSize, const QString& text,
           const QString& languageCode);
// "JP", "KR", "SC" or "TC": the CJK face for `text`.
QString cjkRegion(const QString& text, const QString& languageCode);
}  // namespace ShareCardFonts

}  // namespace corvanel
