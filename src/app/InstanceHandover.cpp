/*
 * Finds the Unix socket of a running instance, sends it a list of file URLs and waits for an
 * acknowledgement. urlsFromArguments makes the URLs from a command line; handOver encodes them,
 * connects to socketPath and reads one reply line. The path depends on the environment alone, so
 * two processes meet only if their XDG variables and home folder lead to the same one.
 */
#include "app/InstanceHandover.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace corvanel::instance {
namespace {

// A relative XDG_CONFIG_HOME counts as unset. cleanPath matters because the result is hashed:
// "/home/a/.config/" and "/home/a/.config" must give the same socket name.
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
    // mkpath leaves an existing folder's mode alone, so the mode is set on each call, not just
    // after creation.
    QDir().mkpath(folder);
    ::chmod(QFile::encodeName(folder).constData(), 0700);
    return folder;
}

bool writeAll(int fd, const QByteArray& data) {
    qsizetype done = 0;
    while (done < data.size()) {
        // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a closed peer
        // into an error return instead of a SIGPIPE that would end the process.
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

QString socketPath() {
    const QByteArray digest = QCryptographicHash::hash(configFolder().toUtf8(), QCryptographicHash::Sha256).toHex();
    return privateFolder() + QStringLiteral("/kavio-") + QString::fromLatin1(digest.left(12)) + QStringLiteral(".sock");
}

QList<QUrl> urlsFromArguments(const QStringList& arguments, const QString& cwd) {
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
        // With cwd "/music", "a/../b.mp3" becomes "/music/b.mp3". The file need not exist.
        const QString path = QDir::isAbsolutePath(argument) ? argument : QDir(cwd).absoluteFilePath(argument);
        urls << QUrl::fromLocalFile(QDir::cleanPath(path));
    }
    return urls;
}

// One URL per line, closed by an empty line. Percent-encoding turns a newline in a file name into
// %0A, so it cannot split an entry.
QByteArray encode(const QList<QUrl>& urls) {
    QByteArray message = kMessageHeader;
    for (const QUrl& url : urls)
        message += url.toEncoded() + '\n';
    message += '\n';
    return message;
}

bool handOver(const QList<QUrl>& urls, int timeoutMs) {
    const QByteArray path = QFile::encodeName(socketPath());
    sockaddr_un address{};
    // ">=" keeps one byte of sun_path for the terminating zero, which the zeroed address supplies.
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
        // Fixed once before the loop, so interrupted polls or a reply arriving in pieces cannot
        // extend the wait.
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
        // "OK" without its newline, as after a timeout or an early close, does not count.
        acknowledged = reply.startsWith("OK\n");
    }
    ::close(fd);
    return acknowledged;
}

}  // namespace corvanel::instance
