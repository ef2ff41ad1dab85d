#pragma once

#include "playback/AudioRoute.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

namespace corvanel {

class OutputDeviceMonitor;
struct OutputDevice;

// Watches the default audio output (through the sound server) and classifies
// it into an AudioRoute; tells its delegate when the route's kind changes.
// A jack plugged into the same card shows as a change of that sink's port.
// Also keeps the list of outputs and the one chosen for video and stream
// playback, which falls back to the default when it goes away. Main thread.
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

    // Every output the sound server knows, in its order.
    QList<OutputDevice> outputDevices() const;
    // More than one output to choose from.
    bool hasMultipleRoutes() const;
    // The sink name chosen for video and stream playback; empty: the system
    // default.
    QString chosenOutputDevice() const { return chosenOutputDevice_; }
    // The sink the system plays to when nothing is chosen; empty when unknown.
    QString defaultOutputDeviceName() const;
    // Chooses a sink by name (empty: the default); a name the server does not
    // list is refused and the choice stays.
    void setChosenOutputDevice(const QString& name);

    // Reads the default device and sets the route from it.
    AudioRoute updateCurrentRoute();
    void handleDefaultOutputDeviceChanged();

    // The route of a device: by its bus, active port, form factor and name,
    // then by the keywords of its description.
    static AudioRoute classifyRoute(const OutputDevice& device);

Q_SIGNALS:
    void currentRouteChanged();
    void isHeadphonesConnectedChanged(bool connected);
    void outputDevicesChanged();
    void chosenOutputDeviceChanged(const QString& name);

private:
    void setRoute(AudioRoute route);
    void handleOutputDevicesChanged();

    OutputDeviceMonitor* monitor_;
    AudioRouteManagerDelegate* delegate_ = nullptr;
    AudioRoute currentRoute_ = AudioRoute::unknown;
    bool isHeadphonesConnected_ = false;
    bool isMonitoring_ = false;
    quint32 currentDeviceID_ = 0;
    QMetaObject::Connection listener_;
    QString chosenOutputDevice_;
};

}  // namespace corvanel
