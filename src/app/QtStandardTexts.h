#pragma once

#include "model/SupportedLanguage.h"

#include <QString>

namespace corvanel {

class LocalizationManager;

// Qt's own texts (standard dialog buttons, text field menus, file dialogs)
// come from Qt's translation files, not from our tables: without them a
// dialog in Arabic still says "Cancel".
namespace QtStandardTexts {

// The base name of Qt's translation file for the language ("qtbase_ar").
QString fileBaseName(SupportedLanguage language);
// Loads Qt's texts for the language in effect now and again on every change
// of it, for as long as the application lives. A missing file leaves Qt's
// English texts.
void follow(LocalizationManager& localization);

}  // namespace QtStandardTexts

}  // namespace corvanel
