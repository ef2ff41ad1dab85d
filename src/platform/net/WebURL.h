#pragma once
// Outside addresses are followed only when they are http or https: these are
// the one place that says what that means (the scheme in any case).

#include <QUrl>

namespace corvanel {

// The scheme is http or https; nothing else of the address is looked at.
bool hasWebScheme(const QUrl& url);
// The scheme is https.
bool hasSecureWebScheme(const QUrl& url);
// A valid http or https address that names a server: one a request can go to.
bool isWebURL(const QUrl& url);

}  // namespace corvanel
