#pragma once

#include "model/SupportedLanguage.h"

#include <functional>

namespace corvanel {

// The source of the narration's wording: the language to narrate in.
struct DJNarrationCopy {
    std::function<SupportedLanguage()> languageProvider;
};

}  // namespace corvanel
