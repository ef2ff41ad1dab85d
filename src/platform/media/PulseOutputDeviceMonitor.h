#pragma once

#include "platform/media/OutputDeviceMonitor.h"

#include <memory>

namespace corvanel {

// The output devices through libpulse (PulseAudio, or PipeWire through
// pipewire-pulse): the sinks and the default one, each with its description,
// active port, form factor and bus, kept up to date by the server's change
// events on libpulse's own thread. Without a server everything reads as
// unknown; a lost server is retried every few seconds. A device's id is its
// sink index plus one.
class PulseOutputDeviceMonitor final : public OutputDeviceMonitor {
    Q_OBJECT
public:
    explicit PulseOutputDeviceMonitor(QObject* parent = nullptr);
    ~PulseOutputDeviceMonitor() override;

    OutputDevice defaultOutputDevice() const override;
    std::optional<QString> deviceName(quint32 id) const override;
    QList<OutputDevice> outputDevices() const override;
    // Whether the server connection is up.
    bool isConnected() const;

    struct Impl;

private:
    std::unique_ptr<Impl> d;
};

}  // namespace corvanel
