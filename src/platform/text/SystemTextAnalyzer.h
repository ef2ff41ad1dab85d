#pragma once

#include "platform/text/TextAnalyzer.h"

namespace corvanel {

// Words by ICU (Japanese by MeCab), the language by kana, Hangul or CLD2;
// lemmas by MeCab's base form (ja), WordNet then Hunspell (en), Hunspell
// (any language with a dictionary); readings for "ja" only.
class SystemTextAnalyzer final : public TextAnalyzer {
public:
    QString resolveLanguage(const QString& text, const std::optional<QString>& languageCode) const override;
    QList<AnalyzedWord> analyze(const QString& text, const std::optional<QString>& languageCode) const override;

    // Texts are analysed in slices of at most this many UTF-16 units.
    static constexpr qsizetype kSliceLength = 64 * 1024;
};

}  // namespace corvanel
