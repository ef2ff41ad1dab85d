#pragma once

#include <QString>

namespace corvanel {

// The language of a text: "ja" when it holds kana, "ko" with Hangul, else
// CLD2's answer when it is sure of one, else "en".
QString identifyLanguage(const QString& text);

}  // namespace corvanel
