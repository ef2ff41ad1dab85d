#pragma once

#include "model/RawValueEnum.h"

#include <QString>
#include <QStringList>

namespace corvanel {

// The interface languages, in picker order; raw values are the language codes.
enum class SupportedLanguage {
    simplifiedChinese,
    traditionalChinese,
    japanese,
    english,
    korean,
    german,
    french,
    spanish,
    portuguese,
    arabic,
};

template <>
struct RawValues<SupportedLanguage> {
    static constexpr std::array<const char*, 10> names{"zh-Hans", "zh-Hant", "ja", "en", "ko",
                                                       "de",      "fr",      "es", "pt", "ar"};
};

// The language's own name, as the language picker shows it.
QString displayName(SupportedLanguage language);

// The interface language for the user's preferred languages, most preferred
// first. Identifiers may be BCP-47 ("zh-Hant-TW") or POSIX locale names
// ("zh_TW.UTF-8"). The first identifier whose language is one of ours wins;
// Chinese written in Taiwan, Hong Kong or Macau, or in the traditional
// script, is Traditional Chinese. English when nothing matches.
SupportedLanguage fromPreferredLanguages(const QStringList& identifiers);

}  // namespace corvanel
