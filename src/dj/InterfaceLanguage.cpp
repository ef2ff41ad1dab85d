/*
 * Gives the stored text of the localization manager's effective language.
 */
#include "dj/InterfaceLanguage.h"

#include "model/LocalizationManager.h"

namespace corvanel {

QString interfaceLanguageCode() { return rawValue(LocalizationManager::shared().effectiveLanguage()); }

}  // namespace corvanel
