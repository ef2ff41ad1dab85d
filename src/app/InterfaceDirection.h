#pragma once

#include "model/SupportedLanguage.h"

#include <Qt>

namespace corvanel {

class LocalizationManager;

// The interface reads in its language's direction: Arabic lays out right to
// left (Qt mirrors layouts, alignments and standard controls), every other
// language left to right.
namespace InterfaceDirection {

Qt::LayoutDirection of(SupportedLanguage language);
// Sets the application's layout direction from the language in effect now
// and again on every change of it, for as long as the application lives.
void follow(LocalizationManager& localization);

}  // namespace InterfaceDirection

}  // namespace corvanel
