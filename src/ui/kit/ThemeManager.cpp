/*
 * Holds the accent colour as hex text and derives a brighter and a darker variant by shifting each
 * channel by 0.2. After construction the accent changes through setAccentColorHex(), which saves
 * the text, recomputes the variants and then signals; selectTheme() stores the theme's id and ends
 * in that same call.
 */
#include "ui/kit/ThemeManager.h"

#include "model/AppTheme.h"
#include "model/ColorHex.h"
#include "model/SettingsManager.h"

#include <algorithm>

namespace corvanel {
namespace {

std::unique_ptr<ThemeManager>& sharedSlot() {
    static std::unique_ptr<ThemeManager> slot;
    return slot;
}

}  // namespace

QColor adjustingBrightness(const QColor& color, double delta) {
    if (!color.isValid())
        return color;
    const QColor rgb = color.toRgb();
    // A channel at 0.9 shifted by 0.2 stops at 1.0, so near the ends the channels can move by
    // unequal amounts and the hue may drift.
    auto shift = [delta](float c) { return std::clamp(double(c) + delta, 0.0, 1.0); };
    return QColor::fromRgbF(float(shift(rgb.redF())), float(shift(rgb.greenF())), float(shift(rgb.blueF())), 1.0f);
}

ThemeManager::ThemeManager(SettingsManager* settings, QObject* parent) : QObject(parent), settings_(settings) {
    // The parameter hides the method settings(), hence `this->`. The method falls back to the
    // shared settings when the pointer is null.
    accentColorHex_ = this->settings().themeColor();
    updateDerivedColors();
}

ThemeManager::~ThemeManager() = default;

ThemeManager& ThemeManager::shared() {
    auto& slot = sharedSlot();
    if (!slot)
        slot = std::make_unique<ThemeManager>();
    return *slot;
}

// Destroys the previous manager, so references from shared() must not be kept across this call,
// and connections made to the old one end with it.
void ThemeManager::setShared(std::unique_ptr<ThemeManager> manager) { sharedSlot() = std::move(manager); }

SettingsManager& ThemeManager::settings() const { return settings_ ? *settings_ : SettingsManager::shared(); }

void ThemeManager::setAccentColorHex(const QString& hex) {
    Q_EMIT objectWillChange();
    accentColorHex_ = hex;
    settings().setThemeColor(hex);
    // Comes before the change signal, so that a slot reading accentBright() or accentDark() gets
    // the new variants.
    updateDerivedColors();
    Q_EMIT accentColorHexChanged(hex);
}

void ThemeManager::updateDerivedColors() {
    const QColor base = colorFromHex(accentColorHex_);
    accentBright_ = adjustingBrightness(base, 0.2);
    accentDark_ = adjustingBrightness(base, -0.2);
}

void ThemeManager::selectTheme(const AppTheme& theme, SettingsManager& settings) {
    const QString id = AppTheme::normalizedID(theme.id);
    // The accent below is reset even when the id is unchanged, so choosing the current theme again
    // drops a custom accent.
    if (settings.storedSelectedAppThemeID() != id) {
        Q_EMIT settings.objectWillChange();
        settings.setStoredSelectedAppThemeID(id);
    }
    setAccentColorHex(theme.accentHex);
}

}  // namespace corvanel
