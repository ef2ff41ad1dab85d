/*
 * Opens a Unix stream socket in a private runtime folder and closes whatever connects. The static
 * listen() does the checks and system calls before an object exists, and each failure returns
 * null; the private constructor only takes over the finished descriptor. From then on the socket
 * notifier calls acceptPending() from the event loop, until the destructor takes everything down
 * in order.
 */
#include "dj/DJAgentCLIBridgeServer.h"

#include "platform/dispatch/SerialQueue.h"
#include "platform/notify/SystemLog.h"

#include <QDir>
#include <QFile>
#include <QSocketNotifier>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace corvanel {

QString DJAgentCLIBridgeServer::socketFolder() {
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (runtime.isEmpty())
        return {};
    return QFile::decodeName(runtime) + QStringLiteral("/corvanel");
}

std::unique_ptr<DJAgentCLIBridgeServer> DJAgentCLIBridgeServer::listen(const QString& fileName) {
    const QString folder = socketFolder();
    // A slash could lead out of the folder, and the test for a leading dot rules out "." and "..".
    if (folder.isEmpty() || fileName.isEmpty() || fileName.contains(u'/') || fileName.startsWith(u'.'))
        return nullptr;
    const QByteArray folderBytes = QFile::encodeName(folder);
    if (::mkdir(folderBytes.constData(), 0700) != 0 && errno != EEXIST)
        return nullptr;
    // lstat does not follow a symbolic link, so a link standing in place of the folder fails the
    // S_ISDIR test.
    struct stat st {};
    // Only a real folder of ours, closed to others.
    if (::lstat(folderBytes.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return nullptr;
    // The mask picks the group and other bits: 0755 & 0077 is 0055 and leads to chmod, while 0700
    // gives 0 and is left alone.
    if ((st.st_mode & 0077) != 0 && ::chmod(folderBytes.constData(), 0700) != 0)
        return nullptr;
    const QString path = folder + u'/' + fileName;
    const QByteArray pathBytes = QFile::encodeName(path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // One byte must stay free for the ending zero, which comes from the zeroed address: with the
    // 108 bytes of Linux, the longest path is 107.
    if (std::size_t(pathBytes.size()) >= sizeof address.sun_path)
        return nullptr;
    std::memcpy(address.sun_path, pathBytes.constData(), std::size_t(pathBytes.size()));
    // A socket left by a server that died is in the way; anything else is not ours to remove.
    struct stat old {};
    if (::lstat(pathBytes.constData(), &old) == 0) {
        if (!S_ISSOCK(old.st_mode) || old.st_uid != ::getuid())
            return nullptr;
        ::unlink(pathBytes.constData());
    }
    // Non-blocking, so that the accept loop ends when no connection is waiting instead of stalling
    // the event loop.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return nullptr;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 4) != 0) {
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<DJAgentCLIBridgeServer>(new DJAgentCLIBridgeServer(path, fd));
}

DJAgentCLIBridgeServer::DJAgentCLIBridgeServer(QString path, int fd)
    : logger_(std::make_unique<SystemLog>(QStringLiteral("com.corvanel.app"), QStringLiteral("dj.cli"))),
      socketPath_(std::move(path)),
      listenFD_(fd),
      acceptSource_(std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read)),
      ioQueue_(std::make_unique<SerialQueue>(QStringLiteral("com.corvanel.dj-cli-io"))) {
    QObject::connect(acceptSource_.get(), &QSocketNotifier::activated, [this] { acceptPending(); });
}

DJAgentCLIBridgeServer::~DJAgentCLIBridgeServer() {
    // The watch ends before its descriptor closes; the file goes with the socket.
    if (acceptSource_) {
        acceptSource_->setEnabled(false);
        acceptSource_.reset();
    }
    if (listenFD_ >= 0) {
        ::close(listenFD_);
        listenFD_ = -1;
    }
    if (!socketPath_.isEmpty())
        ::unlink(QFile::encodeName(socketPath_).constData());
    ioQueue_.reset();
}

void DJAgentCLIBridgeServer::acceptPending() {
    for (;;) {
        const int client = ::accept4(listenFD_, nullptr, nullptr, SOCK_CLOEXEC);
        // An empty queue ends the loop here, as does any other failure; the notifier fires again
        // while connections are waiting.
        if (client < 0)
            return;
        ++accepted_;
        // No requests are defined: say nothing and close.
        ::close(client);
        logger_->log(SystemLog::Level::info, QStringLiteral("bridge connection closed: no commands are served"));
    }
}

}  // namespace corvanel
