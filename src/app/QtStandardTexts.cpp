/*
 * Chooses Qt's translation file for an interface language and keeps one translator in step with
 * that language. follow() makes the translator, loads it at once and loads it again when the
 * language really changes; load() takes the old texts out before it looks for new ones.
 */
#include "app/QtStandardTexts.h"

#include "model/LocalizationManager.h"
#include "platform/notify/Console.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace corvanel::QtStandardTexts {

QString fileBaseName(SupportedLanguage language) {
    switch (language) {
        case SupportedLanguage::simplifiedChinese:
            return QStringLiteral("qtbase_zh_CN");
        case SupportedLanguage::traditionalChinese:
            return QStringLiteral("qtbase_zh_TW");
        case SupportedLanguage::portuguese:
            return QStringLiteral("qtbase_pt_BR");
        default:
            // Works only while the raw value is spelled like Qt's file suffix: "ar" gives
            // "qtbase_ar". Languages spelled differently need a case of their own above.
            return QStringLiteral("qtbase_") + rawValue(language);
    }
}

namespace {

void load(QTranslator& translator, SupportedLanguage language) {
    // Comes before both early returns, so English or a missing file leaves the built-in texts and
    // not those of the previous language.
    QCoreApplication::removeTranslator(&translator);
    if (language == SupportedLanguage::english)
        return;
    const QString directory = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!translator.load(fileBaseName(language), directory)) {
        Console::print(
            QStringLiteral("⚠️ Qt's own texts for %1 not found in %2").arg(fileBaseName(language), directory));
        return;
    }
    QCoreApplication::installTranslator(&translator);
}

}  // namespace

void follow(LocalizationManager& localization) {
    auto* translator = new QTranslator(qApp);
    load(*translator, localization.effectiveLanguage());
    // The signal comes again for an unchanged language: reading the file again
    // would only send every widget another language change.
    QObject::connect(&localization, &LocalizationManager::currentLanguageChanged, translator,
                     [translator, loaded = localization.effectiveLanguage()](SupportedLanguage language) mutable {
                         if (language == loaded)
                             return;
                         // Recorded even when the file turns out to be missing, so a repeated
                         // signal does not try the same language again.
                         loaded = language;
                         load(*translator, language);
                     });
}

}  // namespace corvanel::QtStandardTexts
