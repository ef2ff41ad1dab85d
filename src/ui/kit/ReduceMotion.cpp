#include "ui/kit/ReduceMotion.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace corvanel {
namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kNamespace = QStringLiteral("org.gnome.desktop.interface");
const QString kKey = QStringLiteral("enable-animations");

std::unique_ptr<ReduceMotion>& sharedSlot() {
    static std::unique_ptr<ReduceMotion> slot;
    return slot;
}

// The portal's Read wraps the value in one or two variants.
QVariant unwrap(QVariant value) {
    for (int i = 0; i < 3 && value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>(); ++i)
        value = value.value<QDBusVariant>().variant();
    return value;
}

}  // namespace

ReduceMotion& ReduceMotion::shared() {
    auto& slot = sharedSlot();
    if (!slot)
        slot = std::make_unique<PortalReduceMotion>();
    return *slot;
}

void ReduceMotion::setShared(std::unique_ptr<ReduceMotion> instance) { sharedSlot() = std::move(instance); }

PortalReduceMotion::PortalReduceMotion(QObject* parent) : ReduceMotion(parent) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    bus.connect(kService, kPath, kInterface, QStringLiteral("SettingChanged"), this,
                SLOT(onSettingChanged(QString, QString, QDBusVariant)));
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Read"));
    call << kNamespace << kKey;
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 2000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        const QDBusMessage reply = w->reply();
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
            apply(unwrap(reply.arguments().constFirst()));
    });
}

void PortalReduceMotion::onSettingChanged(const QString& nameSpace, const QString& key, const QDBusVariant& value) {
    if (nameSpace == kNamespace && key == kKey)
        apply(unwrap(value.variant()));
}

void PortalReduceMotion::apply(const QVariant& value) {
    if (value.typeId() != QMetaType::Bool)
        return;
    const bool enabled = !value.toBool();
    if (enabled == enabled_)
        return;
    enabled_ = enabled;
    Q_EMIT changed(enabled);
}

}  // namespace corvanel
