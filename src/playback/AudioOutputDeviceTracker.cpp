/*
 * Compares the system's default output with the device recorded earlier and stops a running engine
 * when the two differ. Nothing here starts the engine: AudioService::playInternal() runs the check
 * just before it tests whether the engine is running, so a stop made here leads straight to a
 * start on the new device. A device ID of 0 stands for "no known device" throughout.
 */
#include "playback/AudioOutputDeviceTracker.h"

#include "platform/media/AudioEngine.h"
#include "platform/media/OutputDeviceMonitor.h"
#include "platform/notify/Console.h"

namespace corvanel {

AudioOutputDeviceTracker::AudioOutputDeviceTracker(AudioEngine& engine, OutputDeviceMonitor* monitor)
    : engine_(engine), monitor_(monitor) {}

quint32 AudioOutputDeviceTracker::defaultOutputDeviceID() const {
    return monitor_ ? monitor_->defaultOutputDeviceID() : 0;
}

void AudioOutputDeviceTracker::checkOutputDevice() {
    const quint32 current = defaultOutputDeviceID();
    // Both IDs must be known before a change counts. With 41 recorded and 57 now the default, a
    // running engine is stopped; with 0 recorded, as after AudioService::stop(), the default is
    // only noted.
    if (lastOutputDeviceID_ != 0 && current != 0 && current != lastOutputDeviceID_) {
        Console::print(
            QStringLiteral("🔊 [AudioService] Output device changed, restarting engine to reclaim device..."));
        Console::print(QStringLiteral("   → Previous device ID: ") + QString::number(lastOutputDeviceID_));
        Console::print(QStringLiteral("   → Current device ID: ") + QString::number(current) + QStringLiteral(" (") +
                       outputDeviceName(current) + QStringLiteral(")"));
        // The engine's stop is complete before its next start runs, so no
        // settling pause is needed.
        if (engine_.isRunning())
            engine_.stop();
    }
    lastOutputDeviceID_ = current;
}

QString AudioOutputDeviceTracker::outputDeviceName(quint32 id) const {
    if (id == 0)
        return QStringLiteral("Unknown");
    const auto name = monitor_ ? monitor_->deviceName(id) : std::nullopt;
    if (!name)
        return QStringLiteral("Unknown (ID: ") + QString::number(id) + QStringLiteral(")");
    return *name + QStringLiteral(" (ID: ") + QString::number(id) + QStringLiteral(")");
}

}  // namespace corvanel
