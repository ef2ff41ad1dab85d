#pragma once

#include "web/WebDiscoveryPageKit.h"

#include <QUrl>
#include <functional>
#include <optional>

namespace corvanel {

// Where a navigation of the station directory's page goes.
struct RadioTVNavigationDisposition {
    enum class Kind { openInSafari, allowInWebView, cancel };
    Kind kind = Kind::cancel;
    QUrl url;  // for openInSafari

    static RadioTVNavigationDisposition openInSafari(QUrl url) { return {Kind::openInSafari, std::move(url)}; }
    static RadioTVNavigationDisposition allowInWebView() { return {Kind::allowInWebView, {}}; }
    static RadioTVNavigationDisposition cancel() { return {Kind::cancel, {}}; }
    bool operator==(const RadioTVNavigationDisposition& o) const {
        return kind == o.kind && (kind != Kind::openInSafari || url == o.url);
    }
};

// The directory's https pages stay in the tab; a link click elsewhere goes
// to the default browser; other main-frame moves away are dropped. A new
// window counts as a main-frame request.
struct RadioTVNavigationDecider {
    static RadioTVNavigationDisposition disposition(const std::optional<QUrl>& url, WebNavigationType type,
                                                    bool isMainFrame);
};

// Lets a page hand at most one address to the default browser per interval,
// so a page clicking links in a loop cannot flood the desktop. Main thread.
class ExternalOpenThrottle {
public:
    static constexpr double kMinimumIntervalSeconds = 2.0;
    // Reads the monotonic clock (Clock::shared() when empty).
    explicit ExternalOpenThrottle(std::function<double()> monotonicSeconds = {});
    // Whether an open may happen now; a yes counts as the open.
    bool allow();

private:
    std::function<double()> now_;
    std::optional<double> last_;
};

}  // namespace corvanel
