#pragma once

#include <QDBusMessage>
#include <QVariant>
#include <functional>

class QObject;

namespace corvanel {

// The value inside the one or two variants the desktop portal wraps it in.
QVariant unwrapPortalValue(QVariant value);

// Sends `call` on the session bus (2 s at most) and hands the first argument
// of its reply, unwrapped, to `apply` on `owner`'s thread; nothing on an error,
// no bus or once `owner` is gone.
void readPortalValue(QObject* owner, const QDBusMessage& call, std::function<void(const QVariant&)> apply);

}  // namespace corvanel
