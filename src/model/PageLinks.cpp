#include "model/PageLinks.h"

#ifndef CORVANEL_README_PATH
#define CORVANEL_README_PATH "/usr/share/doc/kavio/README.md"
#endif

namespace corvanel {
namespace {
QUrl readmeSection(const char* anchor) {
    QUrl url = QUrl::fromLocalFile(QStringLiteral(CORVANEL_README_PATH));
    url.setFragment(QString::fromLatin1(anchor));
    return url;
}
}  // namespace

const QUrl& privacyPolicyURL() {
    static const QUrl url = readmeSection("privacy");
    return url;
}

const QUrl& termsOfUseURL() {
    static const QUrl url = readmeSection("terms-of-use");
    return url;
}

}  // namespace corvanel
