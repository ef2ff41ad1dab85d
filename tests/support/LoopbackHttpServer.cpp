/*
 * Runs an httplib server on a thread of its own and routes the registered methods, whatever the
 * path, into one function. That function records the request, picks the test's handler by decoded
 * path and turns the returned HttpResponse into a fixed or a chunked body. Handlers, fallback and
 * recorded requests are shared between the test's thread and the server's threads under one mutex.
 * The port is bound in the constructor, so it is known before the first request.
 */
#include "support/LoopbackHttpServer.h"

#include <QEventLoop>
#include <QNetworkReply>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <thread>

namespace corvanel::test {
namespace {

// Matches every path, also ones with a decoded line break.
const char kAnyPath[] = R"([\s\S]*)";

// httplib adds these to the request's headers; the client never sent them.
bool isAddedByServer(const std::string& name) {
    return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT";
}

// Plus signs are replaced before the percent decoding, so that an encoded plus survives: "a+b%2Bc"
// becomes "a b+c". The other order would turn both into spaces.
QString decodeFormComponent(QByteArray text) {
    text.replace('+', ' ');
    return QString::fromUtf8(QByteArray::fromPercentEncoding(text));
}

// Copies everything out of httplib's request, so the record stays valid after the response. The
// query is split from the raw target: "?a=1&&b&c=x=y" gives a with "1", b with an empty value and
// c with "x=y", as only the first equals sign divides an item.
RecordedRequest record(const httplib::Request& req) {
    RecordedRequest r;
    r.method = QByteArray::fromStdString(req.method);
    r.path = QString::fromStdString(req.path);
    r.target = QByteArray::fromStdString(req.target);
    const qsizetype question = r.target.indexOf('?');
    if (question >= 0) {
        const QByteArray query = r.target.mid(question + 1);
        for (const QByteArray& item : query.split('&')) {
            if (item.isEmpty())
                continue;
            const qsizetype eq = item.indexOf('=');
            if (eq < 0)
                r.query.append({decodeFormComponent(item), QString()});
            else
                r.query.append({decodeFormComponent(item.left(eq)), decodeFormComponent(item.mid(eq + 1))});
        }
    }
    for (const auto& [name, value] : req.headers) {
        if (!isAddedByServer(name))
            r.headers.append({QByteArray::fromStdString(name), QByteArray::fromStdString(value)});
    }
    r.body = QByteArray::fromStdString(req.body);
    return r;
}

}  // namespace

QByteArray RecordedRequest::header(const QByteArray& name) const {
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

bool RecordedRequest::hasHeader(const QByteArray& name) const {
    return std::any_of(headers.begin(), headers.end(),
                       [&](const auto& h) { return h.first.compare(name, Qt::CaseInsensitive) == 0; });
}

QString RecordedRequest::queryValue(const QString& key) const {
    for (const auto& [k, v] : query) {
        if (k == key)
            return v;
    }
    return {};
}

// The mutex guards the handlers, the fallback and the requests. The port is written before the
// thread starts and not changed afterwards, so it is read without the lock.
struct LoopbackHttpServer::Impl {
    httplib::Server server;
    std::thread thread;
    std::atomic<bool> listenReturned{false};
    int port = -1;

    mutable std::mutex mutex;
    std::map<QString, Handler> handlers;
    Handler fallback;
    QList<RecordedRequest> requests;

    void serve(const httplib::Request& req, httplib::Response& res);
};

void LoopbackHttpServer::Impl::serve(const httplib::Request& req, httplib::Response& res) {
    RecordedRequest request = record(req);
    // A copy, so that the handler runs without the lock: it may block, or call on() and requests()
    // itself, and replacing it meanwhile does not disturb this call.
    Handler handler;
    {
        std::lock_guard lock(mutex);
        requests.append(request);
        const auto it = handlers.find(request.path);
        handler = it != handlers.end() ? it->second : fallback;
    }
    // The test's handler decides what is sent: no gzip or brotli of the body
    // and no Range slicing behind its back (the Range header stays recorded).
    auto& mutableRequest = const_cast<httplib::Request&>(req);
    mutableRequest.headers.erase("Accept-Encoding");
    mutableRequest.ranges.clear();

    if (!handler) {
        res.status = 404;
        res.set_content("Not Found", "text/plain");
        return;
    }
    HttpResponse response = handler(request);
    res.status = response.status;
    // Kept apart from the other headers because httplib takes the content type as an argument of
    // the calls that set the body. If it is given twice, the last one counts.
    std::string contentType = "text/plain";
    for (const auto& [name, value] : response.headers) {
        if (name.compare("Content-Type", Qt::CaseInsensitive) == 0)
            contentType = value.toStdString();
        else
            res.set_header(name.toStdString(), value.toStdString());
    }
    if (response.stream) {
        // The provider runs after this function has returned, so it owns the functions it needs
        // instead of referring to the local response.
        res.set_chunked_content_provider(
            contentType, [stream = std::move(response.stream), gone = std::move(response.onClientGone),
                          abrupt = response.endAbruptly](size_t, httplib::DataSink& sink) {
                // Each call of the provider writes at most one chunk; httplib calls it again until
                // done() is called or it returns false.
                for (;;) {
                    const std::optional<QByteArray> chunk = stream();
                    if (!chunk) {
                        if (abrupt)
                            return false;
                        sink.done();
                        return true;
                    }
                    // An empty chunk would end the body early: skip it.
                    if (chunk->isEmpty())
                        continue;
                    const bool written = sink.write(chunk->constData(), size_t(chunk->size()));
                    if (!written && gone)
                        gone();
                    return written;
                }
            });
    } else {
        res.set_content(response.body.toStdString(), contentType);
    }
}

LoopbackHttpServer::LoopbackHttpServer() : d_(std::make_unique<Impl>()) {
    // Captures the Impl, which stays at one heap address until the destructor has joined the
    // thread.
    auto serve = [impl = d_.get()](const httplib::Request& req, httplib::Response& res) { impl->serve(req, res); };
    d_->server.Get(kAnyPath, serve);  // also serves HEAD
    d_->server.Post(kAnyPath, serve);
    d_->server.Put(kAnyPath, serve);
    d_->server.Patch(kAnyPath, serve);
    d_->server.Delete(kAnyPath, serve);
    d_->server.Options(kAnyPath, serve);
    // One request per connection: an idle keep-alive connection would hold a
    // server thread, and the destructor, until its timeout.
    d_->server.set_keep_alive_max_count(1);
    d_->server.set_keep_alive_timeout(1);
    d_->port = d_->server.bind_to_any_port("127.0.0.1");
    // Without a port no thread starts; isListening() then stays false and the destructor has
    // nothing to stop.
    if (d_->port <= 0)
        return;
    d_->thread = std::thread([impl = d_.get()] {
        impl->server.listen_after_bind();
        impl->listenReturned.store(true);
    });
}

LoopbackHttpServer::~LoopbackHttpServer() {
    if (!d_->thread.joinable())
        return;
    // stop() only takes effect once the accept loop runs, which may not have
    // begun yet; the socket is already listening, so this wait is short.
    while (!d_->listenReturned.load()) {
        if (d_->server.is_running()) {
            d_->server.stop();
            break;
        }
        std::this_thread::yield();
    }
    d_->thread.join();
}

bool LoopbackHttpServer::isListening() const { return d_->port > 0 && !d_->listenReturned.load(); }

int LoopbackHttpServer::port() const { return d_->port; }

QString LoopbackHttpServer::baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(d_->port); }

QUrl LoopbackHttpServer::url(const QString& pathAndQuery) const { return QUrl(baseUrl() + pathAndQuery); }

// Each request gets a copy of the response. A stream function that counts in a by-value capture
// therefore starts afresh for every request, while state behind a pointer is shared between them.
void LoopbackHttpServer::on(const QString& path, HttpResponse response) {
    on(path, Handler([response = std::move(response)](const RecordedRequest&) { return response; }));
}

void LoopbackHttpServer::on(const QString& path, Handler handler) {
    std::lock_guard lock(d_->mutex);
    d_->handlers[path] = std::move(handler);
}

void LoopbackHttpServer::setFallback(Handler handler) {
    std::lock_guard lock(d_->mutex);
    d_->fallback = std::move(handler);
}

// Returns a snapshot; requests that arrive later do not appear in it.
QList<RecordedRequest> LoopbackHttpServer::requests() const {
    std::lock_guard lock(d_->mutex);
    return d_->requests;
}

int LoopbackHttpServer::requestCount() const {
    std::lock_guard lock(d_->mutex);
    return int(d_->requests.size());
}

void LoopbackHttpServer::clearRequests() {
    std::lock_guard lock(d_->mutex);
    d_->requests.clear();
}

// Call it on the thread the reply lives in: finished is then delivered by an event loop of that
// thread, so it cannot slip in between the check and the connection.
void waitForReply(QNetworkReply* reply) {
    if (!reply || reply->isFinished())
        return;
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
}

}  // namespace corvanel::test
