/*
 * Maps each category to its title key, title and symbol, and reads and writes the selected one in
 * the user defaults. The raw value links these: it ends most title keys and is also the stored
 * text, so renaming one affects both the translations and selections already saved.
 */
#include "ui/preferences/PreferenceCategory.h"

#include "model/LocalizationManager.h"
#include "platform/defaults/UserDefaults.h"

namespace corvanel {

// Appends the raw value to a common prefix, so lyrics gives "preferences.category.lyrics";
// appearance alone has a key of its own.
QString PreferenceCategories::titleKey(PreferenceCategory category) {
    if (category == PreferenceCategory::appearance)
        return QStringLiteral("preferences.appearance.theme");
    return QStringLiteral("preferences.category.") + rawValue(category);
}

QString PreferenceCategories::title(PreferenceCategory category) {
    return LocalizationManager::shared().localizedString(titleKey(category));
}

QString PreferenceCategories::symbolName(PreferenceCategory category) {
    switch (category) {
    case PreferenceCategory::general: return QStringLiteral("gearshape");
    case PreferenceCategory::appearance: return QStringLiteral("paintpalette");
    case PreferenceCategory::audio: return QStringLiteral("speaker.wave.2");
    case PreferenceCategory::lyrics: return QStringLiteral("text.quote");
    case PreferenceCategory::window: return QStringLiteral("macwindow");
    case PreferenceCategory::stage: return QStringLiteral("sparkles");
    case PreferenceCategory::learning: return QStringLiteral("character.book.closed");
    case PreferenceCategory::about: return QStringLiteral("info.circle");
    }
    // Reached only by a value outside the enum. Without a default case, compilers can warn when a
    // new category has no symbol.
    return QStringLiteral("gearshape");
}

PreferenceCategory PreferenceCategories::fromStored(const std::optional<QString>& text) {
    if (!text)
        return PreferenceCategory::general;
    // Text that matches no raw value, such as "Lyrics" with a capital, gives an empty optional and
    // so falls back to general.
    return fromRawValue<PreferenceCategory>(*text).value_or(PreferenceCategory::general);
}

PreferenceCategory PreferenceCategories::stored(const UserDefaults& defaults) {
    return fromStored(defaults.stringValue(kSelectedCategoryKey));
}

void PreferenceCategories::store(UserDefaults& defaults, PreferenceCategory category) {
    defaults.setValue(kSelectedCategoryKey, rawValue(category));
}

}  // namespace corvanel
