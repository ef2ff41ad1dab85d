#pragma once

#include <QString>

namespace corvanel {

// Latin letters for a kana text (ICU "Katakana-Latin" after hiragana is made
// katakana), with the transliterator's "~" marks of small kana resolved:
// ヴァ -> "va", a closing ッ left out. Empty when nothing was kana.
QString kanaToLatin(const QString& kana);
bool isKanaText(const QString& text);

}  // namespace corvanel
