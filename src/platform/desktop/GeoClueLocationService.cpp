/*
 * Gets the device's position from GeoClue2 through a chain of asynchronous D-Bus calls: GetClient,
 * property setup, Start, then a GetAll for each usable LocationUpdated signal. An error reply on
 * the way to Start ends in failed(), which turns it into a status or a failure message. asking_
 * covers the wait for Start's reply and running_ the time after it, so a repeated request doesn't
 * begin a second chain. The newest position stays in latest_ and answers later requests until
 * stop() clears it.
 */
#include "platform/desktop/GeoClueLocationService.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QPointer>
#include <cmath>

namespace corvanel {
namespace {

const QString kService = QStringLiteral("org.freedesktop.GeoClue2");
const QString kManagerPath = QStringLiteral("/org/freedesktop/GeoClue2/Manager");
const QString kManager = QStringLiteral("org.freedesktop.GeoClue2.Manager");
const QString kClient = QStringLiteral("org.freedesktop.GeoClue2.Client");
const QString kLocation = QStringLiteral("org.freedesktop.GeoClue2.Location");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

// Errors that mean the service can't be reached, as opposed to one that refused or failed;
// failed() reports these as restricted.
bool isNoService(const QString& name) {
    return name == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") ||
           name == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner") ||
           name == QLatin1String("org.freedesktop.DBus.Error.Disconnected") ||
           name == QLatin1String("org.freedesktop.DBus.Error.NoServer") ||
           name == QLatin1String("org.freedesktop.DBus.Error.Spawn.ServiceNotFound");
}

// Runs `done` with the reply of `call` on the main thread; a context gone drops it.
template <class Done>
void whenReplied(QObject* context, const QDBusPendingCall& call, Done done) {
    // The context is parent and receiver at once, so a `done` that captures the service can't run
    // after the service is destroyed.
    auto* watcher = new QDBusPendingCallWatcher(call, context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context, [watcher, done] {
        watcher->deleteLater();
        done(QDBusMessage(watcher->reply()));
    });
}

}  // namespace

std::unique_ptr<LocationService> makeSystemLocationService() { return std::make_unique<GeoClueLocationService>(); }

GeoClueLocationService::GeoClueLocationService(QDBusConnection bus, QString desktopId, QObject* parent)
    : QObject(parent), bus_(std::move(bus)), desktopId_(std::move(desktopId)) {}

GeoClueLocationService::~GeoClueLocationService() { stop(); }

void GeoClueLocationService::setStatus(LocationAuthorizationStatus status) {
    // Stored before the call, so a delegate that reads authorizationStatus() in its callback sees
    // the new value.
    status_ = status;
    if (delegate_)
        delegate_->locationServiceDidChangeAuthorization();
}

void GeoClueLocationService::failed(const QString& errorName, const QString& message) {
    // Cleared before the delegate hears anything, so it may call requestAuthorization() again from
    // the callback.
    asking_ = false;
    if (errorName == QLatin1String("org.freedesktop.DBus.Error.AccessDenied")) {
        setStatus(LocationAuthorizationStatus::denied);
    } else if (isNoService(errorName) || !bus_.isConnected()) {
        setStatus(LocationAuthorizationStatus::restricted);
    } else if (delegate_) {
        // Other errors, such as a timeout on a live bus, leave the status as it was; the error
        // name stands in for an empty message.
        delegate_->locationServiceDidFail(message.isEmpty() ? errorName : message);
    }
}

void GeoClueLocationService::requestAuthorization() {
    if (asking_ || running_)
        return;
    if (!bus_.isConnected()) {
        setStatus(LocationAuthorizationStatus::restricted);
        return;
    }
    asking_ = true;
    const QDBusMessage getClient = QDBusMessage::createMethodCall(kService, kManagerPath, kManager,
                                                                  QStringLiteral("GetClient"));
    whenReplied(this, bus_.asyncCall(getClient), [this](const QDBusMessage& reply) {
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            failed(reply.errorName(), reply.errorMessage());
            return;
        }
        clientPath_ = qvariant_cast<QDBusObjectPath>(reply.arguments().first()).path();
        // A reply argument of another type casts to an empty path and also ends here.
        if (clientPath_.isEmpty()) {
            failed(QString(), QStringLiteral("GeoClue gave no client"));
            return;
        }
        // Subscribed before Start is sent, so the first update can't arrive unheard.
        bus_.connect(kService, clientPath_, kClient, QStringLiteral("LocationUpdated"), this,
                     SLOT(locationUpdated(QDBusMessage)));
        // Set takes a D-Bus variant, hence the QDBusVariant wrapper. The replies aren't watched,
        // so a refused property doesn't stop the chain.
        auto set = [this](const char* name, const QVariant& value) {
            QDBusMessage m = QDBusMessage::createMethodCall(kService, clientPath_, kProperties, QStringLiteral("Set"));
            m << kClient << QString::fromLatin1(name) << QVariant::fromValue(QDBusVariant(value));
            bus_.asyncCall(m);
        };
        // Messages on one connection arrive in order: the client is set up before Start.
        set("DesktopId", desktopId_);
        set("RequestedAccuracyLevel", QVariant::fromValue(kCityAccuracy));
        const QDBusMessage start = QDBusMessage::createMethodCall(kService, clientPath_, kClient, QStringLiteral("Start"));
        whenReplied(this, bus_.asyncCall(start), [this](const QDBusMessage& startReply) {
            if (startReply.type() != QDBusMessage::ReplyMessage) {
                failed(startReply.errorName(), startReply.errorMessage());
                return;
            }
            started();
        });
    });
}

