#pragma once

#include <QString>
#include <QtGlobal>

namespace corvanel {

class AudioEngine;
class OutputDeviceMonitor;

// The output device the audio engine last started on, against the system's
// default: when the default changes, the engine stops so that its next start
// takes the new device. Main thread.
class AudioOutputDeviceTracker {
public:
    // `monitor` may be null (no device is ever known).
    AudioOutputDeviceTracker(AudioEngine& engine, OutputDeviceMonitor* monitor);

    quint32 lastOutputDeviceID() const { return lastOutputDeviceID_; }
    void setLastOutputDeviceID(quint32 id) { lastOutputDeviceID_ = id; }
    quint32 defaultOutputDeviceID() const;
    // "Unknown" for id 0; the device's name and " (ID: n)", or "Unknown (ID: n)".
    QString outputDeviceName(quint32 id) const;
    // Before a start: stops the engine when the default device is not the
    // one it last started on, and takes the default as the last device.
    void checkOutputDevice();

private:
    AudioEngine& engine_;
    OutputDeviceMonitor* monitor_ = nullptr;
    quint32 lastOutputDeviceID_ = 0;
};

}  // namespace corvanel
