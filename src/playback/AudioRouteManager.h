#pragma once

#include "playback/AudioRoute.h"

#include <QObject>
#include <QPointer>

namespace corvanel {

class OutputDeviceMonitor;
struct OutputDevice;

// Watches the default audio output (through the sound server) and classifies
// it into an AudioRoute; tells its delegate when the route's kind changes.
// A jack plugged into the same card shows as a change of that sink's port.
// Main thread.
class AudioRouteManager : public QObject, public AudioRouteMonitor {
    Q_OBJECT
public:
    // Over the given monitor (the system's when null); reads the route once.
    explicit AudioRouteManager(OutputDeviceMonitor* monitor = nullptr, QObject* parent = nullptr);
    ~AudioRouteManager() override;

    void setDelegate(AudioRouteManagerDelegate* delegate) override { delegate_ = delegate; }
    AudioRouteManagerDelegate* delegate() const { return delegate_; }
    void startMonitoring() override;
    void stopMonitoring();
    bool isMonitoring() const { return isMonitoring_; }
    AudioRoute currentRoute() const override { return currentRoute_; }
    // Headphones, a Bluetooth headset or AirPlay.
    bool isHeadphonesConnected() const { return isHeadphonesConnected_; }
    quint32 currentDeviceID() const { return currentDeviceID_; }

    // Reads the default device and sets the route from it.
    AudioRoute updateCurrentRoute();
    void handleDefaultOutputDeviceChanged();

    // The route of a device: by its bus, active port, form factor and name,
    // then by the keywords of its description.
    static AudioRoute classifyRoute(const OutputDevice& device);

Q_SIGNALS:
    void currentRouteChanged();
    void isHeadphonesConnectedChanged(bool connected);

private:
    void setRoute(AudioRoute route);

    OutputDeviceMonitor* monitor_;
    AudioRouteManagerDelegate* delegate_ = nullptr;
    AudioRoute currentRoute_ = AudioRoute::unknown;
    bool isHeadphonesConnected_ = false;
    bool isMonitoring_ = false;
    quint32 currentDeviceID_ = 0;
    QMetaObject::Connection listener_;
};

}  // namespace corvanel