void GeoClueLocationService::started() {
    // Both flags change before the delegate is told: if it calls requestLocation() from the
    // callback, running_ keeps that from starting another client.
    asking_ = false;
    running_ = true;
    setStatus(LocationAuthorizationStatus::authorizedAlways);
}

void GeoClueLocationService::requestLocation() {
    if (latest_) {
        // Copied because stop() may reset latest_ before the queued call runs. Queuing keeps the
        // delegate from being called inside requestLocation(), and delegate_ is read only on
        // delivery.
        const Location location = *latest_;
        QPointer<GeoClueLocationService> self(this);
        QMetaObject::invokeMethod(
            this,
            [self, location] {
                if (self && self->delegate_)
                    self->delegate_->locationServiceDidUpdateLocations({location});
            },
            Qt::QueuedConnection);
        return;
    }
    // Stays set until a position is delivered or stop() is called. When already running, the next
    // update answers the request.
    wantsLocation_ = true;
    if (!running_)
        requestAuthorization();
}

void GeoClueLocationService::locationUpdated(const QDBusMessage& message) {
    const QList<QVariant> args = message.arguments();
    // The signal carries the old and the new location path, in that order; the second one is
    // fetched.
    if (args.size() < 2)
        return;
    fetchLocation(qvariant_cast<QDBusObjectPath>(args.at(1)).path());
}

void GeoClueLocationService::fetchLocation(const QString& path) {
    // "/" is the path that stands for no location.
    if (path.isEmpty() || path == QLatin1String("/"))
        return;
    QDBusMessage getAll = QDBusMessage::createMethodCall(kService, path, kProperties, QStringLiteral("GetAll"));
    getAll << kLocation;
    whenReplied(this, bus_.asyncCall(getAll), [this](const QDBusMessage& reply) {
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            if (delegate_)
                delegate_->locationServiceDidFail(reply.errorMessage());
            return;
        }
        // The property map arrives as a packed D-Bus argument, which qdbus_cast unpacks.
        const QVariantMap map = qdbus_cast<QVariantMap>(reply.arguments().first());
        bool okLat = false, okLon = false;
        Location location;
        location.latitude = map.value(QStringLiteral("Latitude")).toDouble(&okLat);
        location.longitude = map.value(QStringLiteral("Longitude")).toDouble(&okLon);
        location.accuracy = map.value(QStringLiteral("Accuracy")).toDouble();
        // Accuracy is optional: a missing or non-finite value becomes 0 and the position is still
        // used.
        if (!std::isfinite(location.accuracy))
            location.accuracy = 0;
        // The limits themselves pass: latitude 90 is accepted, 90.5 is not. NaN needs the isfinite
        // test, since NaN > 90 is false.
        if (!okLat || !okLon || !std::isfinite(location.latitude) || !std::isfinite(location.longitude) ||
            std::abs(location.latitude) > 90 || std::abs(location.longitude) > 180) {
            if (delegate_)
                delegate_->locationServiceDidFail(QStringLiteral("GeoClue gave no usable location"));
            return;
        }
        // Kept even when nobody is waiting, so the next requestLocation() can answer from it.
        latest_ = location;
        if (wantsLocation_ && delegate_) {
            // One request gets one delivery; later updates only refresh latest_ until a new
            // request is waiting.
            wantsLocation_ = false;
            delegate_->locationServiceDidUpdateLocations({location});
        }
    });
}

void GeoClueLocationService::stop() {
    wantsLocation_ = false;
    // The path is needed to unsubscribe and to address Stop, so it is cleared only afterwards. An
    // empty path means no client was obtained, which makes a repeated stop() harmless, including
    // the destructor's.
    if (!clientPath_.isEmpty()) {
        bus_.disconnect(kService, clientPath_, kClient, QStringLiteral("LocationUpdated"), this,
                        SLOT(locationUpdated(QDBusMessage)));
        if (running_ && bus_.isConnected())
            bus_.asyncCall(QDBusMessage::createMethodCall(kService, clientPath_, kClient, QStringLiteral("Stop")));
    }
    // status_ is left alone, so the last authorization answer outlives the stop.
    running_ = false;
    asking_ = false;
    clientPath_.clear();
    latest_.reset();
}

}  // namespace corvanel
