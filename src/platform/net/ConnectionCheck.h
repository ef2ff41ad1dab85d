#pragma once

#include <QString>
#include <QtGlobal>
#include <functional>

class QObject;

namespace corvanel {

// What one attempt to reach a server found.
enum class ConnectionCheckResult { connected, refused, hostNotFound, unreachable };

// Opens one TCP connection to `host`:`port` and closes it at once, to learn
// why a stream could not connect when the media framework does not say.
// `done` runs once on `context`'s thread; no answer within `timeoutSeconds`
// (monotonic) counts as unreachable. Nothing runs once `context` is gone.
void checkConnection(const QString& host, quint16 port, QObject* context, double timeoutSeconds,
                     std::function<void(ConnectionCheckResult)> done);

}  // namespace corvanel
