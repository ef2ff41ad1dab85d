// The streaming backend on GStreamer's media player, reading episodes from a
// loopback server through the in-process source element into a fakesink.

#include "podcasts/PodcastStreamingService.h"

#include "model/LocalizationManager.h"
#include "model/SettingsManager.h"
#include "model/SupportedLanguage.h"
#include "model/ToastStringKey.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/media/GstAudioEngine.h"
#include "platform/media/GstMediaPlayerEngine.h"
#include "podcasts/PodcastResourceLoader.h"
#include "support/EpisodeServer.h"
#include "support/EventLoopWait.h"
#include "support/FakeClock.h"
#include "support/FakeMediaPlayerEngine.h"
#include "support/HostileHttpServer.h"
#include "support/MediaFixtures.h"
#include "support/RangeHost.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gst/gst.h>
#include <gtest/gtest.h>
#include <cmath>
#include <iostream>
#include <mutex>

namespace corvanel {
namespace {

using test::EpisodeServer;

// Takes episodes from load through play, seek, pause and stop, and checks the states, errors, byte
// ranges and cache files that result, also when the host drops, stalls or redirects. An error in
// load() comes back through its callback, while trouble during playback goes to the delegate,
// recorded here as lists so that a test can count and compare. SinkWatch shows which audio got
// through to the sink. Services hold raw pointers to the fixture's delegate and watch, so each
// must be gone before the fixture is. Later results are awaited by running the event loop; the
// fade test uses a fake engine and clock instead.
class RecordingDelegate : public PodcastStreamingServiceDelegate {
public:
    void podcastStreamingServiceDidChangeState(const PlaybackState& state) override { states.push_back(state); }
    void podcastStreamingServiceDidUpdateTime(double seconds) override { times.push_back(seconds); }
    void podcastStreamingServiceDidFinishPlaying() override { ++finished; }
    void podcastStreamingServiceDidFail(const AudioError& error) override { failures.push_back(error); }
    void podcastStreamingServiceDidNotify() override {}
    void podcastStreamingServiceDidCompleteCache(const PodcastStreamCacheFile& file) override {
        completed.push_back(file);
    }
    std::vector<PlaybackState> states;
    std::vector<double> times;
    int finished = 0;
    std::vector<AudioError> failures;
    std::vector<PodcastStreamCacheFile> completed;
};

// What reaches the sink: the stream time of the first buffer after arm().
struct SinkWatch {
    // The probe runs on GStreamer's streaming thread while the test arms and reads from its own,
    // so the segment and the armed state change only under this lock.
    std::mutex lock;
    GstSegment segment;
    bool armed = false;
    // Seconds into the episode; empty until a buffer with a usable time passes after arm().
    std::optional<double> firstAfterArm;
    int buffers = 0;

