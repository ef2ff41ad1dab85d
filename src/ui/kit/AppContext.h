#pragma once

#include "model/AppTheme.h"
#include "ui/kit/LibrarySection.h"

#include <QColor>
#include <QObject>
#include <QString>
#include <functional>

class QWidget;

namespace corvanel {

class SettingsManager;
class LocalizationManager;
class ToastManager;
class LibraryManager;
class PlayerManager;
class WindowControls;
class ModelContext;
class LyricsManager;

// What the content of every window is made from: the shared managers, the
// store's view context, the theme in force when the content was built and how
// the content is presented. The root view of each window builds its content
// from a fresh context and builds it again exactly when the interface
// language, the theme id or the accent colour changes (identityKey()).
// Views keep their copy; managers outlive every window. Main thread only.
struct AppContext {
    SettingsManager* settings = nullptr;
    LocalizationManager* localization = nullptr;
    ToastManager* toasts = nullptr;
    LibraryManager* library = nullptr;
    PlayerManager* player = nullptr;  // null while no player exists (tests of views without one)
    WindowControls* windowManager = nullptr;  // WindowControls::registered()
    ModelContext* viewContext = nullptr;
    LyricsManager* lyrics = nullptr;  // the window manager's, for the lyric window
    AppTheme theme;
    LibrarySectionPresentation presentation;

    // The context of the running application: the shared managers (the
    // library once it is available, and only with `withLibrary`), the
    // current theme, standalone presentation.
    static AppContext current(bool withLibrary = true);

    // A copy presented differently.
    AppContext presentedAs(const LibrarySectionPresentation& p) const {
        AppContext copy = *this;
        copy.presentation = p;
        return copy;
    }

    // The key's text in the interface language.
    QString text(const QString& key) const;
    // A theme colour (hex text of `theme`) as a QColor.
    static QColor color(const QString& hex);
    // The theme's background is light (luminance above 0.5): light palette.
    bool isLight() const;

    // "language code|theme id|accent hex" of the settings right now.
    static QString currentIdentityKey();

    // Where current() finds the player (the shared player manager once the
    // launch made it; tests install their own).
    static void setPlayerProvider(std::function<PlayerManager*()> provider);
    // The library is handed out once it exists: the launch makes it after the
    // first paint (loading a large library takes a while). Announcing it
    // rebuilds every window's content.
    static void setLibraryAvailable(bool available);
    static bool isLibraryAvailable();
};

}  // namespace corvanel

namespace corvanel {
// Tells the root views that the managers of the context changed.
class AppContextNotifier : public QObject {
    Q_OBJECT
public:
    static AppContextNotifier& shared();
Q_SIGNALS:
    void managersChanged();
};
}  // namespace corvanel
