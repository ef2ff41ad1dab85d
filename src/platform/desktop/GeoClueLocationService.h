#pragma once

#include "platform/desktop/LocationService.h"

#include <QDBusConnection>
#include <QObject>
#include <optional>

class QDBusMessage;
class QDBusPendingCallWatcher;

namespace corvanel {

// GeoClue2 over D-Bus: a client of the manager with our desktop id and city
// accuracy. Access refused -> denied; no GeoClue on the bus -> restricted;
// started -> authorized always; its LocationUpdated -> the location.
class GeoClueLocationService : public QObject, public LocationService {
    Q_OBJECT
public:
    explicit GeoClueLocationService(QDBusConnection bus = QDBusConnection::systemBus(),
                                    QString desktopId = QStringLiteral("kavio"), QObject* parent = nullptr);
    ~GeoClueLocationService() override;

    void setDelegate(LocationServiceDelegate* delegate) override { delegate_ = delegate; }
    LocationAuthorizationStatus authorizationStatus() const override { return status_; }
    void requestAuthorization() override;
    void requestLocation() override;
    void stop() override;

    static constexpr quint32 kCityAccuracy = 4;

private Q_SLOTS:
    void locationUpdated(const QDBusMessage& message);

private:
    void setStatus(LocationAuthorizationStatus status);
    void failed(const QString& errorName, const QString& message);
    void started();
    void fetchLocation(const QString& path);

    QDBusConnection bus_;
    QString desktopId_;
    LocationServiceDelegate* delegate_ = nullptr;
    LocationAuthorizationStatus status_ = LocationAuthorizationStatus::notDetermined;
    QString clientPath_;
    bool asking_ = false;
    bool running_ = false;
    bool wantsLocation_ = false;
    std::optional<Location> latest_;
};

}  // namespace corvanel