    // Forgets an earlier result as well, so a buffer that reached the sink before this call can't
    // be taken for the first one after it.
    void arm() {
        std::lock_guard guard(lock);
        armed = true;
        firstAfterArm.reset();
    }
    std::optional<double> first() {
        std::lock_guard guard(lock);
        return firstAfterArm;
    }
    // Follows segment events and buffers in the order they pass the pad. A buffer's timestamp
    // means nothing without the segment before it, which is why both kinds go through one probe.
    // It returns OK on each path, so the data flows on untouched.
    static GstPadProbeReturn probe(GstPad*, GstPadProbeInfo* info, gpointer data) {
        auto* self = static_cast<SinkWatch*>(data);
        std::lock_guard guard(self->lock);
        if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM) {
            GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
            if (GST_EVENT_TYPE(event) == GST_EVENT_SEGMENT) {
                const GstSegment* s = nullptr;
                gst_event_parse_segment(event, &s);
                // Parsing only lends a pointer into the event, so the segment is copied to outlive
                // it.
                gst_segment_copy_into(s, &self->segment);
            }
            return GST_PAD_PROBE_OK;
        }
        // The probe is installed for downstream events and buffers only, so what is left here is a
        // buffer.
        GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
        ++self->buffers;
        if (self->armed && !self->firstAfterArm && GST_BUFFER_PTS_IS_VALID(buffer)) {
            // Stream time is the position in the episode, unlike running time, which counts how
            // long playback has run. After a seek to 45 s, the buffer at the target maps to 45.0
            // even though playback has only begun.
            const guint64 t = gst_segment_to_stream_time(&self->segment, GST_FORMAT_TIME, GST_BUFFER_PTS(buffer));
            // The conversion gives NONE for a timestamp outside the segment. Such a buffer is
            // passed over and the next one gets its chance, so data decoded ahead of a seek target
            // doesn't count.
            if (t != GST_CLOCK_TIME_NONE)
                self->firstAfterArm = double(t) / double(GST_SECOND);
        }
        return GST_PAD_PROBE_OK;
    }
};

class PodcastStreamingServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        GstAudioEngine::ensureGStreamer();
        // GstSegment is a plain C struct without a constructor. It needs a defined state in time
        // format before the first segment event, as the conversion in the probe expects the
        // formats to match.
        gst_segment_init(&watch.segment, GST_FORMAT_TIME);
    }
    // Builds the service on the real engine, with the test's own sink in place of an audio device.
    // The service reports to the fixture's delegate by address, so assigning a fresh
    // RecordingDelegate clears the records without breaking the link.
    std::unique_ptr<PodcastStreamingService> makeService() {
        GstMediaPlayerEngine::Options options;
        options.makeAudioSink = [this] {
            GstElement* sink = gst_element_factory_make("fakesink", nullptr);
            // Without sync the sink takes buffers as fast as they are decoded, so a 60 s episode
            // needn't last 60 s and the network sets the pace.
            g_object_set(sink, "sync", FALSE, nullptr);
            GstPad* pad = gst_element_get_static_pad(sink, "sink");
            gst_pad_add_probe(pad, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
                              &SinkWatch::probe, &watch, nullptr);
            // Getting the static pad added a reference, which is given back here. The sink keeps
            // the pad, and with it the probe, alive.
            gst_object_unref(pad);
            return sink;
        };
        auto service =
            std::make_unique<PodcastStreamingService>(std::make_unique<GstMediaPlayerEngine>(options), folder());
        service->setDelegate(&delegate);
        return service;
    }
    QString folder() const { return dir.filePath(QStringLiteral("CorvanelPodcastStream")); }
    // Writes a generated episode into the temporary directory and returns its bytes, which the
    // servers send and the tests compare with the cache. A failed write or open is recorded but
    // doesn't end the test.
    QByteArray fixture(test::MediaFixture format, double seconds, const QString& name) {
        const QString path = dir.filePath(name);
        EXPECT_TRUE(test::writeMediaFixture(path, format, seconds));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return f.readAll();
    }
    // Turns the asynchronous load into a blocking call by running the event loop until the
    // callback has come. The separate flag is needed because success is reported as nullopt, which
    // is also the result's starting value.
    std::optional<AudioError> load(PodcastStreamingService& service, const QUrl& url) {
        bool done = false;
        std::optional<AudioError> result;
        service.load(url, [&](const std::optional<AudioError>& e) {
            done = true;
            result = e;
        });
        EXPECT_TRUE(test::runEventsUntil([&] { return done; }));
        return result;
    }

    QTemporaryDir dir;
    SinkWatch watch;
    RecordingDelegate delegate;
};

