/*
 * Turns the engine's navigation requests into the application's own navigation types and lets the
 * callback given at construction decide each one.
 */
#include "ui/web/engine/WebPanePage.h"

namespace corvanel {

WebPanePage::WebPanePage(QWebEngineProfile* profile, Accept accept, QObject* parent)
    : QWebEnginePage(profile, parent), accept_(std::move(accept)) {}

WebNavigationType WebPanePage::navigationType(NavigationType type) {
    switch (type) {
    case NavigationTypeLinkClicked:
        return WebNavigationType::linkActivated;
    case NavigationTypeTyped:
        return WebNavigationType::typed;
    case NavigationTypeFormSubmitted:
        return WebNavigationType::formSubmitted;
    case NavigationTypeBackForward:
        return WebNavigationType::backForward;
    case NavigationTypeReload:
        return WebNavigationType::reload;
    case NavigationTypeRedirect:
        return WebNavigationType::redirect;
    // Engine types not named above, including ones a later engine may add, still reach the rule,
    // as `other`.
    default:
        return WebNavigationType::other;
    }
}

bool WebPanePage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) {
    // Without a callback every navigation is refused, the start page's too.
    return accept_ && accept_(url, navigationType(type), isMainFrame);
}

}  // namespace corvanel
