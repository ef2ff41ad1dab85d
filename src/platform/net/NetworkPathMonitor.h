#pragma once

#include <QObject>
#include <functional>

namespace corvanel {

// What the system says about the current network path.
struct NetworkPath {
    bool satisfied = true;     // a usable connection exists
    bool expensive = false;    // metered (mobile hotspot, capped plan)
    bool constrained = false;  // the user asked to save data
    bool operator==(const NetworkPath&) const = default;
};

// Follows the system's network path. start() delivers the current path as
// soon as it is known and every change after it, until the monitor is
// destroyed.
class NetworkPathMonitor {
public:
    using Handler = std::function<void(const NetworkPath&)>;
    virtual ~NetworkPathMonitor() = default;
    virtual void start(Handler handler) = 0;
};

// The system's network state through QNetworkInformation (NetworkManager on
// Linux). Without a usable backend nothing is ever delivered, so users of the
// path keep counting the machine as online. Lives on the main thread.
class SystemNetworkPathMonitor final : public NetworkPathMonitor {
public:
    void start(Handler handler) override;

private:
    void deliver();
    Handler handler_;
    QObject context_;  // ends the connections with the monitor
};

}  // namespace corvanel
