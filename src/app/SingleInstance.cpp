/*
 * Receives files from later starts over a local socket and passes them on as a signal. listen()
 * claims the socket path, accept() collects each peer's bytes until the closing empty line, and
 * decode() turns the message into URLs. Size, entry count and time are limited per peer, and a
 * peer that breaks a limit is cut off without an answer.
 */
#include "app/SingleInstance.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

namespace corvanel {
namespace {
const QByteArray kHeader = instance::kMessageHeader;
}  // namespace

SingleInstance::SingleInstance(QObject* parent) : QObject(parent) {}

SingleInstance::~SingleInstance() {
    // server_ is set only after a successful listen, so an instance that failed to listen does not
    // remove a socket it never owned.
    if (server_) {
        server_->close();
        QLocalServer::removeServer(socketPath());
    }
}

std::optional<QList<QUrl>> SingleInstance::decode(const QByteArray& message) {
    if (message.size() > kMaxMessageBytes || !message.startsWith(kHeader) || !message.endsWith("\n\n"))
        return std::nullopt;
    const QList<QByteArray> lines = message.mid(kHeader.size(), message.size() - kHeader.size() - 2).split('\n');
    // Empty lines count here too, although the loop below skips them.
    if (lines.size() > kMaxEntries)
        return std::nullopt;
    QList<QUrl> urls;
    for (const QByteArray& line : lines) {
        if (line.isEmpty())
            continue;
        if (line.startsWith('/')) {
            urls << QUrl::fromLocalFile(QDir::cleanPath(QString::fromUtf8(line)));
            continue;
        }
        const QUrl url = QUrl::fromEncoded(line, QUrl::StrictMode);
        if (url.isValid() && url.isLocalFile() && url.host().isEmpty() && QDir::isAbsolutePath(url.toLocalFile()))
            urls << url;
    }
    return urls;
}

bool SingleInstance::listen() {
    const QString path = socketPath();
    QLocalServer::removeServer(path);  // nobody answered there: a stale socket
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(path)) {
        delete server_;
        server_ = nullptr;
        return false;
    }
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::accept);
    return true;
}

bool SingleInstance::isListening() const { return server_ && server_->isListening(); }

void SingleInstance::accept() {
    // One newConnection signal may stand for several waiting peers, so the queue is emptied.
    while (QLocalSocket* peer = server_->nextPendingConnection()) {
        auto* buffer = new QByteArray;
        auto* timer = new QTimer(peer);
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, peer, [peer] { peer->abort(); });
        // Runs from the accept and is not restarted by arriving data, so a peer sending byte by
        // byte is still cut off.
        timer->start(kPeerTimeoutMs);
        connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
        // The buffer is shared by the lambdas and has no owner of its own; it is freed when the
        // socket object goes.
        connect(peer, &QObject::destroyed, this, [buffer] { delete buffer; });
        connect(peer, &QLocalSocket::readyRead, this, [this, peer, buffer, timer] {
            // Reads at most one byte past the limit: enough to notice an oversized message without
            // storing the rest.
            buffer->append(peer->read(kMaxMessageBytes + 1 - buffer->size()));
            if (buffer->size() > kMaxMessageBytes || buffer->count('\n') > kMaxEntries + 2) {
                peer->abort();
                return;
            }
            if (!buffer->endsWith("\n\n"))
                return;
            timer->stop();
            const auto urls = decode(*buffer);
            buffer->clear();
            if (!urls) {
                peer->abort();
                return;
            }
            peer->write("OK\n");
            peer->flush();
            peer->disconnectFromServer();
            // Emitted after the answer, so the other start does not wait while the files are
            // opened.
            Q_EMIT filesReceived(*urls);
        });
    }
}

}  // namespace corvanel