TEST_F(PodcastStreamingServiceTest, EpisodesPlayToTheEndAndTheDownloadIsHandedOnOnce) {
    struct Case {
        const char* name;
        test::MediaFixture format;
        const char* file;
        const char* type;
    };
    // An m4a with its index last can't be decoded until the end of the file has been read, so this
    // case makes the loader fetch out of order and still assemble the same file.
    for (const Case& c : {Case{"mp3", test::MediaFixture::mp3, "/e.mp3", "audio/mpeg"},
                          Case{"m4a, index at the end", test::MediaFixture::m4a, "/e.m4a", "audio/mp4"}}) {
        // The + 1 skips the leading slash: "/e.mp3" becomes "source-e.mp3", a plain name inside
        // the temporary directory.
        const QByteArray content = fixture(c.format, 3.0, QStringLiteral("source-") + QString::fromLatin1(c.file + 1));
        EpisodeServer server(content, QString::fromLatin1(c.file));
        server.setContentType(c.type);
        delegate = RecordingDelegate();
        auto service = makeService();
        ASSERT_EQ(load(*service, server.url()), std::nullopt) << c.name;
        // Loading alone doesn't start playback; the service stays idle until play().
        EXPECT_EQ(service->currentState(), PlaybackState::idle()) << c.name;
        service->play();
        // A failure ends the wait too, so a broken run shows its error at once instead of a
        // time-out.
        ASSERT_TRUE(test::runEventsUntil([&] { return delegate.finished > 0 || !delegate.failures.empty(); }))
            << c.name;
        ASSERT_TRUE(delegate.failures.empty()) << c.name << delegate.failures.front().text().toStdString();
        EXPECT_EQ(service->currentState(), PlaybackState::stopped()) << c.name;
        ASSERT_TRUE(test::runEventsUntil([&] { return !delegate.completed.empty(); })) << c.name;
        // Gives a second completion the chance to arrive before the count is checked.
        test::drainEvents();
        ASSERT_EQ(delegate.completed.size(), 1u) << c.name;
        EXPECT_EQ(delegate.completed[0].originalURL, server.url());
        EXPECT_EQ(delegate.completed[0].contentType, QString::fromLatin1(c.type));
        QFile file(delegate.completed[0].temporaryURL.toLocalFile());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << c.name;
        EXPECT_TRUE(file.readAll() == content) << c.name;
        EXPECT_GT(watch.buffers, 0);
        // Each byte was asked for once, apart from the two of the probe.
        qint64 asked = 0;
        // The server records ranges with both ends included, hence the + 1: the probe's 0 to 1
        // counts as two bytes. A part fetched twice would push the sum past the limit.
        for (const auto& [first, last] : server.rangesAsked())
            asked += last - first + 1;
        EXPECT_LE(asked, content.size() + 2) << c.name;
        service.reset();
        file.remove();
    }
}

TEST_F(PodcastStreamingServiceTest, ASeekIntoBytesNotYetFetchedStartsAtItsTarget) {
    const QByteArray content = fixture(test::MediaFixture::mp3, 60.0, QStringLiteral("long.mp3"));
    EpisodeServer server(content, QStringLiteral("/long.mp3"));
    // Slow enough that the last quarter of the episode is still missing when the seek is made.
    server.bytesPerSecond = 40'000;
    auto service = makeService();
    ASSERT_EQ(load(*service, server.url()), std::nullopt);
    // The duration is the divisor below and is not known as soon as load() reports success.
    ASSERT_TRUE(test::runEventsUntil([&] { return service->itemDuration().has_value(); }));
    // The bytes at the target have not arrived yet.
    const qint64 targetByte = qint64(double(content.size()) * 45.0 / *service->itemDuration());
    char byte = 0;
    QString error;
    // A result of 0 means nothing is there yet. If the byte had already arrived, the seek would
    // prove nothing about waiting for it, so the test stops here.
    ASSERT_EQ(service->resourceLoader()->readAvailable(targetByte, &byte, 1, &error), 0);
    // Armed before the seek, so audio from the episode's start that slipped out after it would be
    // recorded and fail the check.
    watch.arm();
    service->seek(45.0);
    service->play();
    ASSERT_TRUE(test::runEventsUntil([&] { return watch.first().has_value() || !delegate.failures.empty(); }));
    ASSERT_TRUE(delegate.failures.empty()) << delegate.failures.front().text().toStdString();
    // The tolerance is shorter than one MP3 frame, which lasts about 26 ms at 44.1 kHz, so landing
    // on a neighbouring frame boundary isn't close enough.
    EXPECT_NEAR(*watch.first(), 45.0, 0.02);
}

