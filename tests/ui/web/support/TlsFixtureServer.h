#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <memory>

namespace corvanel::test {

// An https server on 127.0.0.1 with a self-signed certificate made for the
// run (openssl), serving fixed pages by exact path from its own thread.
// Pages accept the certificate only through the test hook of the web panes.
class TlsFixtureServer {
public:
    TlsFixtureServer();
    ~TlsFixtureServer();
    TlsFixtureServer(const TlsFixtureServer&) = delete;
    TlsFixtureServer& operator=(const TlsFixtureServer&) = delete;

    bool isListening() const;
    int port() const;
    QUrl url(const QString& path) const;  // https://127.0.0.1:<port><path>
    void page(const QString& path, const QByteArray& html, const QByteArray& contentType = "text/html");
    int requestCount(const QString& path) const;

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

}  // namespace corvanel::test
