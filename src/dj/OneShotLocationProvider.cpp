/*
 * Turns the location service's callbacks into one answer per request. requestLocation() stores the
 * completion, starts the time-out and asks for a fix at once or after authorization is granted. A
 * fix, a refusal, an error, the time-out, a newer request and destruction all meet in finish(),
 * where the first to arrive answers and later ones find nothing waiting.
 */
#include "dj/OneShotLocationProvider.h"

namespace corvanel {

OneShotLocationProvider::OneShotLocationProvider(std::unique_ptr<LocationService> manager, double timeout,
                                                 QObject* parent)
    : QObject(parent), manager_(manager ? std::move(manager) : makeSystemLocationService()), timeout_(timeout) {}

OneShotLocationProvider::~OneShotLocationProvider() {
    // Nobody is left waiting for ever.
    finish(std::nullopt);
    // Cleared before stopping, so the service no longer calls into an object being destroyed.
    manager_->setDelegate(nullptr);
    manager_->stop();
}

void OneShotLocationProvider::requestLocation(Completion completion) {
    finish(std::nullopt);
    continuation_ = std::move(completion);
    asked_ = false;
    manager_->setDelegate(this);
    // Scheduled before the status is checked, because an immediate refusal ends in finish(), which
    // must find the timer to cancel it.
    timer_ = Clock::shared().schedule(timeout_, this, [this] { finish(std::nullopt); });
    switch (manager_->authorizationStatus()) {
        case LocationAuthorizationStatus::restricted:
        case LocationAuthorizationStatus::denied:
            finish(std::nullopt);
            break;
        case LocationAuthorizationStatus::authorizedAlways:
        case LocationAuthorizationStatus::authorizedWhenInUse:
            askOnce();
            break;
        case LocationAuthorizationStatus::notDetermined:
            // The answer comes through locationServiceDidChangeAuthorization().
            manager_->requestAuthorization();
            break;
    }
}

void OneShotLocationProvider::askOnce() {
    // Authorization may change twice, say from when-in-use to always; the service is still asked
    // once per request.
    if (!continuation_ || asked_)
        return;
    asked_ = true;
    manager_->requestLocation();
}

void OneShotLocationProvider::locationServiceDidChangeAuthorization() {
    switch (manager_->authorizationStatus()) {
        case LocationAuthorizationStatus::restricted:
        case LocationAuthorizationStatus::denied:
            finish(std::nullopt);
            break;
        case LocationAuthorizationStatus::authorizedAlways:
        case LocationAuthorizationStatus::authorizedWhenInUse:
            askOnce();
            break;
        case LocationAuthorizationStatus::notDetermined:
            break;  // still asking; the time-out bounds the wait
    }
}

void OneShotLocationProvider::locationServiceDidUpdateLocations(const QList<Location>& locations) {
    finish(locations.isEmpty() ? std::nullopt : std::optional<Location>(locations.first()));
}

void OneShotLocationProvider::locationServiceDidFail(const QString&) { finish(std::nullopt); }

void OneShotLocationProvider::finish(std::optional<Location> location) {
    if (!continuation_)
        return;
    Completion completion = std::move(*continuation_);
    // Emptied before the completion runs, so a completion that asks for another fix does not have
    // its new request wiped.
    continuation_.reset();
    timer_.cancel();
    asked_ = false;
    // One fix is all we wanted: the service can rest.
    manager_->stop();
    if (completion)
        completion(location);
}

}  // namespace corvanel
