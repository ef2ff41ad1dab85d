#pragma once

#include "model/RawValueEnum.h"

#include <QString>
#include <optional>

namespace corvanel {

class UserDefaults;

// The categories of the preferences window, in sidebar order. Their raw
// values are what other windows store under "preferences.selectedCategory"
// to open the window on one of them.
enum class PreferenceCategory { general, appearance, audio, lyrics, window, stage, learning, about };

template <>
struct RawValues<PreferenceCategory> {
    static constexpr std::array<const char*, 8> names{"general", "appearance", "audio", "lyrics",
                                                      "window",  "stage",      "learning", "about"};
};

// Titles, symbols and the stored selection of the categories.
class PreferenceCategories {
public:
    static inline const QString kSelectedCategoryKey = QStringLiteral("preferences.selectedCategory");

    // The localisation key of the sidebar title (the appearance category is
    // titled "Themes").
    static QString titleKey(PreferenceCategory category);
    // The title in the interface language now.
    static QString title(PreferenceCategory category);
    static QString symbolName(PreferenceCategory category);

    // The category of a stored text: exact raw values only, General for
    // anything else (absent, other capitalisation, junk).
    static PreferenceCategory fromStored(const std::optional<QString>& text);
    static PreferenceCategory stored(const UserDefaults& defaults);
    static void store(UserDefaults& defaults, PreferenceCategory category);
};

}  // namespace corvanel