TEST_F(PodcastStreamingServiceTest, PauseRateAndStopThatDeletesTheUnfinishedFile) {
    const QByteArray content = fixture(test::MediaFixture::mp3, 60.0, QStringLiteral("e.mp3"));
    EpisodeServer server(content);
    // Keeps the download unfinished up to stop(), the case in which the cache file has to go.
    server.bytesPerSecond = 20'000;
    auto service = makeService();
    ASSERT_EQ(load(*service, server.url()), std::nullopt);
    const QString cacheFile = service->resourceLoader()->cacheFilePath();
    EXPECT_TRUE(QFile::exists(cacheFile));
    service->setPlaybackRate(1.5f);
    service->play();
    ASSERT_TRUE(test::runEventsUntil([&] { return watch.buffers > 0; }));
    EXPECT_TRUE(service->isPlaybackRequested());
    service->pause();
    EXPECT_EQ(service->currentState(), PlaybackState::paused());
    // A second pause must change nothing, in particular not toggle back to playing.
    service->pause();
    EXPECT_EQ(service->currentState(), PlaybackState::paused());
    service->play();
    service->stop();
    EXPECT_EQ(service->currentState(), PlaybackState::stopped());
    EXPECT_FALSE(service->currentURL());
    // The file may disappear after stop() has returned, so its removal is awaited.
    ASSERT_TRUE(test::runEventsUntil([&] { return !QFile::exists(cacheFile); }));
    // A part of an episode is never handed on as a download, and stopping on request is not a
    // failure.
    EXPECT_TRUE(delegate.completed.empty());
    EXPECT_TRUE(delegate.failures.empty());
}

TEST_F(PodcastStreamingServiceTest, AConnectionDroppedMidBodyIsOneFailure) {
    const QByteArray content = fixture(test::MediaFixture::mp3, 60.0, QStringLiteral("e.mp3"));
    test::HostileHttpServer server([&](test::HostileHttpServer::Exchange& e) {
        const QByteArray head = e.head();
        const int at = head.indexOf("bytes=");
        // Cuts the two numbers out of the Range header; the 6 is the length of "bytes=". From
        // "bytes=0-1" come "0" and "1".
        const QList<QByteArray> parts = head.mid(at + 6, head.indexOf("\r\n", at) - at - 6).split('-');
        const qint64 first = parts.value(0).toLongLong();
        // The range's end is included, so it is held to the last index, one less than the size.
        const qint64 last = std::min<qint64>(parts.value(1).toLongLong(), content.size() - 1);
        const QByteArray body = content.mid(first, last - first + 1);
        e.send("HTTP/1.1 206 Partial Content\r\nContent-Type: audio/mpeg\r\nContent-Length: " +
               QByteArray::number(body.size()) + "\r\nContent-Range: bytes " + QByteArray::number(first) + '-' +
               QByteArray::number(last) + '/' + QByteArray::number(content.size()) + "\r\nConnection: close\r\n\r\n");
        // The probe gets its two bytes in full, so load() succeeds. Later answers announce the
        // full length but carry a third of it: for a range of 900 bytes, 300 arrive.
        e.send(first == 0 && last == 1 ? body : body.left(body.size() / 3));
        return false;
    });
    auto service = makeService();
    ASSERT_EQ(load(*service, server.url("/e.mp3")), std::nullopt);
    const QString cacheFile = service->resourceLoader()->cacheFilePath();
    service->play();
    ASSERT_TRUE(test::runEventsUntil([&] { return !delegate.failures.empty(); }));
    // The condition never holds, so this is a fixed wait in which a second failure report would
    // have time to show up.
    test::runEventsUntil([] { return false; }, 300);
    ASSERT_EQ(delegate.failures.size(), 1u);
    // Only the kind is compared, as the text depends on how the connection broke.
    EXPECT_EQ(delegate.failures[0].kind(), AudioError::loadFailed(QString()).kind());
    ASSERT_TRUE(test::runEventsUntil([&] { return !QFile::exists(cacheFile); }));
    // The source ends its stream after the failure: still a failure, never a finished episode.
    EXPECT_TRUE(service->currentState().isError()) << service->currentState().diagnosticName().toStdString();
    EXPECT_EQ(delegate.finished, 0);
}

