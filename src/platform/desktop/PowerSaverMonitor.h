#pragma once

#include <QObject>
#include <memory>

class QDBusMessage;

namespace corvanel {

// Whether the system asks programs to save power: the desktop portal's
// PowerProfileMonitor "power-saver-enabled", read once and followed through
// its property changes. False where no portal answers. Main thread.
class PowerSaverMonitor : public QObject {
    Q_OBJECT
public:
    explicit PowerSaverMonitor(QObject* parent = nullptr) : QObject(parent) {}
    virtual bool isPowerSaverEnabled() const = 0;

    static PowerSaverMonitor& shared();
    // Replaces the process-wide instance (tests); nullptr restores the portal one.
    static void setShared(std::unique_ptr<PowerSaverMonitor> instance);

Q_SIGNALS:
    void changed(bool enabled);
};

class PortalPowerSaverMonitor final : public PowerSaverMonitor {
    Q_OBJECT
public:
    explicit PortalPowerSaverMonitor(QObject* parent = nullptr);
    bool isPowerSaverEnabled() const override { return enabled_; }

private Q_SLOTS:
    void onPropertiesChanged(const QDBusMessage& message);

private:
    void apply(const QVariant& value);
    bool enabled_ = false;
};

}  // namespace corvanel
