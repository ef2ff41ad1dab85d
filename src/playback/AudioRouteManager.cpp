/*
 * Sorts the default output device into an AudioRoute by keywords and passes changes on. A change
 * of the default runs through updateCurrentRoute() and classifyRoute() to setRoute(), which emits
 * the Qt signals, and after that the delegate is told if the route's kind differs. The list of
 * outputs is followed from construction, the default device only between startMonitoring() and
 * stopMonitoring(). The chosen output is separate state: it is checked against the list and
 * announced here, and has no effect on the route.
 */
#include "playback/AudioRouteManager.h"

#include "platform/media/OutputDeviceMonitor.h"
#include "platform/notify/Console.h"

#include <algorithm>

namespace corvanel {
namespace {

void print(const QString& line) { Console::print(QStringLiteral("[AudioRouteManager] ") + line); }

bool has(const QString& text, std::initializer_list<const char*> words) {
    for (const char* w : words)
        if (text.contains(QLatin1String(w), Qt::CaseInsensitive))
            return true;
    return false;
}

}  // namespace

AudioRouteManager::AudioRouteManager(OutputDeviceMonitor* monitor, QObject* parent)
    : QObject(parent), monitor_(monitor ? monitor : &OutputDeviceMonitor::system()) {
    // Gives currentRoute() a value before monitoring starts. No receiver can be connected yet, so
    // the signals sent from here reach nobody.
    updateCurrentRoute();
    // The list is followed from the start, monitoring or not: a chosen
    // output that is unplugged must not stay chosen.
    connect(monitor_, &OutputDeviceMonitor::outputDevicesChanged, this, [this] { handleOutputDevicesChanged(); });
}

AudioRouteManager::~AudioRouteManager() { stopMonitoring(); }

// The first match wins, so the order of the tests is part of the result. Properties reported for
// the device come first, and its free-text description is used only when they settle nothing.
AudioRoute AudioRouteManager::classifyRoute(const OutputDevice& device) {
    const QString& port = device.activePort;
    // Joining the port and its description lets one search cover both; a keyword found in either
    // is enough.
    const QString portText = port + QLatin1Char(' ') + device.activePortDescription;
    const QString& form = device.formFactor;
    const QString& bus = device.bus;
    // Tested before the form factor, so a Bluetooth device whose form factor is "headset" becomes
    // bluetoothHeadset and not headphones.
    if (bus.compare(QLatin1String("bluetooth"), Qt::CaseInsensitive) == 0 || device.name.startsWith(QLatin1String("bluez")))
        return AudioRoute::bluetoothHeadset;
    if (has(portText, {"headphone", "headset"}) || has(form, {"headphone", "headset"}))
        return AudioRoute::headphones;
    if (has(portText, {"hdmi", "displayport"}) || form.compare(QLatin1String("tv"), Qt::CaseInsensitive) == 0)
        return AudioRoute::hdmi;
    // Comes after the headphone test and before the speaker test: a USB device with form factor
    // "headset" counts as headphones, while one with a "speaker" port counts as usb.
    if (bus.compare(QLatin1String("usb"), Qt::CaseInsensitive) == 0)
        return AudioRoute::usb;
    if (has(device.name, {"raop"}))
        return AudioRoute::airPlay;
    if (has(portText, {"speaker", "lineout", "line-out", "line out"}) || has(form, {"internal", "speaker"}))
        return AudioRoute::builtInSpeaker;
    const QString name = device.description.toLower();
    if (has(name, {"headphone", "headset"}))
        return AudioRoute::headphones;
    if (has(name, {"bluetooth", "airpods"}))
        return AudioRoute::bluetoothHeadset;
    if (has(name, {"airplay"}))
        return AudioRoute::airPlay;
    if (has(name, {"built-in", "internal"}))
        return AudioRoute::builtInSpeaker;
    return AudioRoute::unknown;
}

void AudioRouteManager::startMonitoring() {
    // A second connection would make each change of the default run the handler twice.
    if (isMonitoring_) {
        print(QStringLiteral("Already monitoring"));
        return;
    }
    print(QStringLiteral("Starting audio route monitoring..."));
    listener_ = connect(monitor_, &OutputDeviceMonitor::defaultOutputDeviceChanged, this,
                        [this] { handleDefaultOutputDeviceChanged(); });
    isMonitoring_ = true;
    print(QStringLiteral("✅ Audio route monitoring started"));
}

void AudioRouteManager::stopMonitoring() {
    if (!isMonitoring_)
        return;
    print(QStringLiteral("Stopping audio route monitoring..."));
    // Drops only the stored connection. The one for outputDevicesChanged made in the constructor
    // stays, so a chosen output that disappears is still noticed.
    disconnect(listener_);
    listener_ = {};
    isMonitoring_ = false;
    print(QStringLiteral("Audio route monitoring stopped"));
}

// The route and the headphones flag are compared separately. Going from headphones to
// bluetoothHeadset emits currentRouteChanged alone, because both are external; going from
// headphones to usb emits both signals.
void AudioRouteManager::setRoute(AudioRoute route) {
    const bool headphones = isExternal(route);
    const bool changed = route != currentRoute_;
    currentRoute_ = route;
    if (changed)
        Q_EMIT currentRouteChanged();
    if (headphones != isHeadphonesConnected_) {
        isHeadphonesConnected_ = headphones;
        Q_EMIT isHeadphonesConnectedChanged(headphones);
    }
}

AudioRoute AudioRouteManager::updateCurrentRoute() {
    const OutputDevice device = monitor_->defaultOutputDevice();
    // An ID of 0 means there is no default device to classify.
    if (device.id == 0) {
        setRoute(AudioRoute::unknown);
        return AudioRoute::unknown;
    }
    currentDeviceID_ = device.id;
    const QString name = device.description.isEmpty() ? QStringLiteral("Unknown") : device.description;
    print(QStringLiteral("Device: ") + name + QStringLiteral(", Transport: ") +
          (device.bus.isEmpty() ? QStringLiteral("unknown") : device.bus) +
          (device.activePort.isEmpty() ? QString() : QStringLiteral(", Port: ") + device.activePort));
    const AudioRoute route = classifyRoute(device);
    setRoute(route);
    print(QStringLiteral("Current route: ") + displayName(route));
    return route;
}

QList<OutputDevice> AudioRouteManager::outputDevices() const { return monitor_->outputDevices(); }

QString AudioRouteManager::defaultOutputDeviceName() const { return monitor_->defaultOutputDevice().name; }

bool AudioRouteManager::hasMultipleRoutes() const { return monitor_->outputDevices().size() > 1; }

namespace {
bool listed(const QList<OutputDevice>& devices, const QString& name) {
    return std::any_of(devices.begin(), devices.end(), [&](const OutputDevice& d) { return d.name == name; });
}
}  // namespace

void AudioRouteManager::setChosenOutputDevice(const QString& name) {
    // The empty name skips the list check because it selects the system default, which is not an
    // entry in the list. Choosing the current name again emits nothing.
    if (name == chosenOutputDevice_ || (!name.isEmpty() && !listed(monitor_->outputDevices(), name)))
        return;
    chosenOutputDevice_ = name;
    Q_EMIT chosenOutputDeviceChanged(name);
}

void AudioRouteManager::handleOutputDevicesChanged() {
    // The choice is cleared before either signal goes out, so a receiver of outputDevicesChanged
    // that reads both the list and the choice finds them in agreement.
    const bool lost = !chosenOutputDevice_.isEmpty() && !listed(monitor_->outputDevices(), chosenOutputDevice_);
    if (lost)
        chosenOutputDevice_.clear();
    Q_EMIT outputDevicesChanged();
    if (lost)
        Q_EMIT chosenOutputDeviceChanged(chosenOutputDevice_);
}

void AudioRouteManager::handleDefaultOutputDeviceChanged() {
    print(QStringLiteral("Default output device changed"));
    // Must be read first, since updateCurrentRoute() overwrites currentRoute_.
    const AudioRoute old = currentRoute_;
    const AudioRoute route = updateCurrentRoute();
    // A switch between two devices of the same kind, such as one usb output to another, updates
    // the device ID but does not reach the delegate.
    if (old == route) {
        print(QStringLiteral("Route unchanged: ") + displayName(route));
        return;
    }
    print(QStringLiteral("🔄 Route changed: ") + displayName(old) + QStringLiteral(" → ") + displayName(route));
    if (delegate_)
        delegate_->handleAudioRouteChange(old, route);
}

}  // namespace corvanel
