#pragma once

#include <QDBusVariant>
#include <QObject>
#include <memory>

namespace corvanel {

// The desktop's reduce-motion wish: on when the desktop settings portal says
// "org.gnome.desktop.interface" "enable-animations" is false. Off when no
// portal answers. Follows the portal's change signal. Main thread.
class ReduceMotion : public QObject {
    Q_OBJECT
public:
    explicit ReduceMotion(QObject* parent = nullptr) : QObject(parent) {}
    ~ReduceMotion() override = default;

    virtual bool isEnabled() const = 0;

    // The portal-backed instance, created on first use.
    static ReduceMotion& shared();
    // Replaces the process-wide instance (tests); nullptr restores the portal one.
    static void setShared(std::unique_ptr<ReduceMotion> instance);

Q_SIGNALS:
    void changed(bool enabled);
};

// Reads the portal over the session bus, asynchronously.
class PortalReduceMotion final : public ReduceMotion {
    Q_OBJECT
public:
    explicit PortalReduceMotion(QObject* parent = nullptr);
    bool isEnabled() const override { return enabled_; }

private Q_SLOTS:
    void onSettingChanged(const QString& nameSpace, const QString& key, const QDBusVariant& value);

private:
    void apply(const QVariant& value);
    bool enabled_ = false;
};

// A switch for tests.
class FixedReduceMotion final : public ReduceMotion {
    Q_OBJECT
public:
    explicit FixedReduceMotion(bool enabled = false, QObject* parent = nullptr) : ReduceMotion(parent), enabled_(enabled) {}
    bool isEnabled() const override { return enabled_; }
    void setEnabled(bool enabled) {
        if (enabled_ == enabled)
            return;
        enabled_ = enabled;
        Q_EMIT changed(enabled);
    }

private:
    bool enabled_;
};

}  // namespace corvanel
