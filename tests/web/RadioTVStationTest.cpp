// Stations handed over by the directory's page: decoding, track titles, and
// the controller that turns a station into the player's queue with its logo.

#include "model/Track.h"
#include "support/AwaitTask.h"
#include "web/RadioTVPlaybackController.h"
#include "web/RadioTVNavigationDecider.h"
#include "web/RadioTVStation.h"
#include "web/WebSiteOrigins.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTimer>
#include <QCoro/QCoroTimer>
#include <gtest/gtest.h>

namespace corvanel::test {
namespace {

// The same host as the directory address in SetUp, so a decode call that leaves out the host looks
// like a message from the directory's own page.
const QString kHost = QStringLiteral("stations.example");

class RadioTVStationTest : public ::testing::Test {
protected:
    WebSiteOrigins origins;
    void SetUp() override {
        origins.radioTV = QUrl(QStringLiteral("https://stations.example"));
        // The address of the member is handed over, so a test can change origins afterwards, and
        // TearDown has to withdraw it before the fixture goes away.
        WebSiteOrigins::setCurrentForTesting(&origins);
    }
    void TearDown() override { WebSiteOrigins::setCurrentForTesting(nullptr); }

    static QJsonObject stream(const QString& url) { return QJsonObject{{QStringLiteral("url"), url}}; }
    // The blanks around the name are deliberate. Tests take this valid record and spoil one field
    // at a time.
    static QJsonObject record(QJsonArray streams) {
        return QJsonObject{{QStringLiteral("id"), QStringLiteral("st-1")},
                           {QStringLiteral("name"), QStringLiteral("  Radio One  ")},
                           {QStringLiteral("streams"), streams}};
    }
    // The defaults describe a sender that is accepted, the main frame of the directory's host, so
    // a test names just the condition it wants to break.
    static std::optional<RadioTVStation> decode(const QJsonValue& body, bool mainFrame = true,
                                                std::optional<QString> host = kHost) {
        return RadioTVStation::decode(body, mainFrame, host);
    }
};

TEST_F(RadioTVStationTest, WhereAMessageMayComeFrom) {
    const QJsonObject body = record({stream(QStringLiteral("https://s.example/a"))});
    EXPECT_TRUE(decode(body));
    EXPECT_TRUE(decode(body, true, QStringLiteral("WWW.stations.example")));
    EXPECT_FALSE(decode(body, false));
    EXPECT_FALSE(decode(body, true, QStringLiteral("cdn.stations.example")));
    EXPECT_FALSE(decode(body, true, QStringLiteral("evilstations.example")));
    EXPECT_FALSE(decode(body, true, std::nullopt));
    // A string that contains JSON is still a string; the record has to arrive as an object.
    EXPECT_FALSE(decode(QJsonValue(QStringLiteral("{\"id\":1}"))));
    EXPECT_FALSE(isRadioTVDirectoryHost(QString()));
}

TEST_F(RadioTVStationTest, WithNoDirectorySetUpThereIsNothingToLoadAndNoSiteToTrust) {
    EXPECT_FALSE(WebSiteOrigins().hasRadioTVDirectory());  // none unless set up
    // Emptying the address takes the directory away; the tests of start page, messages and
    // navigation below must then all come out negative.
    origins.radioTV = QUrl();
    WebSiteOrigins::setCurrentForTesting(&origins);
    EXPECT_TRUE(radioTVStartURL().isEmpty());
    const QJsonObject body = record({stream(QStringLiteral("https://s.example/a"))});
    for (const QString& host : {QStringLiteral("www."), QStringLiteral("stations.example"), QString()})
        EXPECT_FALSE(decode(body, true, host)) << host.toStdString();
    EXPECT_EQ(RadioTVNavigationDecider::disposition(QUrl(QStringLiteral("https://www./")),
                                                    WebNavigationType::other, true)
                  .kind,
              RadioTVNavigationDisposition::Kind::cancel);
}

TEST_F(RadioTVStationTest, RecordsTable) {
    struct Case {
        const char* name;
        QJsonObject body;
        bool decodes;
    };
    // Serves as the base for the empty and the numeric identifier, so those records differ from a
    // valid one in that field alone.
    QJsonObject noId = record({stream(QStringLiteral("https://s.example/a"))});
    noId.remove(QStringLiteral("id"));
    QJsonObject emptyId = noId;
    emptyId[QStringLiteral("id")] = QString();
    QJsonObject numericId = noId;
    numericId[QStringLiteral("id")] = 7;
    QJsonObject blankName = record({stream(QStringLiteral("https://s.example/a"))});
    blankName[QStringLiteral("name")] = QStringLiteral(" \n\t ");
    QJsonObject streamsNotArray = record({});
    streamsNotArray[QStringLiteral("streams")] = QStringLiteral("https://s.example/a");
    const Case cases[] = {
        {"plain", record({stream(QStringLiteral("https://s.example/a"))}), true},
        {"no id", noId, false},
        {"empty id", emptyId, false},
        {"numeric id", numericId, false},
        {"blank name", blankName, false},
        {"streams not an array", streamsNotArray, false},
        {"no streams", record({}), false},
        {"a non-object element", record({stream(QStringLiteral("https://s.example/a")), QStringLiteral("https://s.example/b")}), false},
        {"only unusable streams", record({stream(QStringLiteral("rtmp://s.example/a")), stream(QStringLiteral("https:///a")),
                                          QJsonObject{{QStringLiteral("url"), 5}}}), false},
        {"an unusable stream beside a good one", record({stream(QStringLiteral("rtsp://s.example/a")), stream(QStringLiteral("HTTP://s.example/b"))}), true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(decode(c.body).has_value(), c.decodes) << c.name;
}

TEST_F(RadioTVStationTest, FieldsOfADecodedStation) {
    // The user agent must come through with its blanks, since it is sent as given. An empty
    // referrer counts as none, and 96.5 is dropped because a bitrate has to be a whole number.
    QJsonObject body = record({QJsonObject{{QStringLiteral("url"), QStringLiteral("https://s.example/a")},
                                           {QStringLiteral("userAgent"), QStringLiteral(" UA ")},
                                           {QStringLiteral("referrer"), QString()},
                                           {QStringLiteral("quality"), QStringLiteral("HD")},
                                           {QStringLiteral("bitrate"), 96.5}}});
    body[QStringLiteral("kind")] = QStringLiteral("TV");
    body[QStringLiteral("country")] = QStringLiteral("  Norway ");
    body[QStringLiteral("logo")] = QStringLiteral("https://s.example/logo.png");
    // This makes 316 characters, 16 of them before the run of x, so the name is cut to 200. The
    // line break turns into a space.
    body[QStringLiteral("name")] = QStringLiteral("<b>Radio</b>\nOne") + QString(300, QLatin1Char('x'));
    const auto station = decode(body);
    ASSERT_TRUE(station);
    EXPECT_EQ(station->id, QStringLiteral("st-1"));
    EXPECT_EQ(station->kind, RadioTVStationKind::radio);  // only exact "tv"
    EXPECT_EQ(station->subtitle, QStringLiteral("Norway"));
    EXPECT_EQ(station->logoURL, QUrl(QStringLiteral("https://s.example/logo.png")));
    EXPECT_EQ(station->name.size(), 200);
    EXPECT_TRUE(station->name.startsWith(QStringLiteral("<b>Radio</b> One")));  // one line, markup kept as text
    const RadioTVStream& s = station->streams.front();
    EXPECT_EQ(s.userAgent, QStringLiteral(" UA "));
    EXPECT_FALSE(s.referrer);
    EXPECT_EQ(s.quality, QStringLiteral("HD"));
    EXPECT_FALSE(s.bitrate);

    // The same body is changed step by step from here, so the country set above is still there and
    // joins the genre in the subtitle.
    body[QStringLiteral("kind")] = QStringLiteral("tv");
    body[QStringLiteral("genre")] = QStringLiteral("News ");
    // The first of 250 characters is replaced by "e" plus a combining accent, giving 251 code
    // units for 250 visible characters. Cutting to 200 visible ones leaves 201 units.
    body[QStringLiteral("name")] = QString(250, QChar(0x00E9)).replace(0, 1, QStringLiteral("e\u0301"));
    body.remove(QStringLiteral("logo"));
    const auto tv = decode(body);
    ASSERT_TRUE(tv);
    EXPECT_EQ(tv->kind, RadioTVStationKind::tv);
    EXPECT_EQ(tv->subtitle, QStringLiteral("Norway \u00B7 News"));
    EXPECT_FALSE(tv->logoURL);
    // Characters as the user sees them: "e" with its accent counts once.
    EXPECT_EQ(tv->name.size(), 201);
}

TEST_F(RadioTVStationTest, OnlyTheFirstHundredStreamsCount) {
    QJsonArray many;
    for (int i = 0; i < 10000; ++i)
        many.append(stream(QStringLiteral("https://s.example/%1").arg(i)));
    // An element that is not an object would void the record if it were read. At index 150 it lies
    // past the first hundred, so the station still decodes.
    many[150] = QStringLiteral("not an object, beyond the counted ones");
    const auto station = decode(record(many));
    ASSERT_TRUE(station);
    EXPECT_EQ(station->streams.size(), 100u);
}

TEST_F(RadioTVStationTest, TrackTitlesTable) {
    auto s = [](std::optional<QString> quality, std::optional<qint64> bitrate, QString url = QStringLiteral("https://s.example/a")) {
        RadioTVStream stream;
        stream.url = QUrl(url);
        stream.quality = std::move(quality);
        stream.bitrate = bitrate;
        return stream;
    };
    RadioTVStation station;
    station.name = QStringLiteral("Name");
    // These four streams cover the order in which a label is chosen: quality, then bitrate, then
    // the position counted from one. A bitrate of 0 counts as unknown, so the fourth stream
    // becomes "(4)" and not "(0k)".
    station.streams = {s(QStringLiteral("HD"), std::nullopt), s(std::nullopt, 128), s(std::nullopt, std::nullopt, QStringLiteral("https://s.example/c")),
                       s(std::nullopt, 0, QStringLiteral("https://s.example/d"))};
    EXPECT_EQ(station.trackTitle(station.streams[0]), QStringLiteral("Name (HD)"));
    EXPECT_EQ(station.trackTitle(station.streams[1]), QStringLiteral("Name (128k)"));
    EXPECT_EQ(station.trackTitle(station.streams[2]), QStringLiteral("Name (3)"));
    EXPECT_EQ(station.trackTitle(station.streams[3]), QStringLiteral("Name (4)"));
    // A stream whose address is not in the list has no position to show, so the bare name is left.
    EXPECT_EQ(station.trackTitle(s(std::nullopt, std::nullopt, QStringLiteral("https://elsewhere.example/"))), QStringLiteral("Name"));

    RadioTVStation twins;
    twins.name = QStringLiteral("Twin");
    // Both streams share one address and the position is found by address, so the second gets the
    // first one's number.
    twins.streams = {s(std::nullopt, std::nullopt), s(std::nullopt, std::nullopt)};
    EXPECT_EQ(twins.trackTitle(twins.streams[1]), QStringLiteral("Twin (1)"));

    RadioTVStation single;
    single.name = QStringLiteral("Solo");
    // With a single stream there is nothing to tell apart, so its quality and bitrate stay out of
    // the title.
    single.streams = {s(QStringLiteral("HD"), 320)};
    EXPECT_EQ(single.trackTitle(single.streams[0]), QStringLiteral("Solo"));
}

// A player double: the queue it was given and how often it republished.
struct PlayerDouble {
    std::vector<std::shared_ptr<Track>> queue;
    int starts = 0;
    int republished = 0;
    // Weak, so that remembering the track does not add an owner and change how long it lives.
    std::weak_ptr<Track> firstOfPreviousQueue;
    bool previousAliveWhenReplaced = false;
};

// Logo loads that finish when the test says so.
struct LogoLoads {
    // Filled by address. An address that is missing here stands for a load that failed.
    std::map<QString, QByteArray> bytes;
    std::vector<QString> requested;
    // One gate for each request, in the order the requests were made; setting a gate to true lets
    // that load finish.
    std::vector<std::shared_ptr<bool>> gates;
};

// Checks the gate about once a millisecond on a real timer, so other work continues while it
// waits. The gate is shared with the list and stays valid for as long as this coroutine runs,
// whereas the loads are a plain pointer and have to outlive it. The bytes are looked up after the
// gate opens, so a test may still add them once the load has begun.
QCoro::Task<std::optional<QByteArray>> loadLogo(LogoLoads* loads, QUrl url, std::shared_ptr<bool> gate) {
    while (!*gate) {
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(1);
        co_await timer;
    }
    const auto it = loads->bytes.find(url.toString());
    if (it == loads->bytes.end())
        co_return std::nullopt;
    const QByteArray copy = it->second;
    co_return copy;
}

class RadioTVPlaybackControllerTest : public RadioTVStationTest {
protected:
    PlayerDouble player;
    LogoLoads logos;
    std::unique_ptr<RadioTVPlaybackController> controller;

    void SetUp() override {
        // The directory's origin has to be in place first, because station() builds its stations
        // through the real decoder.
        RadioTVStationTest::SetUp();
        // The controller is given four callbacks, in this order: replace the queue, load a logo,
        // name the current track, and republish it.
        controller = std::make_unique<RadioTVPlaybackController>(
            [this](const RadioTVPlaybackController::TrackList& tracks) {
                // Done before the assignment below, which releases the references the double
                // itself holds to the old queue.
                if (auto previous = player.firstOfPreviousQueue.lock())
                    player.previousAliveWhenReplaced = true;
                player.queue = tracks;
                if (!tracks.empty())
                    player.firstOfPreviousQueue = tracks.front();
                ++player.starts;
            },
            [this](QUrl url) {
                logos.requested.push_back(url.toString());
                // The gate starts closed and is put in the list before the load begins, since the
                // coroutine runs to its first wait as soon as it is called.
                auto gate = std::make_shared<bool>(false);
                logos.gates.push_back(gate);
                return loadLogo(&logos, url, gate);
            },
            [this] { return player.queue.empty() ? nullptr : player.queue.front(); },
            [this] { ++player.republished; });
    }

    // Goes through decode(), so the controller gets the same kind of station as in real use. At
    // least one stream is needed, or the final dereference has no value. Bitrates are 64 times the
    // position: 64 for the first stream and 128 for the second.
    RadioTVStation station(const QString& id, int streams, std::optional<QString> logo) {
        QJsonArray list;
        for (int i = 0; i < streams; ++i)
            list.append(QJsonObject{{QStringLiteral("url"), QStringLiteral("https://s.example/%1/%2").arg(id).arg(i)},
                                    {QStringLiteral("userAgent"), QStringLiteral("UA/1")},
                                    {QStringLiteral("referrer"), QStringLiteral("https://stations.example/")},
                                    {QStringLiteral("bitrate"), 64 * (i + 1)}});
        QJsonObject body{{QStringLiteral("id"), id}, {QStringLiteral("name"), id}, {QStringLiteral("streams"), list},
                         {QStringLiteral("country"), QStringLiteral("NO")}};
        if (logo)
            body[QStringLiteral("logo")] = *logo;
        return *decode(body);
    }
};

TEST_F(RadioTVPlaybackControllerTest, AStationBecomesTheQueueOfInMemoryTracks) {
    controller->play(station(QStringLiteral("a"), 2, std::nullopt));
    ASSERT_EQ(player.queue.size(), 2u);
    EXPECT_EQ(player.starts, 1);
    EXPECT_TRUE(logos.requested.empty());  // no logo, no load
    // The second stream is the one checked, with a bitrate of 64 * 2, hence "(128k)" in the title.
    const Track& t = *player.queue[1];
    EXPECT_EQ(t.title(), QStringLiteral("a (128k)"));
    EXPECT_EQ(t.artist(), QStringLiteral("NO"));
    EXPECT_EQ(t.fileURLString(), QStringLiteral("https://s.example/a/1"));
    EXPECT_TRUE(t.isLiveStream());
    EXPECT_EQ(t.duration(), 0);
    // The tracks of a station share its identifier here, while their own ids differ, as the checks
    // below require.
    EXPECT_EQ(t.streamIdentifier(), QStringLiteral("a"));
    EXPECT_EQ(t.remoteStreamUserAgent(), QStringLiteral("UA/1"));
    EXPECT_EQ(t.remoteStreamReferrer(), QStringLiteral("https://stations.example/"));
    EXPECT_TRUE(t.remoteArtworkURLString().isEmpty());
    EXPECT_FALSE(t.id().isNull());
    EXPECT_NE(t.id(), player.queue[0]->id());
    EXPECT_EQ(t.managedObjectContext(), nullptr);  // never reaches the library
    EXPECT_EQ(controller->ephemeralTracks(), player.queue);
}

TEST_F(RadioTVPlaybackControllerTest, ThePreviousTracksLiveUntilTheNewQueueIsInPlace) {
    controller->play(station(QStringLiteral("a"), 1, std::nullopt));
    // A strong reference here would keep the track alive and make the check for its expiry fail.
    std::weak_ptr<Track> first = player.queue.front();
    controller->play(station(QStringLiteral("b"), 1, std::nullopt));
    EXPECT_TRUE(player.previousAliveWhenReplaced);
    EXPECT_TRUE(first.expired());  // dropped once the player let go
}

TEST_F(RadioTVPlaybackControllerTest, TheLogoReachesTheTracksAndRepublishesTheCurrentOne) {
    logos.bytes[QStringLiteral("https://s.example/logo-a.png")] = "JPEGDATA";
    controller->play(station(QStringLiteral("a"), 2, QStringLiteral("https://s.example/logo-a.png")));
    // Two tracks share one logo, and it is fetched once.
    ASSERT_EQ(logos.requested.size(), 1u);
    // The address is on the track while the gate is still closed, so it does not wait for the
    // bytes.
    EXPECT_EQ(player.queue[0]->remoteArtworkURLString(), QStringLiteral("https://s.example/logo-a.png"));
    *logos.gates[0] = true;
    runUntil([&] { return player.republished > 0; });
    // Both tracks receive the bytes, yet the player is told once, because just the current track
    // is on display.
    EXPECT_EQ(player.republished, 1);
    EXPECT_EQ(player.queue[0]->artworkData(), QByteArray("JPEGDATA"));
    EXPECT_EQ(player.queue[1]->artworkData(), QByteArray("JPEGDATA"));
}

TEST_F(RadioTVPlaybackControllerTest, AStaleLogoIsDroppedByTheStationGeneration) {
    logos.bytes[QStringLiteral("https://s.example/logo-a.png")] = "A";
    logos.bytes[QStringLiteral("https://s.example/logo-b.png")] = "B";
    controller->play(station(QStringLiteral("a"), 1, QStringLiteral("https://s.example/logo-a.png")));
    // Held on purpose, so that the replaced track can still be inspected after the late logo has
    // arrived.
    const std::shared_ptr<Track> oldTrack = player.queue.front();
    controller->play(station(QStringLiteral("b"), 1, QStringLiteral("https://s.example/logo-b.png")));
    *logos.gates[1] = true;
    runUntil([&] { return player.republished == 1; });
    *logos.gates[0] = true;
    // Let the first load finish too.
    QTimer settle;
    // Nothing signals that a load was dropped, so the test gives it 50 ms of real time, many
    // rounds of the 1 ms gate check.
    settle.setSingleShot(true);
    settle.start(50);
    runUntil([&] { return !settle.isActive(); });
    EXPECT_EQ(player.republished, 1);
    EXPECT_TRUE(oldTrack->artworkData().isEmpty());
    EXPECT_EQ(player.queue.front()->artworkData(), QByteArray("B"));
}

TEST_F(RadioTVPlaybackControllerTest, AMissingLogoOrAGoneControllerChangesNothing) {
    controller->play(station(QStringLiteral("a"), 1, QStringLiteral("https://s.example/missing.png")));
    *logos.gates[0] = true;
    controller->play(station(QStringLiteral("b"), 1, QStringLiteral("https://s.example/logo-b.png")));
    // The bytes exist this time, so it is the missing controller and not a failed load that must
    // keep them from the track.
    logos.bytes[QStringLiteral("https://s.example/logo-b.png")] = "B";
    // Destroyed while the second load is still waiting; when that load finishes it must not touch
    // the controller or republish anything.
    controller.reset();
    *logos.gates[1] = true;
    QTimer settle;
    settle.setSingleShot(true);
    settle.start(50);
    runUntil([&] { return !settle.isActive(); });
    EXPECT_EQ(player.republished, 0);
    EXPECT_TRUE(player.queue.front()->artworkData().isEmpty());
}

}  // namespace
}  // namespace corvanel::test
