#pragma once

#include <QUrl>

namespace corvanel {

// Hands an address to the desktop's default browser. The pages reach it only
// for http(s) addresses with a host, at most one per two seconds each.
class WebDiscoveryOpener {
public:
    virtual ~WebDiscoveryOpener() = default;
    virtual void open(const QUrl& url) = 0;

    // The desktop's (QDesktopServices) unless a test installed its double.
    static WebDiscoveryOpener& shared();
    static void setSharedForTesting(WebDiscoveryOpener* opener);
};

}  // namespace corvanel
