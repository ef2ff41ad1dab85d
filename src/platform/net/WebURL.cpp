/*
 * Classifies URLs by scheme in any case; isWebURL() also demands a valid URL with a host, so
 * "http:" alone passes only hasWebScheme().
 */
#include "platform/net/WebURL.h"

namespace corvanel {

bool hasWebScheme(const QUrl& url) {
    const QString scheme = url.scheme();
    return scheme.compare(u"http", Qt::CaseInsensitive) == 0 || scheme.compare(u"https", Qt::CaseInsensitive) == 0;
}

bool hasSecureWebScheme(const QUrl& url) { return url.scheme().compare(u"https", Qt::CaseInsensitive) == 0; }

bool isWebURL(const QUrl& url) { return url.isValid() && hasWebScheme(url) && !url.host().isEmpty(); }

}  // namespace corvanel
