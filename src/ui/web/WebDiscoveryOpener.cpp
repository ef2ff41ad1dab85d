/*
 * Opens addresses through QDesktopServices unless setSharedForTesting() has put another opener in
 * its place; passing null brings the desktop's back.
 */
#include "ui/web/WebDiscoveryOpener.h"

#include <QDesktopServices>

namespace corvanel {
namespace {

class DesktopOpener final : public WebDiscoveryOpener {
public:
    void open(const QUrl& url) override { QDesktopServices::openUrl(url); }
};

WebDiscoveryOpener*& installed() {
    static WebDiscoveryOpener* opener = nullptr;
    return opener;
}

}  // namespace

WebDiscoveryOpener& WebDiscoveryOpener::shared() {
    static DesktopOpener desktop;
    return installed() ? *installed() : desktop;
}

// The opener is not owned, so it must outlive its time here.
void WebDiscoveryOpener::setSharedForTesting(WebDiscoveryOpener* opener) { installed() = opener; }

}  // namespace corvanel
