#pragma once

#include "platform/media/OutputDeviceMonitor.h"

#include <QHash>

namespace corvanel::test {

// An output-device monitor whose default device and list the test sets.
class FakeOutputDeviceMonitor final : public OutputDeviceMonitor {
public:
    OutputDevice defaultOutputDevice() const override { return device; }
    std::optional<QString> deviceName(quint32 id) const override {
        const auto it = names.constFind(id);
        return it == names.constEnd() ? std::nullopt : std::optional<QString>(*it);
    }
    QList<OutputDevice> outputDevices() const override { return devices; }
    // Replaces the list and announces it.
    void setDevices(const QList<OutputDevice>& next) {
        devices = next;
        Q_EMIT outputDevicesChanged();
    }
    // Makes `id` the default device and announces it.
    void switchTo(quint32 id, const QString& name = QString()) {
        device = OutputDevice{};
        device.id = id;
        device.description = name;
        if (!name.isEmpty())
            names.insert(id, name);
        Q_EMIT defaultOutputDeviceChanged(device);
    }

    OutputDevice device;
    QList<OutputDevice> devices;
    QHash<quint32, QString> names;
};

}  // namespace corvanel::test
