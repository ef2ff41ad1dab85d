#pragma once

#include <QList>
#include <QString>
#include <memory>

namespace corvanel {

// A position on Earth, in degrees; accuracy in metres.
struct Location {
    double latitude = 0;
    double longitude = 0;
    double accuracy = 0;
    bool operator==(const Location&) const = default;
};

// The codes are the ones the location callbacks are specified with.
enum class LocationAuthorizationStatus : int {
    notDetermined = 0,
    restricted = 1,
    denied = 2,
    authorizedAlways = 3,
    authorizedWhenInUse = 4,
};

// Hears a location service; called on the main thread.
class LocationServiceDelegate {
public:
    virtual ~LocationServiceDelegate() = default;
    virtual void locationServiceDidChangeAuthorization() = 0;
    virtual void locationServiceDidUpdateLocations(const QList<Location>& locations) = 0;
    virtual void locationServiceDidFail(const QString& error) = 0;
};

// The system's location service. Main thread; nothing blocks.
class LocationService {
public:
    virtual ~LocationService() = default;
    virtual void setDelegate(LocationServiceDelegate* delegate) = 0;
    virtual LocationAuthorizationStatus authorizationStatus() const = 0;
    // Asks for access; the answer comes as an authorization change.
    virtual void requestAuthorization() = 0;
    // Asks for one location; it comes as an update (or a failure).
    virtual void requestLocation() = 0;
    // Stops whatever it was doing for us.
    virtual void stop() = 0;
};

// The system's service: GeoClue on the system bus.
std::unique_ptr<LocationService> makeSystemLocationService();

}  // namespace corvanel
