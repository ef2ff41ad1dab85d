/*
 * Sorts page navigations into staying in the view, going to the default browser or being dropped,
 * and separately limits how often the browser is opened. The rules run from top to bottom and the
 * first match decides. disposition() does not consult the throttle, so its caller has to ask
 * allow() before acting on openInSafari.
 */
#include "web/RadioTVNavigationDecider.h"

#include "platform/dispatch/Clock.h"
#include "platform/net/WebURL.h"
#include "web/RadioTVStation.h"

namespace corvanel {

RadioTVNavigationDisposition RadioTVNavigationDecider::disposition(const std::optional<QUrl>& url,
                                                                   WebNavigationType type, bool isMainFrame) {
    if (!url || !url->isValid() || url->scheme().isEmpty())
        return RadioTVNavigationDisposition::cancel();
    const QString scheme = url->scheme().toLower();
    if (scheme == QLatin1String("about"))
        return RadioTVNavigationDisposition::allowInWebView();
    if (hasSecureWebScheme(*url) && isRadioTVDirectoryHost(url->host()))
        return RadioTVNavigationDisposition::allowInWebView();
    // A clicked link that yields no external address is not dropped here; it falls through to the
    // frame rules below.
    if (type == WebNavigationType::linkActivated)
        if (const std::optional<QUrl> external = webDiscoveryHTTPURL(url))
            return RadioTVNavigationDisposition::openInSafari(*external);
    if (isMainFrame)
        return RadioTVNavigationDisposition::cancel();
    // Embedded frames load web pages only: never local files or script addresses.
    if (!hasWebScheme(*url))
        return RadioTVNavigationDisposition::cancel();
    return RadioTVNavigationDisposition::allowInWebView();
}

ExternalOpenThrottle::ExternalOpenThrottle(std::function<double()> monotonicSeconds)
    : now_(std::move(monotonicSeconds)) {
    if (!now_)
        now_ = [] { return Clock::shared().monotonicSeconds(); };
}

bool ExternalOpenThrottle::allow() {
    const double now = now_();
    // After an open at 10.0, a request at 11.9 is refused and one at 12.0 passes. A refusal leaves
    // last_ alone, so repeated requests do not lengthen the wait.
    if (last_ && now - *last_ < kMinimumIntervalSeconds)
        return false;
    last_ = now;
    return true;
}

}  // namespace corvanel
