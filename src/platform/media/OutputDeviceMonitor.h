#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <optional>

namespace corvanel {

// An audio output (a sink) as the sound server reports it.
struct OutputDevice {
    quint32 id = 0;       // 0: unknown
    QString name;         // the server's name for it
    QString description;  // what the user sees ("Built-in Audio Analog Stereo")
    QString activePort;   // e.g. "analog-output-headphones"; empty when it has none
    QString activePortDescription;
    QString formFactor;  // "speaker", "headphone", "headset", "hdmi", "tv", ... when known
    QString bus;         // "pci", "usb", "bluetooth", ... when known
    bool operator==(const OutputDevice&) const = default;
};

// Follows the default output device and the list of them. Reads never block:
// they return what was last learnt from the server. Changes are announced on
// the main thread.
class OutputDeviceMonitor : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The default output device; id 0 when it is not known (no server).
    virtual OutputDevice defaultOutputDevice() const = 0;
    quint32 defaultOutputDeviceID() const { return defaultOutputDevice().id; }
    // The description of a device that the server knows, if any.
    virtual std::optional<QString> deviceName(quint32 id) const = 0;
    // Every output device the server knows, in its order; empty when none
    // is known.
    virtual QList<OutputDevice> outputDevices() const { return {}; }

    // The monitor of the process (the sound server's), created on first use.
    static OutputDeviceMonitor& system();
    // Replaces it (tests); nullptr restores the system monitor.
    static void setSystem(OutputDeviceMonitor* monitor);

Q_SIGNALS:
    // The default device changed, or the port it plays through did.
    void defaultOutputDeviceChanged(const corvanel::OutputDevice& device);
    // A device came, went, or changed.
    void outputDevicesChanged();
};

}  // namespace corvanel
Q_DECLARE_METATYPE(corvanel::OutputDevice)
