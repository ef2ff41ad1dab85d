#include "app/SingleInstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>

namespace corvanel {
namespace {
const QByteArray kHeader = "KAVIO/1\n";

QString configFolder() {
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.config");
    return QDir::cleanPath(base + QStringLiteral("/Corvanel"));
}

QString privateFolder() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) && QFileInfo(runtime).isDir())
        return runtime;
    QString cache = qEnvironmentVariable("XDG_CACHE_HOME");
    if (cache.isEmpty() || !QDir::isAbsolutePath(cache))
        cache = QDir::homePath() + QStringLiteral("/.cache");
    const QString folder = cache + QStringLiteral("/Corvanel/run");
    QDir().mkpath(folder);
    ::chmod(QFile::encodeName(folder).constData(), 0700);
    return folder;
}

bool writeAll(int fd, const QByteArray& data) {
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t n = ::send(fd, data.constData() + done, size_t(data.size() - done), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}
}  // namespace

SingleInstance::SingleInstance(QObject* parent) : QObject(parent) {}

SingleInstance::~SingleInstance() {
    if (server_) {
        server_->close();
        QLocalServer::removeServer(socketPath());
    }
}

QString SingleInstance::socketPath() {
    const QByteArray digest = QCryptographicHash::hash(configFolder().toUtf8(), QCryptographicHash::Sha256).toHex();
    return privateFolder() + QStringLiteral("/kavio-") + QString::fromLatin1(digest.left(12)) + QStringLiteral(".sock");
}

QList<QUrl> SingleInstance::urlsFromArguments(const QStringList& arguments, const QString& cwd) {
    QList<QUrl> urls;
    for (const QString& argument : arguments) {
        if (argument.isEmpty() || argument.startsWith(QLatin1Char('-')))
            continue;
        if (argument.startsWith(QLatin1String("file:"))) {
            const QUrl url(argument);
            if (url.isValid() && url.isLocalFile())
                urls << url;
            continue;
        }
        const QString path = QDir::isAbsolutePath(argument) ? argument : QDir(cwd).absoluteFilePath(argument);
        urls << QUrl::fromLocalFile(QDir::cleanPath(path));
    }
    return urls;
}

QByteArray SingleInstance::encode(const QList<QUrl>& urls) {
    QByteArray message = kHeader;
    for (const QUrl& url : urls)
        message += url.toEncoded() + '\n';
    message += '\n';
    return message;
}

std::optional<QList<QUrl>> SingleInstance::decode(const QByteArray& message) {
    if (message.size() > kMaxMessageBytes || !message.startsWith(kHeader) || !message.endsWith("\n\n"))
        return std::nullopt;
    const QList<QByteArray> lines = message.mid(kHeader.size(), message.size() - kHeader.size() - 2).split('\n');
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

bool SingleInstance::handOverToRunningInstance(const QList<QUrl>& urls, int timeoutMs) {
    const QByteArray path = QFile::encodeName(socketPath());
    sockaddr_un address{};
    if (size_t(path.size()) >= sizeof(address.sun_path))
        return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    bool acknowledged = false;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 && writeAll(fd, encode(urls))) {
        QByteArray reply;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!reply.contains('\n')) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                break;
            pollfd p{fd, POLLIN, 0};
            const int ready = ::poll(&p, 1, int(left.count()));
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready <= 0)
                break;
            char buffer[64];
            const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
            if (n <= 0)
                break;
            reply.append(buffer, n);
        }
        acknowledged = reply.startsWith("OK\n");
    }
    ::close(fd);
    return acknowledged;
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
    while (QLocalSocket* peer = server_->nextPendingConnection()) {
        auto* buffer = new QByteArray;
        auto* timer = new QTimer(peer);
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, peer, [peer] { peer->abort(); });
        timer->start(kPeerTimeoutMs);
        connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
        connect(peer, &QObject::destroyed, this, [buffer] { delete buffer; });
        connect(peer, &QLocalSocket::readyRead, this, [this, peer, buffer, timer] {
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
            Q_EMIT filesReceived(*urls);
        });
    }
}

}  // namespace corvanel
