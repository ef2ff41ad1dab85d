/*
 * Makes the secondary windows and remembers them: one preferences window and a hash of explanation
 * windows under generated identifiers. Each builder fills a WindowConfig, gives it to the factory
 * with a callback that makes the view, then places the result through the frame keeper. The stored
 * pointers are QPointers, so a window destroyed elsewhere reads as null here. Closing runs through
 * takePreferencesWindow or closeExplanationWindow, which empty the slots so that the next request
 * starts afresh.
 */
#include "app/AuxiliaryWindows.h"

#include "app/ManagedWindow.h"
#include "app/WindowConfig.h"
#include "app/WindowFrameKeeper.h"
#include "app/WindowGeometry.h"
#include "app/WindowManager.h"
#include "ui/kit/ViewFactories.h"
#include "ui/kit/WindowSystem.h"

#include <QUuid>

namespace corvanel {

AuxiliaryWindows::AuxiliaryWindows(WindowManager& factory, WindowFrameKeeper& frames)
    : factory_(factory), frames_(frames) {}

// A null result means an existing window was only raised. A new one is returned without being
// raised here, unlike an explanation window.
ManagedWindow* AuxiliaryWindows::showPreferencesWindow() {
    if (preferencesWindow_) {
        preferencesWindow_->bringToFront();
        return nullptr;
    }
    WindowConfig config;
    config.identifier = WindowIdentifiers::kPreferences;
    config.titleKey = QStringLiteral("preferences.window.title");
    config.size = QSizeF(700, 500);
    config.isResizable = false;
    ManagedWindow* window = factory_.makeWindow(
        config, [](const AppContext& context) { return ViewFactories::makePreferencesView(context); }, false);
    preferencesWindow_ = window;
    window->setMovableByBackground(true);
    frames_.centerOnMainScreen(window);
    return window;
}

void AuxiliaryWindows::showExplanationWindow(const ExplanationWindowRequest& request) {
    const QString identifier =
        WindowIdentifiers::kExplanationPrefix + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    QPointer<ManagedWindow> previous;
    // The lookup must come before the new identifier is stored below, or the window would cascade
    // from itself.
    if (latestExplanationWindowIdentifier_)
        previous = explanationWindows_.value(*latestExplanationWindowIdentifier_);
    WindowConfig config;
    config.identifier = identifier;
    config.title = request.title;
    config.size = QSizeF(720, 640);
    config.isResizable = true;
    config.styleMask =
        WindowConfig::kTitled | WindowConfig::kClosable | WindowConfig::kMiniaturizable | WindowConfig::kResizable;
    // The request is captured by value, so the view callback does not depend on the caller's
    // reference.
    ManagedWindow* window = factory_.makeWindow(
        config, [request](const AppContext& context) { return ViewFactories::makeExplanationView(context, request); },
        false);
    window->setMinimumSize(620, 520);
    window->makeDocumentWindow();
    if (previous && previous->isVisible()) {
        WindowSystem& system = WindowSystem::shared();
        // Only the origin comes from the previous window; the size stays the new window's own. A
        // hidden or destroyed predecessor leads to centring instead.
        system.setFrame(window,
                        QRectF(WindowGeometry::cascadedOrigin(system.frame(previous)), system.frame(window).size()));
        frames_.ensureOnScreen(window);
    } else {
        frames_.centerOnMainScreen(window);
    }
    explanationWindows_.insert(identifier, window);
    latestExplanationWindowIdentifier_ = identifier;
    window->bringToFront();
}

ManagedWindow* AuxiliaryWindows::takePreferencesWindow() {
    ManagedWindow* window = preferencesWindow_;
    preferencesWindow_ = nullptr;
    return window;
}

bool AuxiliaryWindows::closeExplanationWindow(const QString& identifier) {
    if (!identifier.startsWith(WindowIdentifiers::kExplanationPrefix))
        return false;
    // An identifier with the right prefix but no entry yields null here and the method still
    // returns true. deleteLater keeps the window alive until control is back in the event loop.
    if (ManagedWindow* window = explanationWindows_.take(identifier))
        window->deleteLater();
    if (latestExplanationWindowIdentifier_ == identifier) {
        latestExplanationWindowIdentifier_.reset();
        // QHash has no order, so the successor is whichever live window comes first, not
        // necessarily the next newest.
        for (auto it = explanationWindows_.begin(); it != explanationWindows_.end(); ++it)
            if (it.value()) {
                latestExplanationWindowIdentifier_ = it.key();
                break;
            }
    }
    return true;
}

}  // namespace corvanel
