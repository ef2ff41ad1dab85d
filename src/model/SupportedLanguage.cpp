/*
 * Maps the user's preferred languages to one of the interface languages through an ordered table
 * of tag prefixes, and gives each interface language its own name as fixed, untranslated text.
 */
#include "model/SupportedLanguage.h"

#include "platform/text/PreferredLanguages.h"

namespace corvanel {

using namespace Qt::StringLiterals;

namespace {

struct PrefixRule {
    QLatin1StringView prefix;
    SupportedLanguage language;
};

// Tested in this order; the traditional forms of Chinese come before "zh".
constexpr PrefixRule kRules[] = {
    {"zh-Hant"_L1, SupportedLanguage::traditionalChinese},
    {"zh-TW"_L1, SupportedLanguage::traditionalChinese},
    {"zh-HK"_L1, SupportedLanguage::traditionalChinese},
    {"zh-MO"_L1, SupportedLanguage::traditionalChinese},
    {"zh"_L1, SupportedLanguage::simplifiedChinese},
    {"ja"_L1, SupportedLanguage::japanese},
    {"ko"_L1, SupportedLanguage::korean},
    {"de"_L1, SupportedLanguage::german},
    {"fr"_L1, SupportedLanguage::french},
    {"es"_L1, SupportedLanguage::spanish},
    {"pt"_L1, SupportedLanguage::portuguese},
    {"ar"_L1, SupportedLanguage::arabic},
    {"en"_L1, SupportedLanguage::english},
};

// A prefix counts only up to a subtag boundary, so that "kok" (Konkani) is
// not Korean nor "frr" (North Frisian) French.
bool startsWithSubtags(const QString& identifier, QLatin1StringView prefix) {
    // The size test comes first, so the character after the prefix is read only when there is one.
    // "zh-Hans-CN" fails "zh-Hant" but passes "zh", as a hyphen follows. The comparison is
    // case-sensitive.
    return identifier.startsWith(prefix) && (identifier.size() == prefix.size() || identifier[prefix.size()] == u'-');
}

}  // namespace

QString displayName(SupportedLanguage language) {
    switch (language) {
        case SupportedLanguage::simplifiedChinese:
            return u"简体中文"_s;
        case SupportedLanguage::traditionalChinese:
            return u"繁體中文"_s;
        case SupportedLanguage::japanese:
            return u"日本語"_s;
        case SupportedLanguage::english:
            return u"English"_s;
        case SupportedLanguage::korean:
            return u"한국어"_s;
        case SupportedLanguage::german:
            return u"Deutsch"_s;
        case SupportedLanguage::french:
            return u"Français"_s;
        case SupportedLanguage::spanish:
            return u"Español"_s;
        case SupportedLanguage::portuguese:
            return u"Português"_s;
        case SupportedLanguage::arabic:
            return u"العربية"_s;
    }
    // Only for values outside the enumerators.
    return {};
}

// The user's order outranks the order of the rules: for "it", "fr-CA", "de" the first matches no
// rule and the second gives French, although German stands earlier in the table. An empty list
// gives English.
SupportedLanguage fromPreferredLanguages(const QStringList& identifiers) {
    for (const QString& raw : identifiers) {
        // The prefixes are written with hyphens, so a name like "zh_TW.UTF-8" has to become a
        // language tag before it is compared.
        const QString identifier = languageTagFromLocaleName(raw);
        for (const PrefixRule& rule : kRules) {
            if (startsWithSubtags(identifier, rule.prefix))
                return rule.language;
        }
    }
    return SupportedLanguage::english;
}

}  // namespace corvanel