// A host that takes the probe's range and then answers every range with the
// whole file: the episode shows loading, then plays from the bytes that
// arrived, long before the whole answer is in.
TEST_F(PodcastStreamingServiceTest, AWholeAnswerAfterTheProbePlaysFromWhatArrived) {
    const QByteArray content = fixture(test::MediaFixture::mp3, 30.0, QStringLiteral("e.mp3"));
    EpisodeServer server(content);
    server.fault = EpisodeServer::Fault::wholeAfterProbe;
    server.bytesPerSecond = 64'000;
    auto service = makeService();
    ASSERT_EQ(load(*service, server.url()), std::nullopt);
    // Marks where the states from play() onwards begin, so that states[before] is the first one it
    // caused.
    const size_t before = delegate.states.size();
    service->play();
    // Completion ends the wait as well: it would mean that the whole file came in before playback
    // began, which the checks below reject.
    ASSERT_TRUE(test::runEventsUntil([&] {
        return service->currentState().isPlaying() || !delegate.failures.empty() || !delegate.completed.empty();
    }, 30000));
    EXPECT_TRUE(delegate.failures.empty());
    EXPECT_TRUE(service->currentState().isPlaying()) << service->currentState().diagnosticName().toStdString();
    EXPECT_TRUE(delegate.completed.empty()) << "played only once the whole file was in";
    ASSERT_GT(delegate.states.size(), before);
    EXPECT_EQ(delegate.states[before], PlaybackState::loading());
    std::cout << "[ 206 then 200 ] requests before playing: " << server.requestCount() << "\n";
}

// The listener reads in the interface's language what the host did.
class PodcastStreamingServiceLanguageTest : public PodcastStreamingServiceTest {
protected:
    // Each object is built on a raw pointer to the one before, so the order is fixed. The language
    // is set last, on the shared manager that the service's messages are looked up in.
    void SetUp() override {
        PodcastStreamingServiceTest::SetUp();
        defaults = std::make_unique<UserDefaults>(dir.filePath(QStringLiteral("defaults.conf")));
        settings = std::make_unique<SettingsManager>(defaults.get());
        LocalizationManager::setShared(
            std::make_unique<LocalizationManager>(settings.get(), [] { return QStringList(); }));
        LocalizationManager::shared().setLanguage(SupportedLanguage::german);
    }
    // Drops the shared manager while the settings it points to still exist, and keeps German from
    // leaking into later tests.
    void TearDown() override { LocalizationManager::setShared(nullptr); }
    // The expected message in the current language, with the server's host and port filled in as
    // its argument.
    QString text(ToastStringKey key, const test::RangeHost& server) const {
        return LocalizationManager::shared().localizedString(
            key, {QStringLiteral("127.0.0.1:%1").arg(server.url().port())});
    }
    // Searches the recorded states rather than the current one, since playing may already have
    // given way to another state when the test looks.
    bool reachedPlaying(size_t from = 0) const {
        return std::any_of(delegate.states.begin() + long(from), delegate.states.end(),
                           [](const PlaybackState& s) { return s.isPlaying(); });
    }

    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<SettingsManager> settings;
};

