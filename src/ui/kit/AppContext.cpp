/*
 * Gathers the application's shared managers and the current theme into one context for interface
 * code. The player comes from a provider function and the library only after it has been declared
 * available, so `current` can be called before either exists. Each call takes a new snapshot, and
 * a change of library availability is announced through the notifier.
 */
#include "ui/kit/AppContext.h"

#include "library/LibraryManager.h"
#include "model/ColorHex.h"
#include "model/LocalizationManager.h"
#include "model/SettingsManager.h"
#include "model/StoreStack.h"
#include "model/ToastManager.h"
#include "ui/kit/RelativeLuminance.h"
#include "ui/kit/WindowControls.h"

namespace corvanel {
namespace {
// A local static is built on first use, so setting the provider doesn't depend on the order of
// static initialization. Until then it is empty and tests false.
std::function<PlayerManager*()>& playerProvider() {
    static std::function<PlayerManager*()> provider;
    return provider;
}
}  // namespace

void AppContext::setPlayerProvider(std::function<PlayerManager*()> provider) { playerProvider() = std::move(provider); }

static bool& libraryAvailable() {
    static bool available = false;
    return available;
}

void AppContext::setLibraryAvailable(bool available) {
    // Repeating the same state emits nothing.
    if (libraryAvailable() == available)
        return;
    libraryAvailable() = available;
    // Emitted after the flag is stored, so a receiver that calls `current` at once sees the new
    // state.
    Q_EMIT AppContextNotifier::shared().managersChanged();
}

bool AppContext::isLibraryAvailable() { return libraryAvailable(); }

AppContextNotifier& AppContextNotifier::shared() {
    static auto* notifier = new AppContextNotifier;
    return *notifier;
}

AppContext AppContext::current(bool withLibrary) {
    AppContext context;
    context.settings = &SettingsManager::shared();
    context.localization = &LocalizationManager::shared();
    context.toasts = &ToastManager::shared();
    // `LibraryManager::shared()` isn't called until the library is available; before that,
    // `library` and `viewContext` aren't assigned here.
    if (withLibrary && libraryAvailable()) {
        context.library = &LibraryManager::shared();
        context.viewContext = &context.library->storeStack().persistentContainer().viewContext();
    }
    if (playerProvider())
        context.player = playerProvider()();
    context.windowManager = WindowControls::registered();
    // The lyrics manager is reached through the registered window controls, so without them it
    // isn't set either.
    if (context.windowManager)
        context.lyrics = &context.windowManager->lyricsManager();
    context.theme = AppTheme::current();
    return context;
}

QString AppContext::text(const QString& key) const {
    return (localization ? *localization : LocalizationManager::shared()).localizedString(key);
}

QColor AppContext::color(const QString& hex) { return colorFromHex(hex); }

// Judges the theme captured in this context, which may differ from the current one after a theme
// change.
bool AppContext::isLight() const { return isLightBackground(theme.backgroundHex); }

// Changes when the language, theme or accent does; a new accent alone gives a new key under the
// same theme id.
QString AppContext::currentIdentityKey() {
    const AppTheme theme = AppTheme::current();
    return rawValue(LocalizationManager::shared().currentLanguage()) + QLatin1Char('|') + theme.id + QLatin1Char('|') +
           theme.accentHex;
}

}  // namespace corvanel
