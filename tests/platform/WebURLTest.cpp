// What counts as an outside web address: the scheme in any case, a server
// named, and nothing else let through.

#include "platform/net/WebURL.h"

#include <gtest/gtest.h>

namespace corvanel {
namespace {

TEST(WebURL, AcceptsHttpAndHttpsOnly) {
    struct Case {
        const char* text;
        bool webScheme;
        bool secure;
        bool web;
    } cases[] = {
        {"http://a.example/x", true, false, true},
        {"https://a.example/x", true, true, true},
        {"HTTP://A.example/x", true, false, true},
        {"HtTpS://a.example", true, true, true},
        {"https://user@a.example:8443/x?q#f", true, true, true},
        {"http://127.0.0.1:8080/", true, false, true},
        {"http://[::1]/", true, false, true},
        // No server to ask.
        {"http:///x", true, false, false},
        {"https:/x", true, true, false},
        {"http:", true, false, false},
        // Not a valid address, though its scheme is.
        {"http://a.example:99999/", true, false, false},
        {"http://exa mple.com/", true, false, false},
        // Other schemes never pass.
        {"javascript:alert(1)", false, false, false},
        {"file:///etc/passwd", false, false, false},
        {"ftp://a.example/x", false, false, false},
        {"data:text/html,hi", false, false, false},
        {"about:blank", false, false, false},
        {"httpx://a.example/", false, false, false},
        {"shttp://a.example/", false, false, false},
        // Relative addresses have no scheme.
        {"//a.example/x", false, false, false},
        {"/x/y", false, false, false},
        {"a.example/x", false, false, false},
        {"", false, false, false},
    };
    for (const Case& c : cases) {
        const QUrl url(QString::fromUtf8(c.text), QUrl::StrictMode);
        EXPECT_EQ(hasWebScheme(url), c.webScheme) << c.text;
        EXPECT_EQ(hasSecureWebScheme(url), c.secure) << c.text;
        EXPECT_EQ(isWebURL(url), c.web) << c.text;
    }
}

TEST(WebURL, AnAddressBuiltFromItsPartsCountsToo) {
    QUrl url;
    EXPECT_FALSE(isWebURL(url));
    url.setScheme(QStringLiteral("HTTPS"));
    url.setHost(QStringLiteral("a.example"));
    EXPECT_TRUE(isWebURL(url));
    EXPECT_TRUE(hasSecureWebScheme(url));
}

}  // namespace
}  // namespace corvanel
