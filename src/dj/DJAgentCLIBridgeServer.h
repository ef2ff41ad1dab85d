#pragma once

#include <QString>
#include <memory>

class QSocketNotifier;

namespace corvanel {

class SerialQueue;
class SystemLog;

// The listening side of the DJ's command-line bridge: a Unix socket in
// $XDG_RUNTIME_DIR/corvanel (0700). No requests are served yet, so a
// connection is closed as soon as it is accepted. Going away closes the
// socket, ends the watch and removes the socket file, so the next server can
// bind again. Main thread.
class DJAgentCLIBridgeServer {
public:
    // Binds and listens; nothing when the socket cannot be made (no runtime
    // folder, a folder that is not ours, a path too long).
    static std::unique_ptr<DJAgentCLIBridgeServer> listen(const QString& fileName = QStringLiteral("dj-agent.sock"));
    ~DJAgentCLIBridgeServer();
    DJAgentCLIBridgeServer(const DJAgentCLIBridgeServer&) = delete;
    DJAgentCLIBridgeServer& operator=(const DJAgentCLIBridgeServer&) = delete;

    const QString& socketPath() const { return socketPath_; }
    int listenFD() const { return listenFD_; }
    bool isWatching() const { return acceptSource_ != nullptr; }
    // Connections accepted (and closed) so far.
    int acceptedCount() const { return accepted_; }

    // The folder of the socket: $XDG_RUNTIME_DIR/corvanel.
    static QString socketFolder();

private:
    DJAgentCLIBridgeServer(QString path, int fd);
    void acceptPending();

    std::unique_ptr<SystemLog> logger_;
    QString socketPath_;
    int listenFD_ = -1;
    std::unique_ptr<QSocketNotifier> acceptSource_;
    std::unique_ptr<SerialQueue> ioQueue_;
    int accepted_ = 0;
};

}  // namespace corvanel
