/*
 * Derives the layout direction from the interface language and applies it to the whole
 * application.
 */
#include "app/InterfaceDirection.h"

#include "model/LocalizationManager.h"

#include <QGuiApplication>

namespace corvanel::InterfaceDirection {

Qt::LayoutDirection of(SupportedLanguage language) {
    return language == SupportedLanguage::arabic ? Qt::RightToLeft : Qt::LeftToRight;
}

// Needs an existing application object: qApp is the connection's context, so the connection ends
// with it.
void follow(LocalizationManager& localization) {
    QGuiApplication::setLayoutDirection(of(localization.effectiveLanguage()));
    QObject::connect(&localization, &LocalizationManager::currentLanguageChanged, qApp,
                     [](SupportedLanguage language) { QGuiApplication::setLayoutDirection(of(language)); });
}

}  // namespace corvanel::InterfaceDirection
