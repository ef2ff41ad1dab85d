/*
 * Keeps the application's palette and widget style in step with the selected theme. Each pass
 * resolves the theme, decides between the light and dark palettes by the luminance of its
 * background, sets style and palette, and then calls a hook for the windows. Starting runs one
 * pass at once and then ties further passes to change signals, gathered through the event loop.
 * The hook and the palette found before the first pass are static, shared by the whole process.
 */
#include "ui/kit/ThemeAppearanceController.h"

#include "model/AppTheme.h"
#include "model/SettingsManager.h"
#include "ui/kit/InterfaceStyle.h"
#include "ui/kit/RelativeLuminance.h"
#include "ui/kit/ThemeManager.h"

#include <QApplication>
#include <QStyle>
#include <optional>

namespace corvanel {
namespace {

std::function<void()>& windowsHook() {
    static std::function<void()> hook;
    return hook;
}

// Empty until the first pass that finds a QApplication, then never overwritten.
std::optional<QPalette>& desktopPaletteBeforeTheme() {
    static std::optional<QPalette> palette;
    return palette;
}

}  // namespace

ThemeAppearanceController& ThemeAppearanceController::shared() {
    static ThemeAppearanceController controller;
    return controller;
}

// Only stores the hook, replacing any earlier one. It first runs with the next pass, so one set
// after start() waits for a change. An empty function turns it off.
void ThemeAppearanceController::setApplyThemeToWindows(std::function<void()> hook) { windowsHook() = std::move(hook); }

QPalette ThemeAppearanceController::palette(bool light) {
    QPalette p;
    if (light) {
        p.setColor(QPalette::Window, QColor(0xEC, 0xEC, 0xEC));
        p.setColor(QPalette::WindowText, QColor(0x1F, 0x1F, 0x1F));
        p.setColor(QPalette::Base, Qt::white);
        p.setColor(QPalette::AlternateBase, QColor(0xF5, 0xF5, 0xF5));
        p.setColor(QPalette::Text, QColor(0x1F, 0x1F, 0x1F));
        p.setColor(QPalette::Button, QColor(0xF0, 0xF0, 0xF0));
        p.setColor(QPalette::ButtonText, QColor(0x1F, 0x1F, 0x1F));
        p.setColor(QPalette::ToolTipBase, QColor(0xFF, 0xFF, 0xF0));
        p.setColor(QPalette::ToolTipText, Qt::black);
        p.setColor(QPalette::Highlight, QColor(0x2F, 0x6F, 0xED));
        p.setColor(QPalette::HighlightedText, Qt::white);
        p.setColor(QPalette::PlaceholderText, QColor(0x80, 0x80, 0x80));
        // The roles above set every group: without these a disabled button
        // reads exactly like an enabled one.
        p.setColor(QPalette::Disabled, QPalette::Text, QColor(0xA0, 0xA0, 0xA0));
        p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0xA0, 0xA0, 0xA0));
        p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0xA0, 0xA0, 0xA0));
    } else {
        // Both branches set the same roles; a role added to one belongs in the other too.
        p.setColor(QPalette::Window, QColor(0x1E, 0x1E, 0x1E));
        p.setColor(QPalette::WindowText, QColor(0xE6, 0xE6, 0xE6));
        p.setColor(QPalette::Base, QColor(0x16, 0x16, 0x16));
        p.setColor(QPalette::AlternateBase, QColor(0x22, 0x22, 0x22));
        p.setColor(QPalette::Text, QColor(0xE6, 0xE6, 0xE6));
        p.setColor(QPalette::Button, QColor(0x2A, 0x2A, 0x2A));
        p.setColor(QPalette::ButtonText, QColor(0xE6, 0xE6, 0xE6));
        p.setColor(QPalette::ToolTipBase, QColor(0x2A, 0x2A, 0x2A));
        p.setColor(QPalette::ToolTipText, QColor(0xE6, 0xE6, 0xE6));
        p.setColor(QPalette::Highlight, QColor(0x3A, 0x7B, 0xD5));
        p.setColor(QPalette::HighlightedText, Qt::white);
        p.setColor(QPalette::PlaceholderText, QColor(0x8A, 0x8A, 0x8A));
        // The disabled shades must follow the calls without a group, which would otherwise
        // overwrite them.
        p.setColor(QPalette::Disabled, QPalette::Text, QColor(0x70, 0x70, 0x70));
        p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x70, 0x70, 0x70));
        p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x70, 0x70, 0x70));
    }
    return p;
}

QPalette ThemeAppearanceController::desktopPalette() {
    // Before the first pass the current palette is still the desktop's, so it serves as the
    // fallback.
    return desktopPaletteBeforeTheme().value_or(QGuiApplication::palette());
}

void ThemeAppearanceController::applyAppearance() {
    const AppTheme theme = AppTheme::resolve(SettingsManager::shared().selectedAppThemeID());
    light_ = relativeLuminance(theme.backgroundHex) > 0.5;
    // Without a QApplication there are no widgets to style, but light_ is still updated and the
    // hook still runs.
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
        // Saved before the first setPalette below; any later and it would hold this class's own
        // colours.
        if (!desktopPaletteBeforeTheme())
            desktopPaletteBeforeTheme() = QApplication::palette();
        // QApplication takes ownership of the style. The test avoids building a new one at each
        // theme change.
        if (!dynamic_cast<InterfaceStyle*>(QApplication::style()))
            QApplication::setStyle(new InterfaceStyle);
        QApplication::setPalette(palette(light_));
    }
    // Called last, so the hook already sees the new light_ and palette.
    if (windowsHook())
        windowsHook()();
}

void ThemeAppearanceController::start() {
    if (started_)
        return;
    // Set before the first pass, so a hook that calls start() again returns at once and does not
    // connect twice.
    started_ = true;
    applyAppearance();
    // Will-change signals: apply on the next turn, after the change is made.
    // One application per turn, however many signals a change sends.
    auto later = [this] {
        if (scheduled_)
            return;
        scheduled_ = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Cleared before the pass, so a signal sent while it runs queues another one
                // instead of being lost.
                scheduled_ = false;
                applyAppearance();
            },
            Qt::QueuedConnection);
    };
    connect(&ThemeManager::shared(), &ThemeManager::objectWillChange, this, later);
    connect(&SettingsManager::shared(), &SettingsManager::objectWillChange, this, later);
    // Writes that bypass the theme manager (the settings object itself).
    connect(&SettingsManager::shared(), &SettingsManager::storedSelectedAppThemeIDChanged, this, later);
    connect(&SettingsManager::shared(), &SettingsManager::themeColorChanged, this, later);
}

}  // namespace corvanel
