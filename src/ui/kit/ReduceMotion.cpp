/*
 * Keeps one flag in step with the desktop's animation setting, through a first asynchronous read
 * and then the portal's change signal. Both paths end in apply(), which turns the value round,
 * drops repeats and tells listeners.
 */
#include "ui/kit/ReduceMotion.h"

#include "platform/desktop/PortalValue.h"

#include <QDBusConnection>
#include <QDBusMessage>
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

}  // namespace

ReduceMotion& ReduceMotion::shared() {
    auto& slot = sharedSlot();
    if (!slot)
        slot = std::make_unique<PortalReduceMotion>();
    return *slot;
}

// Destroys the instance held before, so references from shared() and connections to it end here.
// After nullptr the next shared() call builds a portal one.
void ReduceMotion::setShared(std::unique_ptr<ReduceMotion> instance) { sharedSlot() = std::move(instance); }

PortalReduceMotion::PortalReduceMotion(QObject* parent) : ReduceMotion(parent) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    // Subscribed before the read is sent, so a change made while the reply is under way is still
    // heard.
    bus.connect(kService, kPath, kInterface, QStringLiteral("SettingChanged"), this,
                SLOT(onSettingChanged(QString, QString, QDBusVariant)));
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Read"));
    call << kNamespace << kKey;
    readPortalValue(this, call, [this](const QVariant& value) { apply(value); });
}

void PortalReduceMotion::onSettingChanged(const QString& nameSpace, const QString& key, const QDBusVariant& value) {
    // The portal announces changes of all its settings through this one signal.
    if (nameSpace == kNamespace && key == kKey)
        apply(unwrapPortalValue(value.variant()));
}

void PortalReduceMotion::apply(const QVariant& value) {
    // A value of another type leaves the last known state alone.
    if (value.typeId() != QMetaType::Bool)
        return;
    // The setting says animations are on, the flag says motion is reduced: false becomes true.
    const bool enabled = !value.toBool();
    if (enabled == enabled_)
        return;
    enabled_ = enabled;
    Q_EMIT changed(enabled);
}

}  // namespace corvanel
