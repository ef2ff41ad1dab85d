/*
 * Gives access to a language's translations either as the raw list of pairs or as a hash table
 * built from it. The table is made the first time its language is asked for and then lives until
 * the program exits. Both lookups choose by the same language cases and fall back to English for a
 * value outside them, so a new language must be added to both.
 */
#include "model/translations/TranslationTables.h"

namespace corvanel::translations {

namespace {

QHash<QString, QString> build(std::span<const TranslationPair> list) {
    QHash<QString, QString> table;
    // Sized up front so that the table does not rehash while it fills.
    table.reserve(static_cast<qsizetype>(list.size()));
    for (const TranslationPair& pair : list)
        table.insert(QString::fromLatin1(pair.key), QString::fromUtf8(pair.text));
    return table;
}

// The list function is a template argument, so each language gets its own instantiation and with
// it its own static table.
template <std::span<const TranslationPair> (*List)()>
const QHash<QString, QString>& built() {
    // Initialization of a local static runs once, and other threads arriving meanwhile wait for
    // it.
    static const QHash<QString, QString> table = build(List());
    return table;
}

}  // namespace

std::span<const TranslationPair> pairs(SupportedLanguage language) {
    switch (language) {
        case SupportedLanguage::simplifiedChinese:
            return simplifiedChinese();
        case SupportedLanguage::traditionalChinese:
            return traditionalChinese();
        case SupportedLanguage::japanese:
            return japanese();
        case SupportedLanguage::english:
            return english();
        case SupportedLanguage::korean:
            return korean();
        case SupportedLanguage::german:
            return german();
        case SupportedLanguage::french:
            return french();
        case SupportedLanguage::spanish:
            return spanish();
        case SupportedLanguage::portuguese:
            return portuguese();
        case SupportedLanguage::arabic:
            return arabic();
    }
    return english();
}

// The switch turns a run-time language into the compile-time argument that built() needs. The
// returned reference stays valid, as the table is static.
const QHash<QString, QString>& table(SupportedLanguage language) {
    switch (language) {
        case SupportedLanguage::simplifiedChinese:
            return built<simplifiedChinese>();
        case SupportedLanguage::traditionalChinese:
            return built<traditionalChinese>();
        case SupportedLanguage::japanese:
            return built<japanese>();
        case SupportedLanguage::english:
            return built<english>();
        case SupportedLanguage::korean:
            return built<korean>();
        case SupportedLanguage::german:
            return built<german>();
        case SupportedLanguage::french:
            return built<french>();
        case SupportedLanguage::spanish:
            return built<spanish>();
        case SupportedLanguage::portuguese:
            return built<portuguese>();
        case SupportedLanguage::arabic:
            return built<arabic>();
    }
    return built<english>();
}

}  // namespace corvanel::translations
