// The one-shot location fix: the callback table on a scripted service, and
// GeoClue itself played by a fake on a private D-Bus.

#include "dj/OneShotLocationProvider.h"
#include "platform/desktop/GeoClueLocationService.h"
#include "support/EventLoopWait.h"
#include "support/FakeClock.h"
#include "support/PrivateDBus.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <gtest/gtest.h>

namespace corvanel {
namespace {

using test::drainEvents;
using test::runEventsUntil;
using Status = LocationAuthorizationStatus;

// Drives the one-shot location request from two sides. The first tests build a Rig, whose scripted
// service merely counts requests and relays authorization changes, so each test plays the
// service's answers itself and reads the collected results. The later ones run the GeoClue service
// on a private bus, where a fake answers its D-Bus calls and results arrive only while events are
// run. Either way a request ends by calling its callback with an optional location, nullopt
// meaning that it ended without a fix.
class ScriptedLocationService final : public LocationService {
public:
    void setDelegate(LocationServiceDelegate* d) override { delegate = d; }
    Status authorizationStatus() const override { return status; }
    void requestAuthorization() override { ++authorizationRequests; }
    void requestLocation() override { ++locationRequests; }
    void stop() override { ++stops; }
    // The status is stored before the delegate is told, because the callback carries no argument
    // and the delegate has to read authorizationStatus() back.
    void changeAuthorization(Status s) {
        status = s;
        if (delegate)
            delegate->locationServiceDidChangeAuthorization();
    }