// A host that loses the start of the episode (nothing after the probe's two
// bytes comes) every time: a dropped start is asked once more at once, a
// stalled one is not (its time-out was the wait); then the episode fails,
// with the reason.
TEST_F(PodcastStreamingServiceLanguageTest, AStartThatNeverComesFailsAtOnceWithItsReason) {
    struct Case {
        const char* name;
        bool stall;  // else the connection drops
        ToastStringKey reason;
        size_t tries;  // of the start
    };
    const QByteArray content = fixture(test::MediaFixture::mp3, 10.0, QStringLiteral("e.mp3"));
    for (const Case& c : {Case{"drop at the first audio byte", false, ToastStringKey::playbackConnectionLost, 2},
                          Case{"stall after the headers", true, ToastStringKey::playbackTimedOut, 1}}) {
        SCOPED_TRACE(c.name);
        delegate = RecordingDelegate();
        // The fault sets in at byte 2, right after the probe's bytes 0 and 1, so load() succeeds
        // and the trouble starts with play().
        test::RangeHost server(content);
        (c.stall ? server.stallFromByte : server.closeFromByte) = 2;
        auto service = makeService();
        // Shortens the wait in the stalled case, where only the time-out can end the request.
        service->setLoaderIdleTimeout(1.0);
        ASSERT_EQ(load(*service, server.url()), std::nullopt);
        service->play();
        ASSERT_TRUE(test::runEventsUntil([&] { return !delegate.failures.empty(); }, 60000));
        ASSERT_EQ(delegate.failures.size(), 1u);
        EXPECT_EQ(delegate.failures[0], AudioError::loadFailed(text(c.reason, server)));
        EXPECT_EQ(service->currentState(), PlaybackState::error(delegate.failures[0]));
        EXPECT_FALSE(reachedPlaying());
        // The probe and the tries of the start: no wait for each read of it.
        ASSERT_TRUE(service->resourceLoader());
        // The loader notes ranges with the end excluded, unlike EpisodeServer: {0, 2} is the two
        // probe bytes and {2, size} the rest. The dropped case expects {0, 2}, {2, size}, {2,
        // size}; the stalled one has {2, size} just once.
        std::vector<std::pair<qint64, qint64>> asked{{0, 2}};
        asked.insert(asked.end(), c.tries, {2, content.size()});
        EXPECT_EQ(service->resourceLoader()->rangesAsked(), asked);
        service->stop();
        server.endStalls();
    }
}

// A host that stalls mid-file: what arrived plays at once (the look for
// tags at the file's end does not wait for it); when the host then hangs
// up, the episode stops where its bytes end, saying why.
TEST_F(PodcastStreamingServiceLanguageTest, AHostThatStallsMidFilePlaysWhatArrived) {
    const QByteArray content = fixture(test::MediaFixture::mp3, 30.0, QStringLiteral("e.mp3"));
    test::RangeHost server(content);
    // Multiplies before dividing to stay in whole numbers: of 1000 bytes, 400 arrive before the
    // stall.
    server.stallFromByte = content.size() * 4 / 10;
    auto service = makeService();
    // No time-out while the test looks: the stall lasts until it ends it.
    service->setLoaderIdleTimeout(3600);
    ASSERT_EQ(load(*service, server.url()), std::nullopt);
    service->play();
    ASSERT_TRUE(test::runEventsUntil([&] { return reachedPlaying() || !delegate.failures.empty(); }, 60000));
    EXPECT_TRUE(delegate.failures.empty());
    EXPECT_TRUE(reachedPlaying());
    // Letting the stall go closes the connection, so the reason expected below is a lost
    // connection and not a time-out.
    server.endStalls();
    ASSERT_TRUE(test::runEventsUntil([&] { return !delegate.failures.empty(); }, 60000));
    ASSERT_EQ(delegate.failures.size(), 1u);
    EXPECT_EQ(delegate.failures[0], AudioError::loadFailed(text(ToastStringKey::playbackConnectionLost, server)));
    EXPECT_GT(watch.buffers, 0);
    // Running out of bytes must not pass for the end of the episode.
    EXPECT_EQ(delegate.finished, 0);
}

