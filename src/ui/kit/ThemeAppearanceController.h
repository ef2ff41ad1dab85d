#pragma once

#include <QObject>
#include <QPalette>
#include <functional>

namespace corvanel {

// Keeps the application's look in step with the chosen theme: the
// InterfaceStyle (Fusion) with a light palette for themes on a light
// background (luminance above 0.5) and a dark one otherwise, then the shell
// restyles its windows.
// Main thread.
class ThemeAppearanceController : public QObject {
    Q_OBJECT
public:
    static ThemeAppearanceController& shared();

    // Once: applies now and again after every change of the accent or the settings.
    void start();
    bool isStarted() const { return started_; }
    void applyAppearance();
    // Whether the last applied appearance was the light one.
    bool isLight() const { return light_; }
    static QPalette palette(bool light);
    // The desktop's own palette, as it was before the theme replaced the
    // application's: what the desktop's panels are drawn with.
    static QPalette desktopPalette();
    // The shell's restyling of its open windows.
    static void setApplyThemeToWindows(std::function<void()> hook);

private:
    bool started_ = false;
    bool light_ = false;
    bool scheduled_ = false;
};

}  // namespace corvanel
