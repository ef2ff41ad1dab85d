/*
 * Keeps a cached power-saver flag in step with the desktop portal over D-Bus. The constructor
 * subscribes to property changes, then asks for the current value; both answers go through one
 * method that drops wrong types and repeats before it signals a change. The process-wide instance
 * is made on first use and lives in a replaceable slot.
 */
#include "platform/desktop/PowerSaverMonitor.h"

#include "platform/desktop/PortalValue.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>

namespace corvanel {
namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.PowerProfileMonitor");
const QString kProperty = QStringLiteral("power-saver-enabled");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

std::unique_ptr<PowerSaverMonitor>& sharedSlot() {
    static std::unique_ptr<PowerSaverMonitor> slot;
    return slot;
}

}  // namespace

PowerSaverMonitor& PowerSaverMonitor::shared() {
    auto& slot = sharedSlot();
    if (!slot)
        slot = std::make_unique<PortalPowerSaverMonitor>();
    return *slot;
}

// Destroys the previous instance, so references taken from shared() before this call end here.
void PowerSaverMonitor::setShared(std::unique_ptr<PowerSaverMonitor> instance) { sharedSlot() = std::move(instance); }

PortalPowerSaverMonitor::PortalPowerSaverMonitor(QObject* parent) : PowerSaverMonitor(parent) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    // Subscribed before the read below, so a change that falls between the two is not missed.
    bus.connect(kService, kPath, kProperties, QStringLiteral("PropertiesChanged"), this,
                SLOT(onPropertiesChanged(QDBusMessage)));
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kProperties, QStringLiteral("Get"));
    call << kInterface << kProperty;
    readPortalValue(this, call, [this](const QVariant& value) { apply(value); });
}

void PortalPowerSaverMonitor::onPropertiesChanged(const QDBusMessage& message) {
    const QList<QVariant> args = message.arguments();
    // The signal's arguments are the interface name, the changed properties and the invalidated
    // names; other interfaces on this path are ignored.
    if (args.size() < 2 || args[0].toString() != kInterface)
        return;
    const QVariantMap changed = qdbus_cast<QVariantMap>(args[1]);
    const auto it = changed.constFind(kProperty);
    if (it != changed.constEnd())
        apply(unwrapPortalValue(*it));
}

void PortalPowerSaverMonitor::apply(const QVariant& value) {
    if (value.typeId() != QMetaType::Bool)
        return;
    const bool enabled = value.toBool();
    // The flag starts as false, so a first reply of false emits nothing.
    if (enabled == enabled_)
        return;
    enabled_ = enabled;
    Q_EMIT changed(enabled);
}

}  // namespace corvanel