// Redirect loops met while loading an episode are named for what they are.
TEST_F(PodcastStreamingServiceTest, ARedirectLoopSaysTooManyRedirects) {
    // Redirects each request to the very address it asked for.
    test::HostileHttpServer same([](test::HostileHttpServer::Exchange& e) {
        return e.send(test::HostileHttpServer::response(302, {}, "Location: " + e.target() + "\r\n"));
    });
    test::HostileHttpServer pingPong([](test::HostileHttpServer::Exchange& e) {
        const QByteArray to = e.target() == "/ping.mp3" ? "/pong.mp3" : "/ping.mp3";
        return e.send(test::HostileHttpServer::response(302, {}, "Location: " + to + "\r\n"));
    });
    // No address comes up twice here: /ping.mp3 leads to /ping.mp3x, then to /ping.mp3xx.
    // Remembering visited addresses wouldn't end this chain; a limit on the number of hops does.
    test::HostileHttpServer onward([](test::HostileHttpServer::Exchange& e) {
        return e.send(test::HostileHttpServer::response(302, {}, "Location: " + e.target() + "x\r\n"));
    });
    const auto expected = AudioError::loadFailed(QStringLiteral("Too many redirects."));
    for (test::HostileHttpServer* server : {&same, &pingPong, &onward}) {
        delegate = RecordingDelegate();
        auto service = makeService();
        EXPECT_EQ(load(*service, server->url("/ping.mp3")), expected) << server->port();
        EXPECT_EQ(service->currentState(), PlaybackState::error(expected)) << server->port();
    }
}

// The transport's own sentences reach the listener in the interface's language.
TEST_F(PodcastStreamingServiceLanguageTest, ARedirectLoopReadsInTheInterfaceLanguage) {
    test::HostileHttpServer loop([](test::HostileHttpServer::Exchange& e) {
        return e.send(test::HostileHttpServer::response(302, {}, "Location: " + e.target() + "\r\n"));
    });
    // Spelled out instead of looked up, so a missing translation fails the test rather than
    // matching itself.
    const auto expected = AudioError::loadFailed(QStringLiteral("Zu viele Weiterleitungen."));
    auto service = makeService();
    EXPECT_EQ(load(*service, loop.url("/ping.mp3")), expected);
    EXPECT_EQ(service->currentState(), PlaybackState::error(expected));
}

TEST_F(PodcastStreamingServiceLanguageTest, PlayWithoutAnEpisodeSaysSoInTheInterfaceLanguage) {
    auto service = makeService();
    service->play();
    // No event loop runs in between: the failure has to be reported from within play().
    ASSERT_EQ(delegate.failures.size(), 1u);
    EXPECT_EQ(delegate.failures[0], AudioError::loadFailed(QStringLiteral("Es ist keine Podcast-Folge geladen")));
}

