/*
 * Runs an https server for web pane tests, with a throwaway key and certificate written to a
 * temporary folder. The constructor makes the certificate, installs one handler for all GET paths,
 * binds a free port and then starts the listening thread. The test's thread and the handler share
 * the page and count maps, so both sides take the mutex.
 */
#include "TlsFixtureServer.h"

#include <QProcess>
#include <QTemporaryDir>
#include <httplib.h>

#include <map>
#include <mutex>
#include <thread>

namespace corvanel::test {

struct TlsFixtureServer::Impl {
    QTemporaryDir folder;
    std::unique_ptr<httplib::SSLServer> server;
    std::thread thread;
    int port = -1;
    mutable std::mutex mutex;
    // Path to body and content type, in that order.
    std::map<std::string, std::pair<std::string, std::string>> pages;
    std::map<std::string, int> counts;
};

TlsFixtureServer::TlsFixtureServer() : d_(std::make_unique<Impl>()) {
    const QString cert = d_->folder.filePath(QStringLiteral("cert.pem"));
    const QString key = d_->folder.filePath(QStringLiteral("key.pem"));
    const int made = QProcess::execute(QStringLiteral("openssl"),
                                       {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                                        QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-days"),
                                        QStringLiteral("1"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                                        QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1"),
                                        QStringLiteral("-keyout"), key, QStringLiteral("-out"), cert});
    // Each early return leaves the thread unstarted, which is what isListening() reports and what
    // the destructor tests before stopping.
    if (made != 0)
        return;
    d_->server = std::make_unique<httplib::SSLServer>(cert.toLocal8Bit().constData(), key.toLocal8Bit().constData());
    if (!d_->server->is_valid())
        return;
    // The raw pointer stays valid because the destructor joins the thread before Impl goes away.
    d_->server->Get(".*", [impl = d_.get()](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(impl->mutex);
        // Counted before the lookup, so requests answered with 404 count too.
        ++impl->counts[req.path];
        const auto it = impl->pages.find(req.path);
        if (it == impl->pages.end()) {
            res.status = 404;
            return;
        }
        res.set_content(it->second.first, it->second.second.c_str());
    });
    // One request per connection, so no idle connection is kept open.
    d_->server->set_keep_alive_max_count(1);
    // Binding here and not in the thread makes the port known once the constructor returns.
    d_->port = d_->server->bind_to_any_port("127.0.0.1");
    if (d_->port <= 0)
        return;
    d_->thread = std::thread([impl = d_.get()] { impl->server->listen_after_bind(); });
}

TlsFixtureServer::~TlsFixtureServer() {
    if (d_->thread.joinable()) {
        // stop() makes listen_after_bind() return; without it the join would wait forever.
        d_->server->stop();
        d_->thread.join();
    }
}

bool TlsFixtureServer::isListening() const { return d_->port > 0 && d_->thread.joinable(); }
int TlsFixtureServer::port() const { return d_->port; }

QUrl TlsFixtureServer::url(const QString& path) const {
    return QUrl(QStringLiteral("https://127.0.0.1:%1%2").arg(d_->port).arg(path));
}

void TlsFixtureServer::page(const QString& path, const QByteArray& html, const QByteArray& contentType) {
    std::lock_guard lock(d_->mutex);
    d_->pages[path.toStdString()] = {html.toStdString(), contentType.toStdString()};
}

int TlsFixtureServer::requestCount(const QString& path) const {
    std::lock_guard lock(d_->mutex);
    const auto it = d_->counts.find(path.toStdString());
    return it == d_->counts.end() ? 0 : it->second;
}

}  // namespace corvanel::test