    LocationServiceDelegate* delegate = nullptr;
    Status status = Status::notDetermined;
    int authorizationRequests = 0;
    int locationRequests = 0;
    int stops = 0;
};

// A provider on a scripted service, and what its requests ended with.
struct Rig {
    // The raw pointer is taken before ownership moves into the provider; treat it as valid only
    // while the provider lives.
    Rig() {
        auto s = std::make_unique<ScriptedLocationService>();
        service = s.get();
        provider = std::make_unique<OneShotLocationProvider>(std::move(s));
    }
    // The callback captures this, so a Rig must stay where it is while a request is pending. Each
    // ending appends one entry, which lets tests count endings.
    void request() {
        provider->requestLocation([this](std::optional<Location> l) { results.push_back(l); });
    }
    // Results outlive the provider: its teardown may still complete a request.
    std::vector<std::optional<Location>> results;
    ScriptedLocationService* service = nullptr;
    // Declared after results so that it is destroyed first: members go in reverse order, and a
    // callback run during teardown still finds the vector.
    std::unique_ptr<OneShotLocationProvider> provider;
    const Location paris{48.85, 2.35, 5000};
    const Location tokyo{35.68, 139.69, 5000};
};

struct ProviderFixture : ::testing::Test, Rig {
    test::FakeClock clock;
};

TEST_F(ProviderFixture, CallbackTable) {
    struct Case {
        const char* name;
        std::function<void(Rig&)> act;
        std::vector<std::optional<Location>> expected;
    };
    // Expected holds the whole result list, so a request that ended twice would show as an extra
    // entry. From several locations the first is taken: {paris, tokyo} gives 48.85, 2.35. An empty
    // list ends the request just as an error does.
    const Case cases[] = {
        {"denied", [](Rig& f) { f.service->changeAuthorization(Status::denied); }, {std::nullopt}},
        {"restricted", [](Rig& f) { f.service->changeAuthorization(Status::restricted); }, {std::nullopt}},
        {"emptyList", [](Rig& f) { f.provider->locationServiceDidUpdateLocations({}); }, {std::nullopt}},
        {"twoLocations",
         [](Rig& f) { f.provider->locationServiceDidUpdateLocations({f.paris, f.tokyo}); },
         {Location{48.85, 2.35, 5000}}},
        {"error", [](Rig& f) { f.provider->locationServiceDidFail(QStringLiteral("no fix")); }, {std::nullopt}},
        {"secondCallbackIgnored",
         [](Rig& f) {
             // This ends the request with tokyo; the failure and the denial that follow must add
             // nothing.
             f.provider->locationServiceDidUpdateLocations({f.tokyo});
             f.provider->locationServiceDidFail(QStringLiteral("late"));
             f.service->changeAuthorization(Status::denied);
         },
         {Location{35.68, 139.69, 5000}}},
    };
    for (const Case& c : cases) {
        Rig f;
        f.request();
        EXPECT_TRUE(f.provider->hasPendingRequest()) << c.name;
        // The scripted status starts as notDetermined, so a request first asks for authorization.
        EXPECT_EQ(f.service->authorizationRequests, 1) << c.name;
        c.act(f);
        EXPECT_EQ(f.results, c.expected) << c.name;
        EXPECT_FALSE(f.provider->hasPendingRequest()) << c.name;
    }
}

TEST_F(ProviderFixture, NothingPendingChangesNothing) {
    provider->locationServiceDidUpdateLocations({paris});
    provider->locationServiceDidFail(QStringLiteral("x"));
    service->changeAuthorization(Status::denied);
    // A grant leads to a location request only when someone is waiting, hence the zero count
    // below.
    service->changeAuthorization(Status::authorizedAlways);
    EXPECT_TRUE(results.empty());
    EXPECT_EQ(service->locationRequests, 0);
}

TEST_F(ProviderFixture, AuthorisedAsksOnceAndWaits) {
    request();
    service->changeAuthorization(Status::authorizedAlways);
    // A repeated report of the same status must not ask for a second location.
    service->changeAuthorization(Status::authorizedAlways);
    EXPECT_EQ(service->locationRequests, 1);
    EXPECT_TRUE(provider->hasPendingRequest());
    provider->locationServiceDidUpdateLocations({tokyo});
    EXPECT_EQ(results, (std::vector<std::optional<Location>>{tokyo}));
}

TEST_F(ProviderFixture, WhenInUseCountsAsAuthorised) {
    request();
    service->changeAuthorization(Status::authorizedWhenInUse);
    EXPECT_EQ(service->locationRequests, 1);
    // Already authorised: a new request asks for a location straight away.
    provider->locationServiceDidUpdateLocations({paris});
    request();
    // The status is still authorizedWhenInUse, so the location count goes from 1 to 2 while the
    // authorization count stays at 1.
    EXPECT_EQ(service->locationRequests, 2);
    EXPECT_EQ(service->authorizationRequests, 1);
}

TEST_F(ProviderFixture, NoRequestWaitsForEver) {
    // Not determined for ever: the request ends with none after ten seconds.
    request();
    service->changeAuthorization(Status::notDetermined);
    clock.advance(9.9);
    EXPECT_TRUE(results.empty());
    // 9.9 + 0.2 puts the clock at 10.1, just past the limit.
    clock.advance(0.2);
    EXPECT_EQ(results, (std::vector<std::optional<Location>>{std::nullopt}));
    // A second request supersedes a first one: the first ends with none.
    request();
    // Results already hold the timeout's entry; superseding the request before this one adds the
    // second, and this one stays pending.
    request();
    EXPECT_EQ(results.size(), 2u);
    // Going away ends the pending one too.
    provider.reset();
    EXPECT_EQ(results.size(), 3u);
    EXPECT_EQ(results.back(), std::nullopt);
}

// GeoClue's manager, clients and locations, as a fake on a private bus.
class FakeGeoClue final : public QDBusVirtualObject {
public:
    // In grant, Start is acknowledged and a location announced; badLocation does the same but
    // serves a NaN latitude. With deny, Start gets an AccessDenied error, and with silent it is
    // acknowledged with nothing after it. In failGetClient the conversation already breaks at the
    // first call.
    enum class Mode { grant, deny, silent, failGetClient, badLocation };
    FakeGeoClue(QDBusConnection bus, Mode mode) : bus_(std::move(bus)), mode_(mode) {}
    QString introspect(const QString&) const override { return {}; }
    // Dispatches on the member name alone, since one object answers for the manager, client and
    // location paths. Returning false tells Qt the call was not handled, and Qt then replies with
    // an error.
    bool handleMessage(const QDBusMessage& m, const QDBusConnection& connection) override {
        calls << m.member();
        QDBusConnection c = connection;
        if (m.member() == QLatin1String("GetClient")) {
            if (mode_ == Mode::failGetClient)
                return c.send(m.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.Failed"), "broken"));
            return c.send(m.createReply(QVariant::fromValue(QDBusObjectPath(QStringLiteral("/org/freedesktop/GeoClue2/Client/1")))));
        }
        if (m.member() == QLatin1String("Set")) {
            const auto args = m.arguments();
            // A property Set carries interface, name and value; the value comes wrapped in a
            // QDBusVariant and is unwrapped so tests can compare plain values.
            properties[args.value(1).toString()] = qvariant_cast<QDBusVariant>(args.value(2)).variant();
            return c.send(m.createReply());
        }
        if (m.member() == QLatin1String("Start")) {
            if (mode_ == Mode::deny)
                return c.send(m.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"), "no"));
            // The reply goes out before the signal, so the caller sees Start succeed before it
            // hears of a location.
            c.send(m.createReply());
            if (mode_ == Mode::grant || mode_ == Mode::badLocation) {
                QDBusMessage signal = QDBusMessage::createSignal(m.path(), QStringLiteral("org.freedesktop.GeoClue2.Client"),
                                                                 QStringLiteral("LocationUpdated"));
                // The signal carries the old and the new location path; "/" stands for no earlier
                // location. The caller reads the new one through GetAll.
                signal << QVariant::fromValue(QDBusObjectPath(QStringLiteral("/")))
                       << QVariant::fromValue(QDBusObjectPath(QStringLiteral("/org/freedesktop/GeoClue2/Location/1")));
                c.send(signal);
            }
            return true;
        }
        if (m.member() == QLatin1String("Stop"))
            return c.send(m.createReply());
        if (m.member() == QLatin1String("GetAll")) {
            QVariantMap map;
            map[QStringLiteral("Latitude")] = mode_ == Mode::badLocation ? QVariant(qQNaN()) : QVariant(60.17);
            map[QStringLiteral("Longitude")] = 24.94;
            map[QStringLiteral("Accuracy")] = 10000.0;
            return c.send(m.createReply(QVariant::fromValue(map)));
        }
        return false;
    }
    QStringList calls;
    QVariantMap properties;

private:
    QDBusConnection bus_;
    Mode mode_;
};

struct GeoClueFixture : ::testing::Test {
    void SetUp() override {
        if (!bus.isRunning())
            GTEST_SKIP() << "no dbus-daemon";
        client = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(bus.address(), QStringLiteral("kavio")));
        ASSERT_TRUE(client->isConnected());
    }
    // Both connections are closed by name, because connectToBus would hand an existing connection
    // back to the next test. After a skip there is no client and nothing to close.
    void TearDown() override {
        if (client) {
            QDBusConnection::disconnectFromBus(QStringLiteral("kavio"));
            QDBusConnection::disconnectFromBus(QStringLiteral("geoclue"));
        }
    }
    // Gives the fake its own connection, separate from the client's. The object is registered
    // before the service name, so nobody can find the name without the object behind it. The
    // caller owns the fake and must keep it alive while requests run.
    std::unique_ptr<FakeGeoClue> serve(FakeGeoClue::Mode mode) {
        QDBusConnection server = QDBusConnection::connectToBus(bus.address(), QStringLiteral("geoclue"));
        auto fake = std::make_unique<FakeGeoClue>(server, mode);
        EXPECT_TRUE(server.registerVirtualObject(QStringLiteral("/org/freedesktop/GeoClue2"), fake.get(),
                                                 QDBusConnection::SubPath));
        EXPECT_TRUE(server.registerService(QStringLiteral("org.freedesktop.GeoClue2")));
        return fake;
    }
    // Runs one request on GeoClue over the private bus.
    std::optional<std::optional<Location>> fix(double timeout = 10) {
        auto service = std::make_unique<GeoClueLocationService>(*client);
        OneShotLocationProvider provider(std::move(service), timeout);
        // Two layers: an empty outer optional means the callback never ran, an empty inner one
        // that the request ended without a location.
        std::optional<std::optional<Location>> out;
        provider.requestLocation([&](std::optional<Location> l) { out = l; });
        runEventsUntil([&] { return out.has_value(); }, 5000);
        return out;
    }
    test::PrivateDBus bus;
    std::unique_ptr<QDBusConnection> client;
};

TEST_F(GeoClueFixture, GrantedGivesTheLocationAtCityAccuracy) {
    auto fake = serve(FakeGeoClue::Mode::grant);
    const auto result = fix();
    ASSERT_TRUE(result);
    ASSERT_TRUE(*result);
    EXPECT_DOUBLE_EQ((*result)->latitude, 60.17);
    EXPECT_DOUBLE_EQ((*result)->longitude, 24.94);
    EXPECT_EQ(fake->properties.value(QStringLiteral("DesktopId")).toString(), QStringLiteral("kavio"));
    EXPECT_EQ(fake->properties.value(QStringLiteral("RequestedAccuracyLevel")).toUInt(), 4u);
    // Only the first four calls are compared: both properties have to be set before Start.
    EXPECT_EQ(fake->calls.mid(0, 4), (QStringList{"GetClient", "Set", "Set", "Start"}));
    // Stop is sent over the bus and may reach the fake after fix() has returned, so events are run
    // until it shows up.
    ASSERT_TRUE(runEventsUntil([&] { return fake->calls.contains(QStringLiteral("Stop")); }));
}

TEST_F(GeoClueFixture, RefusalsAndFailuresEndWithNone) {
    for (auto mode : {FakeGeoClue::Mode::deny, FakeGeoClue::Mode::failGetClient, FakeGeoClue::Mode::badLocation}) {
        auto fake = serve(mode);
        const auto result = fix();
        ASSERT_TRUE(result) << int(mode);
        EXPECT_FALSE(*result) << int(mode);
        // Frees the connection name, so the next round's serve() opens a fresh connection instead
        // of getting this one back.
        QDBusConnection::disconnectFromBus(QStringLiteral("geoclue"));
        drainEvents();
    }
}

TEST_F(GeoClueFixture, NoServiceIsRestricted) {
    // serve() is not called here, so nobody owns the GeoClue name on the bus. The outcome comes
    // through the delegate callback, and the status is read afterwards.
    GeoClueLocationService service(*client);
    struct Listener : LocationServiceDelegate {
        int changes = 0;
        void locationServiceDidChangeAuthorization() override { ++changes; }
        void locationServiceDidUpdateLocations(const QList<Location>&) override {}
        void locationServiceDidFail(const QString&) override {}
    } listener;
    service.setDelegate(&listener);
    service.requestAuthorization();
    ASSERT_TRUE(runEventsUntil([&] { return listener.changes > 0; }));
    EXPECT_EQ(service.authorizationStatus(), Status::restricted);
}

TEST_F(GeoClueFixture, ASilentServiceTimesOut) {
    auto fake = serve(FakeGeoClue::Mode::silent);
    test::FakeClock clock;
    auto service = std::make_unique<GeoClueLocationService>(*client);
    OneShotLocationProvider provider(std::move(service));
    std::optional<std::optional<Location>> out;
    provider.requestLocation([&](std::optional<Location> l) { out = l; });
    // Once Start has arrived, the client and property steps are done and only the location is
    // outstanding.
    ASSERT_TRUE(runEventsUntil([&] { return fake->calls.contains(QStringLiteral("Start")); }));
    drainEvents();
    EXPECT_FALSE(out);
    clock.advance(10.5);
    // No events are run after the clock moves: advancing it past the provider's default timeout is
    // enough to end the request.
    ASSERT_TRUE(out);
    EXPECT_FALSE(*out);
}

}  // namespace
}  // namespace corvanel
