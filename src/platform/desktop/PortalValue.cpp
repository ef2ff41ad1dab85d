/*
 * Asks the session bus for one value without blocking and strips the D-Bus variant wrappers before
 * a callback sees it.
 */
#include "platform/desktop/PortalValue.h"

#include <QDBusConnection>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>

namespace corvanel {

QVariant unwrapPortalValue(QVariant value) {
    // Stops after three layers; a value that is not a QDBusVariant passes through unchanged.
    for (int i = 0; i < 3 && value.userType() == qMetaTypeId<QDBusVariant>(); ++i)
        value = value.value<QDBusVariant>().variant();
    return value;
}

void readPortalValue(QObject* owner, const QDBusMessage& call, std::function<void(const QVariant&)> apply) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    // The owner is both parent and connection context, so destroying it deletes the watcher and
    // drops the callback.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 2000), owner);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, owner,
                     [apply = std::move(apply)](QDBusPendingCallWatcher* w) {
                         w->deleteLater();
                         const QDBusMessage reply = w->reply();
                         if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
                             apply(unwrapPortalValue(reply.arguments().constFirst()));
                     });
}

}  // namespace corvanel
