/*
 * Starts a TCP connection and reports the outcome through a callback. The connected signal, the
 * error signal and a timer share one Attempt, and each ends in Attempt::finish. The first to get
 * there takes the socket out and closes it; a later one finds it null and returns.
 */
#include "platform/net/ConnectionCheck.h"

#include "platform/dispatch/Clock.h"

#include <QTcpSocket>
#include <memory>
#include <utility>

namespace corvanel {
namespace {

// The socket's signals and the time-out may both come: the first word counts.
struct Attempt {
    QTcpSocket* socket = nullptr;
    std::function<void(ConnectionCheckResult)> done;

    // Takes its own reference: disconnecting the socket drops the slots' ones.
    static void finish(std::shared_ptr<Attempt> self, ConnectionCheckResult result) {
        if (!self->socket)
            return;
        // Emptied before the socket is touched or the callback runs, so a second call made
        // meanwhile returns at the check above.
        QTcpSocket* ended = std::exchange(self->socket, nullptr);
        auto callback = std::move(self->done);
        ended->disconnect();
        ended->abort();
        // Not deleted at once, as this may be running inside one of the socket's own signals.
        ended->deleteLater();
        if (callback)
            callback(result);
    }
};

ConnectionCheckResult resultOf(QAbstractSocket::SocketError error) {
    switch (error) {
        case QAbstractSocket::ConnectionRefusedError:
            return ConnectionCheckResult::refused;
        case QAbstractSocket::HostNotFoundError:
            return ConnectionCheckResult::hostNotFound;
        default:
            return ConnectionCheckResult::unreachable;
    }
}

}  // namespace

void checkConnection(const QString& host, quint16 port, QObject* context, double timeoutSeconds,
                     std::function<void(ConnectionCheckResult)> done) {
    auto attempt = std::make_shared<Attempt>();
    attempt->socket = new QTcpSocket(context);
    attempt->done = std::move(done);
    QTcpSocket* socket = attempt->socket;
    QObject::connect(socket, &QTcpSocket::connected, socket,
                     [attempt] { Attempt::finish(attempt, ConnectionCheckResult::connected); });
    QObject::connect(socket, &QAbstractSocket::errorOccurred, socket,
                     [attempt](QAbstractSocket::SocketError error) { Attempt::finish(attempt, resultOf(error)); });
    Clock::shared().schedule(timeoutSeconds, socket,
                             [attempt] { Attempt::finish(attempt, ConnectionCheckResult::unreachable); });
    // Comes last, so that the slots and the timer are in place before any outcome.
    socket->connectToHost(host, port);
}

}  // namespace corvanel
