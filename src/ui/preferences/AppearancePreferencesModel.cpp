/*
 * Turns a pane width into a column count and a theme's id into translated card texts.
 */
#include "ui/preferences/AppearancePreferencesModel.h"

#include "model/AppTheme.h"
#include "model/LocalizationManager.h"

#include <algorithm>

namespace corvanel {
namespace {
// A text equal to its key counts as missing, as does an empty one.
QString lookup(const QString& key, const QString& fallback) {
    const QString text = LocalizationManager::shared().localizedString(key);
    return text == key || text.isEmpty() ? fallback : text;
}
}  // namespace

int AppearancePreferencesModel::columnCount(int width) {
    if (width <= kMinimumColumnWidth)
        return 1;
    // One extra gap evens out the division: 476 gives 488 / 162 = 3 columns.
    return std::max(1, (width + kSpacing) / (kMinimumColumnWidth + kSpacing));
}

QString AppearancePreferencesModel::name(const AppTheme& theme) {
    return lookup(QStringLiteral("preferences.appearance.theme.") + theme.id + QStringLiteral(".name"), theme.displayName);
}

QString AppearancePreferencesModel::subtitle(const AppTheme& theme) {
    return lookup(QStringLiteral("preferences.appearance.theme.") + theme.id + QStringLiteral(".subtitle"),
                  theme.subtitle);
}

}  // namespace corvanel
