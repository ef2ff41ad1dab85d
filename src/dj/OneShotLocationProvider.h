#pragma once

#include "platform/desktop/LocationService.h"
#include "platform/dispatch/Clock.h"

#include <QObject>
#include <functional>
#include <memory>
#include <optional>

namespace corvanel {

// One location fix for the DJ's context. A request always ends: with the
// first location, or with none on a refusal, an error, after `timeout`
// seconds or when the provider goes away. Access "when in use" counts as
// granted. Main thread.
class OneShotLocationProvider : public QObject, public LocationServiceDelegate {
    Q_OBJECT
public:
    using Completion = std::function<void(std::optional<Location>)>;

    // Without a service: GeoClue on the system bus.
    explicit OneShotLocationProvider(std::unique_ptr<LocationService> manager = nullptr, double timeout = 10,
                                     QObject* parent = nullptr);
    ~OneShotLocationProvider() override;

    LocationService& manager() const { return *manager_; }
    bool hasPendingRequest() const { return bool(continuation_); }

    // Asks for a fix; a request still waiting ends first with none.
    void requestLocation(Completion completion);

    void locationServiceDidChangeAuthorization() override;
    void locationServiceDidUpdateLocations(const QList<Location>& locations) override;
    void locationServiceDidFail(const QString& error) override;

private:
    void finish(std::optional<Location> location);
    void askOnce();

    std::unique_ptr<LocationService> manager_;
    std::optional<Completion> continuation_;
    double timeout_;
    TimerHandle timer_;
    bool asked_ = false;
};

}  // namespace corvanel