TEST_F(PodcastStreamingServiceTest, AddressesAndSeeksFromOutsideAreChecked) {
    EpisodeServer server(fixture(test::MediaFixture::mp3, 2.0, QStringLiteral("e.mp3")));
    auto service = makeService();
    // Other schemes, the service's own among them, and an empty address are refused up front: no
    // request goes out and no cache file is left, as checked after the loop.
    for (const char* address : {"file:///etc/passwd", "ftp://127.0.0.1/e.mp3", "corvanel-podcast://x/e.mp3", ""}) {
        EXPECT_EQ(load(*service, QUrl(QString::fromLatin1(address))), AudioError::invalidURL()) << address;
        EXPECT_EQ(service->currentState(), PlaybackState::error(AudioError::invalidURL()));
    }
    EXPECT_EQ(server.requestCount(), 0);
    EXPECT_TRUE(QDir(folder()).entryList({QStringLiteral("*.cache")}, QDir::Files).isEmpty());

    // Play without an item.
    service->play();
    // The count is one although four loads were refused before: their errors went to the load
    // callbacks and not to the delegate.
    ASSERT_EQ(delegate.failures.size(), 1u);
    EXPECT_EQ(delegate.failures[0], AudioError::loadFailed(QStringLiteral("No podcast episode is loaded")));

    // Two loads at once: only the second counts, and only its file stays.
    bool firstDone = false;
    service->load(server.url(), [&](const std::optional<AudioError>&) { firstDone = true; });
    ASSERT_EQ(load(*service, server.url()), std::nullopt);
    EXPECT_FALSE(firstDone);
    // The file of the replaced load may go a little later, so the folder is watched until a single
    // one is left.
    ASSERT_TRUE(test::runEventsUntil([&] {
        return QDir(folder()).entryList({QStringLiteral("*.cache")}, QDir::Files).size() == 1;
    }));
    ASSERT_TRUE(test::runEventsUntil([&] { return service->itemDuration().has_value(); }));
    const double length = *service->itemDuration();
    // Not a number, before the start, far past the end, and one valid position. Events are drained
    // after each so that the engine acts on it before the next.
    for (const double seconds : {std::nan(""), -5.0, 1e9, 1.0}) {
        service->seek(seconds);
        test::drainEvents();
    }
    // A negative target is held to the start, seen as a last reported time close to 0.
    service->seek(-5.0);
    ASSERT_TRUE(test::runEventsUntil([&] { return !delegate.times.empty() && delegate.times.back() < 0.1; }));
    // A target past the end must let play() run to the finish instead of failing or hanging.
    service->seek(length + 100);
    service->play();
    // One failure is already on record from playing without an episode, so only a second one
    // counts here.
    ASSERT_TRUE(test::runEventsUntil([&] { return delegate.finished > 0 || delegate.failures.size() > 1; }));
    EXPECT_EQ(delegate.failures.size(), 1u);
}

TEST(PodcastStreamingServiceFade, SharesTheEaseOutOfTheMediaPlayerBackends) {
    QTemporaryDir dir;
    test::FakeClock clock;
    auto engine = std::make_unique<test::FakeMediaPlayerEngine>();
    // The service takes over the engine, so this reference keeps the fake within reach. It stays
    // valid as long as the service lives.
    test::FakeMediaPlayerEngine& player = *engine;
    PodcastStreamingService service(std::move(engine), dir.path());
    player.setVolume(0);
    bool done = false;
    service.fadeVolume(1.0f, 1.0, [&] { done = true; });
    clock.advance(0.5);
    // Halfway through, a cubic ease-out has covered 1 - (1 - 0.5)^3 = 0.875 of the way from 0 to
    // 1; a linear fade would be at 0.5.
    EXPECT_NEAR(player.volume(), 0.875, 0.02);
    EXPECT_FALSE(done);
    // A newer fade replaces it: the old completion never runs.
    bool replacedDone = false;
    // With no duration the fade ends inside the call: the volume is set and the completion has run
    // when it returns.
    service.fadeVolume(0.0f, 0, [&] { replacedDone = true; });
    EXPECT_TRUE(replacedDone);
    EXPECT_EQ(player.volume(), 0.0);
    // Goes well past the 1.0 s the first fade would have taken, so a timer left over from it would
    // show.
    clock.advance(2.0);
    EXPECT_FALSE(done);
    // Within 0.01: only the completion.
    bool near = false;
    // The volume is at 0 and the target only 0.005 away, so the completion runs at once and the
    // volume stays exactly 0.
    service.fadeVolume(0.005f, 1.0, [&] { near = true; });
    EXPECT_TRUE(near);
    EXPECT_EQ(player.volume(), 0.0);
}

}  // namespace
}  // namespace corvanel
