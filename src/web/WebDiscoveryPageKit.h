#pragma once

#include <QString>
#include <QUrl>
#include <optional>

namespace corvanel {

// What started a page navigation, as the web engine reports it.
enum class WebNavigationType { linkActivated, formSubmitted, backForward, formResubmitted, reload, typed, redirect, other };

// Link clicks, form posts and history steps come from the user; reloads,
// typed addresses, redirects and scripted loads do not.
bool isUserNavigation(WebNavigationType type);

// The address, when it may go to the default browser: an http or https URL
// (scheme in any case) with a host.
std::optional<QUrl> webDiscoveryHTTPURL(const std::optional<QUrl>& url);

// The page-script text that keeps the end of a swipe or scroll on a touch
// screen from landing as a tap: one arrow function run at once.
const QString& webDiscoverySwipeGestureScript();

// The one script of a discovery page: the swipe text, then the page's own
// (which begins with a newline).
QString webDiscoveryPageScript(const QString& pageScript);

}  // namespace corvanel
