#pragma once

#include <QString>

namespace corvanel {

// The kind of the default audio output.
enum class AudioRoute { builtInSpeaker, headphones, bluetoothHeadset, airPlay, hdmi, usb, unknown };

// "Built-in Speaker", "Headphones", "Bluetooth Headset", "AirPlay", "HDMI", "USB Audio", "Unknown".
inline QString displayName(AudioRoute route) {
    switch (route) {
    case AudioRoute::builtInSpeaker:
        return QStringLiteral("Built-in Speaker");
    case AudioRoute::headphones:
        return QStringLiteral("Headphones");
    case AudioRoute::bluetoothHeadset:
        return QStringLiteral("Bluetooth Headset");
    case AudioRoute::airPlay:
        return QStringLiteral("AirPlay");
    case AudioRoute::hdmi:
        return QStringLiteral("HDMI");
    case AudioRoute::usb:
        return QStringLiteral("USB Audio");
    case AudioRoute::unknown:
        return QStringLiteral("Unknown");
    }
    return QStringLiteral("Unknown");
}

// Headphones, a Bluetooth headset and AirPlay: going away pauses playback.
inline bool isExternal(AudioRoute route) {
    return route == AudioRoute::headphones || route == AudioRoute::bluetoothHeadset || route == AudioRoute::airPlay;
}

// Told when the default output changes kind; always on the main thread.
class AudioRouteManagerDelegate {
public:
    virtual ~AudioRouteManagerDelegate() = default;
    virtual void handleAudioRouteChange(AudioRoute from, AudioRoute to) = 0;
};

// Watches the default output device and reports changes of its route.
class AudioRouteMonitor {
public:
    virtual ~AudioRouteMonitor() = default;
    // Not owned; held weakly.
    virtual void setDelegate(AudioRouteManagerDelegate* delegate) = 0;
    virtual void startMonitoring() = 0;
    virtual AudioRoute currentRoute() const = 0;
};

}  // namespace corvanel
