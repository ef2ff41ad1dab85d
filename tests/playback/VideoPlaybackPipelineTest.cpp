/*
 * Plays real media through VideoPlaybackService and its GStreamer pipeline: generated movies and
 * sound files from disk, and radio and HLS from HTTP servers inside the test. A test loads a
 * Track, calls play(), and then runs the event loop until the Recorder, which is the service's
 * delegate, has seen the awaited state, time or failure. load() reports at once and accepts even
 * broken media; what is wrong with it shows up later as a failure. The servers send slowly, stop,
 * redirect or cut the connection, to show which state or message the user gets.
 */
#include "playback/VideoPlaybackService.h"

#include "model/LocalizationManager.h"
#include "model/Track.h"
#include "model/translations/TranslationTables.h"
#include "platform/media/GstAudioEngine.h"
#include "support/EventLoopWait.h"
#include "support/HostileHttpServer.h"
#include "support/LoopbackHttpServer.h"
#include "support/MediaFixtures.h"

#include <QDir>
#include <QFile>
#include <QSemaphore>
#include <QTcpServer>
#include <QTemporaryDir>
#include <gst/gst.h>
#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <thread>
#include <cmath>

using namespace corvanel;
using namespace corvanel::test;

namespace {

// Collects what the service reports. The lists grow over the whole test, so a test that waits for
// something new clears the list first; visual keeps only the latest value.
class Recorder final : public VideoPlaybackServiceDelegate {
public:
    void videoPlaybackServiceDidChangeState(const PlaybackState& s) override { states.push_back(s); }
    void videoPlaybackServiceDidUpdateTime(double t) override { times.push_back(t); }
    void videoPlaybackServiceDidFinishPlaying() override { ++finished; }
    void videoPlaybackServiceDidFail(const AudioError& e) override { failures.push_back(e); }
    void videoPlaybackServiceDidChangeVisualContentState(PlaybackVisualContentState s) override { visual = s; }
    void videoPlaybackServiceDidNotify() override {}
    void videoPlaybackServiceDidUpdateMediaInfo() override {}
    std::vector<PlaybackState> states;
    std::vector<double> times;
    std::vector<AudioError> failures;
    PlaybackVisualContentState visual = PlaybackVisualContentState::unknown;
    int finished = 0;
};

// A file that cannot be opened gives an empty array, which the HTTP test below turns into a 404.
QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// An HLS stream of `seconds` of test picture and tone in one-second segments.
bool writeHLS(const QString& folder, int seconds) {
    // GStreamer has to be initialised before a pipeline can be parsed.
    GstAudioEngine::ensureGStreamer();
    // Picture and sound are given as buffer counts that last about equally long. For 4 seconds
    // that is 60 pictures at 15 a second and 172 blocks of 1024 samples (176400 / 1024, rounded
    // down), or 3.99 seconds of tone. The two zeros keep every segment in the playlist and on
    // disk. Only %1 to %3 are filled in here; %05d stays in the text for the sink to number the
    // segments.
    const QString description =
        QStringLiteral(
            "videotestsrc num-buffers=%1 ! video/x-raw,width=320,height=240,framerate=15/1 ! videoconvert ! "
            "openh264enc ! h264parse ! hls.video "
            "audiotestsrc num-buffers=%2 samplesperbuffer=1024 ! audio/x-raw,rate=44100,channels=2 ! "
            "avenc_aac ! aacparse ! hls.audio "
            "hlssink2 name=hls target-duration=1 playlist-length=0 max-files=0 "
            "location=\"%3/segment%05d.ts\" playlist-location=\"%3/live.m3u8\"")
            .arg(seconds * 15)
            .arg(seconds * 44100 / 1024)
            .arg(folder);
    GstElement* pipeline = gst_parse_launch(description.toUtf8().constData(), nullptr);
    // A description that does not parse gives null and ends the check here. Reaching the end is
    // not enough either: the playlist must exist as well.
    return pipeline && runPipelineToEos(pipeline, 60 * GST_SECOND) && QFile::exists(folder + "/live.m3u8");
}

}  // namespace

class VideoPlaybackPipelineTest : public ::testing::Test {
protected:
    VideoPlaybackPipelineTest() { service.setDelegate(&recorder); }
    // Runs before the members are destroyed, so nothing is reported to the recorder while the
    // service is taken down.
    ~VideoPlaybackPipelineTest() override { service.setDelegate(nullptr); }

    void load(const std::shared_ptr<Track>& track) {
        // Starts out as an error, so a callback that is never called fails the check below as
        // surely as one that reports an error. The check follows directly, without running events,
        // so load() has to answer before it returns.
        std::optional<AudioError> error = AudioError::loadFailed(QStringLiteral("not called"));
        service.load(track, [&](const std::optional<AudioError>& e) { error = e; });
        ASSERT_FALSE(error) << error->description().toStdString();
    }
    bool waitFor(const PlaybackState& state) {
        // A failure ends the wait too, so a broken stream fails the test at once and not after the
        // full timeout. The state is then compared again to tell the two endings apart. A failure
        // left in the list from an earlier step would end the wait early.
        return runEventsUntil([&] { return service.currentState() == state || !recorder.failures.empty(); }) &&
               service.currentState() == state;
    }

    QTemporaryDir dir;
    Recorder recorder;
    // Declared after the recorder and so destroyed before it: the delegate outlives the service
    // that points to it.
    VideoPlaybackService service;
};

TEST_F(VideoPlaybackPipelineTest, AGeneratedMovieShowsFramesPausesSeeksAndEnds) {
    const QString path = dir.path() + QStringLiteral("/clip.mp4");
    ASSERT_TRUE(writeMediaFixture(path, MediaFixture::mp4Video, 2.0));
    auto track = std::make_shared<Track>();
    track->setTitle(QStringLiteral("clip"));
    track->setFileURLString(QUrl::fromLocalFile(path).toString());
    int frames = 0;
    QSize frameSize;
    QObject::connect(&service, &VideoPlaybackService::videoFrameReady, [&](const QImage& image) {
        ++frames;
        frameSize = image.size();
    });
    load(track);
    // Known as soon as load() returns, before anything has played.
    EXPECT_EQ(recorder.visual, PlaybackVisualContentState::visual);
    service.play();
    ASSERT_TRUE(waitFor(PlaybackState::playing()));
    // More than two pictures, so the video is running and not just showing its first frame.
    ASSERT_TRUE(runEventsUntil([&] { return frames > 2; }));
    EXPECT_EQ(frameSize, QSize(320, 240));
    EXPECT_EQ(service.presentationSize(), QSize(320, 240));
    EXPECT_NEAR(service.duration(), 2.0, 0.15);

    service.pause();
    // No events run in between, so pause() has to change the state before it returns.
    EXPECT_EQ(service.currentState(), PlaybackState::paused());
    // Times reported before the seek are dropped, so the one near 1 s has to come after this
    // point. The player is paused, so it cannot get there by playing on.
    recorder.times.clear();
    service.seek(1.0);
    ASSERT_TRUE(runEventsUntil([&] { return !recorder.times.empty() && std::fabs(recorder.times.back() - 1.0) < 0.1; }))
        << "the seek lands at 1 s";

    // Leaves only the states from here to the end, so the last one is the state in which playback
    // finished.
    recorder.states.clear();
    service.play();
    ASSERT_TRUE(runEventsUntil([&] { return recorder.finished == 1; }));
    EXPECT_EQ(recorder.states.back(), PlaybackState::stopped());
    EXPECT_TRUE(recorder.failures.empty());
}

// A video resumed where it was left is sought at once after it loads, before
// its pipeline has prerolled: it plays from there, not from its start.
TEST_F(VideoPlaybackPipelineTest, ASeekRightAfterLoadingIsWhereItPlaysFrom) {
    const QString path = dir.path() + QStringLiteral("/clip.mp4");
    ASSERT_TRUE(writeMediaFixture(path, MediaFixture::mp4Video, 4.0));
    auto track = std::make_shared<Track>();
    track->setTitle(QStringLiteral("clip"));
    track->setFileURLString(QUrl::fromLocalFile(path).toString());
    load(track);
    // No events have run since load(), so the pipeline has had no chance to report that it is
    // ready; the position has to be remembered until it is.
    service.seek(2.5);
    service.play();
    ASSERT_TRUE(waitFor(PlaybackState::playing()));
    // 2.7 is a little past the target, so playback has moved on from 2.5. The loop below leaves
    // out times under 0.5, because a 0 may be reported before the seek takes effect, and times
    // from 2.0 up, because a seek may land slightly early.
    ASSERT_TRUE(runEventsUntil([&] { return !recorder.times.empty() && recorder.times.back() > 2.7; }));
    // Played from the start, it would have passed the second in between.
    for (const double t : recorder.times)
        EXPECT_FALSE(t > 0.5 && t < 2.0) << "it played from the start, at " << t << " s";
    EXPECT_TRUE(recorder.failures.empty());
}

TEST_F(VideoPlaybackPipelineTest, AnUndecodableMovieFailsWithItsMessage) {
    const QString path = dir.path() + QStringLiteral("/broken.mp4");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // 4 KB of the same letter, with nothing in it that a demuxer could recognise. load() still
    // accepts the file, since the contents are looked at only once the pipeline runs.
    f.write(QByteArray(4096, 'x'));
    f.close();
    auto track = std::make_shared<Track>();
    track->setTitle(QStringLiteral("broken"));
    track->setFileURLString(QUrl::fromLocalFile(path).toString());
    load(track);
    service.play();
    ASSERT_TRUE(runEventsUntil([&] { return !recorder.failures.empty(); }));
    EXPECT_EQ(recorder.failures[0].kind(), AudioError::Case::loadFailed);
    EXPECT_FALSE(recorder.failures[0].text().isEmpty());
}

TEST_F(VideoPlaybackPipelineTest, RadioAndHLSOverHttpWithTheTrimmedUserAgent) {
    const QString mp3 = dir.path() + QStringLiteral("/radio.mp3");
    ASSERT_TRUE(writeMediaFixture(mp3, MediaFixture::mp3, 20.0));
    const QString hls = dir.path() + QStringLiteral("/hls");
    ASSERT_TRUE(QDir().mkpath(hls));
    ASSERT_TRUE(writeHLS(hls, 4));
    LoopbackHttpServer server;
    // The radio path gets the sound file, and each other path is looked up in the HLS folder, so
    // playlist and segments need no handler of their own. The handler refers to mp3 and hls, which
    // are declared before the server and so outlive it.
    server.setFallback([&](const RecordedRequest& r) {
        const QString file = r.path == QLatin1String("/radio") ? mp3 : hls + r.path;
        const QByteArray body = readFile(file);
        if (body.isEmpty())
            return HttpResponse{404, {}, "no"};
        const QByteArray type = r.path == QLatin1String("/radio")   ? "audio/mpeg"
                                : r.path.endsWith(QLatin1String(".m3u8")) ? "application/vnd.apple.mpegurl"
                                                                          : "video/mp2t";
        return HttpResponse{200, {{"Content-Type", type}}, body};
    });

    auto radio = std::make_shared<Track>();
    radio->setTitle(QStringLiteral("Radio"));
    radio->setIsLiveStream(true);
    radio->setFileURLString(server.url(QStringLiteral("/radio")).toString());
    // The line break would start a second header if it were sent as it is. It is removed and the
    // outer spaces are trimmed, which joins the rest into one value: KavioTest/1.0X-Injected: yes.
    // The referrer is treated in the same way.
    radio->setRemoteStreamUserAgent(QStringLiteral("  KavioTest/1.0\r\nX-Injected: yes  "));
    radio->setRemoteStreamReferrer(QStringLiteral(" https://stations.example/page\nX-Other: 1 "));
    load(radio);
    service.play();
    ASSERT_TRUE(waitFor(PlaybackState::playing()));
    // Whether there is a picture may become known only after the state has turned to playing, so
    // it is waited for separately.
    ASSERT_TRUE(runEventsUntil([&] { return recorder.visual != PlaybackVisualContentState::unknown; }));
    EXPECT_EQ(recorder.visual, PlaybackVisualContentState::audioOnly);
    // With no requests at all, the loop below would check nothing and pass.
    ASSERT_GT(server.requestCount(), 0);
    for (const auto& r : server.requests()) {
        EXPECT_EQ(r.header("User-Agent"), QByteArray("KavioTest/1.0X-Injected: yes"));
        EXPECT_FALSE(r.hasHeader("X-Injected"));
        EXPECT_EQ(r.header("Referer"), QByteArray("https://stations.example/pageX-Other: 1"));
        EXPECT_FALSE(r.hasHeader("X-Other"));
    }

    // The radio's requests carried another user agent and would fail the check on the TV stream
    // below.
    server.clearRequests();
    auto tv = std::make_shared<Track>();
    tv->setTitle(QStringLiteral("TV"));
    tv->setFileURLString(server.url(QStringLiteral("/live.m3u8")).toString());
    tv->setRemoteStreamUserAgent(QStringLiteral("KavioTest/2.0"));
    // The track is not marked as live; being taken for HLS has to follow from its address.
    ASSERT_TRUE(tv->isHLSStream());
    load(tv);
    service.play();
    ASSERT_TRUE(waitFor(PlaybackState::playing()));
    ASSERT_TRUE(runEventsUntil([&] { return service.presentationSize() == QSize(320, 240); }));
    EXPECT_EQ(recorder.visual, PlaybackVisualContentState::visual);
    bool sawPlaylist = false, sawSegment = false;
    // The user agent has to go with the playlist and with each segment, which are separate
    // requests. The two flags make sure that both kinds were really seen.
    for (const auto& r : server.requests()) {
        EXPECT_EQ(r.header("User-Agent"), QByteArray("KavioTest/2.0")) << r.path.toStdString();
        sawPlaylist |= r.path.endsWith(QLatin1String(".m3u8"));
        sawSegment |= r.path.endsWith(QLatin1String(".ts"));
    }
    EXPECT_TRUE(sawPlaylist);
    EXPECT_TRUE(sawSegment);
    service.stop();
    EXPECT_TRUE(recorder.failures.empty());
}

TEST_F(VideoPlaybackPipelineTest, AStalledRadioShowsLoadingThenPlaysOn) {
    const QString mp3 = dir.path() + QStringLiteral("/radio.mp3");
    ASSERT_TRUE(writeMediaFixture(mp3, MediaFixture::mp3, 30.0));
    const QByteArray body = readFile(mp3);
    // About six seconds of sound at once, then nothing until the test lets
    // the rest through.
    const qsizetype head = 6 * 128 * 1000 / 8;
    // Holds one permit once the test releases it; the server's stream waits for that permit after
    // the first part.
    QSemaphore resume;
    std::atomic<bool> ending{false};
    LoopbackHttpServer server;
    server.on(QStringLiteral("/radio"), [&](const RecordedRequest&) {
        // Each request gets its own counter. It is shared with the stream callback, which is still
        // called after this handler has returned.
        auto sent = std::make_shared<qsizetype>(0);
        HttpResponse response{200, {{"Content-Type", "audio/mpeg"}}, {}};
        // Called again for each piece of the body; an empty optional ends the response.
        response.stream = [&, sent]() -> std::optional<QByteArray> {
            // Waits in steps of 100 ms, not without limit, so that it notices when the test is
            // over. After one permit the counter moves past head, and this wait is not entered
            // again.
            if (*sent == head)
                while (!resume.tryAcquire(1, 100))
                    if (ending)
                        return std::nullopt;
            if (*sent >= body.size())
                return std::nullopt;
            // Cuts the last piece before the pause so that the counter stops exactly at head,
            // which the comparison above needs. At 128 kbit/s, six seconds are 96000 bytes: five
            // pieces of 16384 make 81920, and the sixth is 14080. After that, pieces are 16384
            // bytes or whatever is left.
            const qsizetype size = std::min<qsizetype>(*sent < head ? head - *sent : 16384, body.size() - *sent);
            const QByteArray chunk = body.mid(*sent, std::min<qsizetype>(size, 16384));
            *sent += chunk.size();
            return chunk;
        };
        return response;
    });
    // Ends a held stream even when an assertion leaves early.
    struct Ending {
        // Declared after the server, so it is destroyed first: the flag is set before the server
        // goes away, and a stream that is still waiting can end.
        std::atomic<bool>& flag;
        ~Ending() { flag = true; }
    } endStream{ending};
    auto radio = std::make_shared<Track>();
    radio->setTitle(QStringLiteral("Radio"));
    radio->setIsLiveStream(true);
    radio->setFileURLString(server.url(QStringLiteral("/radio")).toString());
    load(radio);
    service.play();
    ASSERT_TRUE(waitFor(PlaybackState::playing()));
    // Nothing but the held stream changes here, so loading has to come from the buffer emptying,
    // and it has to be reported as a state and not as a failure.
    ASSERT_TRUE(waitFor(PlaybackState::loading())) << "the buffer ran dry";
    // Lets the rest of the file through; playback has to pick up again without another play().
    resume.release();
    EXPECT_TRUE(waitFor(PlaybackState::playing()));
    EXPECT_TRUE(recorder.failures.empty());
    service.stop();
}

// A station sends its sound as fast as it plays, never ahead: the buffer
// never fills, yet the station plays, and says so.
TEST_F(VideoPlaybackPipelineTest, ARadioSentInRealTimeReportsPlayingAndSoundOnly) {
    const QString mp3 = dir.path() + QStringLiteral("/radio.mp3");
    ASSERT_TRUE(writeMediaFixture(mp3, MediaFixture::mp3, 30.0));
    const QByteArray body = readFile(mp3);
    std::atomic<bool> ending{false};
    LoopbackHttpServer server;
    server.on(QStringLiteral("/station"), [&](const RecordedRequest&) {
        auto sent = std::make_shared<qsizetype>(0);
        HttpResponse response{200, {{"Content-Type", "audio/mpeg"}, {"icy-name", "Test FM"}}, {}};
        // 128 kbit/s: a quarter of a second of sound every quarter of a second.
        response.stream = [&, sent]() -> std::optional<QByteArray> {
            // The first piece goes out at once and each later one waits first. A piece is 4000
            // bytes, a quarter of a second at 16000 bytes per second, so the client never gets
            // more than one piece ahead.
            if (*sent > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(250));
            // Checked after the sleep, so a finished test waits for this stream no longer than
            // about a quarter of a second.
            if (ending || *sent >= body.size())
                return std::nullopt;
            const QByteArray chunk = body.mid(*sent, 4000);
            *sent += chunk.size();
            return chunk;
        };
        return response;
    });
    // As in the stalled radio test, it is destroyed before the server and so lets the stream stop
    // first.
    struct Ending {
        std::atomic<bool>& flag;
        ~Ending() { flag = true; }
    } endStream{ending};
    auto radio = std::make_shared<Track>();
    radio->setTitle(QStringLiteral("Test FM"));
    radio->setIsLiveStream(true);
    radio->setFileURLString(server.url(QStringLiteral("/station")).toString());
    load(radio);
    service.play();
    ASSERT_TRUE(waitFor(PlaybackState::playing())) << "the station plays but never says so";
    EXPECT_TRUE(runEventsUntil([&] { return recorder.visual == PlaybackVisualContentState::audioOnly; }));
    EXPECT_TRUE(recorder.failures.empty());
    service.pause();
    EXPECT_EQ(service.currentState(), PlaybackState::paused());
    service.stop();
}

TEST_F(VideoPlaybackPipelineTest, HttpErrorsAndPagesFailWithoutHanging) {
    LoopbackHttpServer server;
    server.on(QStringLiteral("/gone"), HttpResponse{404, {}, "Not here"});
    // The answer is a normal 200, so the status gives no hint; it has to fail because a web page
    // is not media.
    server.on(QStringLiteral("/page"), HttpResponse{200, {{"Content-Type", "text/html"}}, "<html><body>hi</body></html>"});
    for (const char* path : {"/gone", "/page"}) {
        auto track = std::make_shared<Track>();
        track->setTitle(QStringLiteral("bad"));
        track->setIsLiveStream(true);
        track->setFileURLString(server.url(QString::fromLatin1(path)).toString());
        // The wait below ends on any entry in the list, so the failure of the previous address
        // must not still be there.
        recorder.failures.clear();
        load(track);
        service.play();
        ASSERT_TRUE(runEventsUntil([&] { return !recorder.failures.empty(); })) << path;
        EXPECT_EQ(recorder.failures[0].kind(), AudioError::Case::loadFailed) << path;
    }
}

// A stream that cannot play says why in the interface's language: the
// source's own reason (refused, not found, no access, a server error, not
// media, an address that redirects in a loop: to itself, through another
// address and back, or on and on to new ones until the source gives up),
// never the framework's generic "Internal data stream error" nor a lost
// connection.
TEST_F(VideoPlaybackPipelineTest, StreamsThatCannotPlaySayWhyInTheInterfaceLanguage) {
    LoopbackHttpServer server;
    server.on(QStringLiteral("/gone"), HttpResponse{404, {}, "Not here"});
    server.on(QStringLiteral("/private"), HttpResponse{403, {}, "No"});
    server.on(QStringLiteral("/busy"), HttpResponse{503, {}, "Later"});
    server.on(QStringLiteral("/page"), HttpResponse{200, {{"Content-Type", "text/html"}}, "<html><body>hi</body></html>"});
    // Builds the full address from the server's own, so each redirect stays on the same host and
    // port.
    const auto redirect = [&](const QString& from, const QString& to) {
        server.on(from, HttpResponse{302, {{"Location", server.url(to).toString().toUtf8()}}, {}});
    };
    redirect(QStringLiteral("/self"), QStringLiteral("/self"));
    redirect(QStringLiteral("/a"), QStringLiteral("/b"));
    redirect(QStringLiteral("/b"), QStringLiteral("/a"));
    // Each address in this chain is new, so looking for a repeated one would not find it. The 40
    // steps have to be more than the source is willing to follow, since the end of the chain has
    // no redirect and would give another error.
    for (int n = 0; n < 40; ++n)
        redirect(QStringLiteral("/chain/%1").arg(n), QStringLiteral("/chain/%1").arg(n + 1));
    // The host and port as they are expected in the message about a redirect loop.
    const QString host = QStringLiteral("127.0.0.1:%1").arg(server.url(QStringLiteral("/")).port());
    // A port where nothing listens: connections to it are refused.
    quint16 closedPort = 0;
    {
        // The system picks a free port, and the listener closes it at the end of this block. The
        // number is then known while nothing listens there.
        QTcpServer listener;
        ASSERT_TRUE(listener.listen(QHostAddress::LocalHost));
        closedPort = listener.serverPort();
    }
    const QString closed = QStringLiteral("127.0.0.1:%1").arg(closedPort);
    // key names the text in the translation tables, and argument is what goes into its
    // placeholder: the host, the status code, or nothing.
    struct Case {
        QUrl url;
        const char* key;
        QString argument;
    };
    const Case cases[] = {
        {QUrl(QStringLiteral("http://%1/station").arg(closed)), "toast.playback.connectionRefused", closed},
        {server.url(QStringLiteral("/gone")), "toast.playback.notFound", {}},
        {server.url(QStringLiteral("/private")), "toast.playback.accessDenied", {}},
        {server.url(QStringLiteral("/busy")), "toast.playback.serverError", QStringLiteral("503")},
        {server.url(QStringLiteral("/page")), "toast.playback.unsupportedFormat", {}},
        {server.url(QStringLiteral("/self")), "toast.playback.redirectLoop", host},
        {server.url(QStringLiteral("/a")), "toast.playback.redirectLoop", host},
        {server.url(QStringLiteral("/chain/0")), "toast.playback.redirectLoop", host},
    };
    // All eight addresses are tried in each of three languages, so 24 streams fail one after the
    // other on the same service.
    for (SupportedLanguage language :
         {SupportedLanguage::english, SupportedLanguage::german, SupportedLanguage::arabic}) {
        // This setting is shared by the whole process, which is why it goes back to English at the
        // end of the test.
        LocalizationManager::shared().setLanguage(language);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.url.toString().toStdString() + " " + rawValue(language).toStdString());
            auto track = std::make_shared<Track>();
            track->setTitle(QStringLiteral("Station"));
            track->setIsLiveStream(true);
            track->setFileURLString(c.url.toString());
            recorder.failures.clear();
            load(track);
            service.play();
            ASSERT_TRUE(runEventsUntil([&] { return !recorder.failures.empty(); }));
            // Built from the language's own table, so rewording a translation does not break the
            // test, while a message left in another language does.
            const QString expected = LocalizationManager::fillPlaceholders(
                translations::table(language).value(QString::fromLatin1(c.key)), {c.argument});
            // A key missing from the table would give an empty text, which says nothing to compare
            // with.
            ASSERT_FALSE(expected.isEmpty());
            // Case and text both have to match, so neither an untranslated message nor the right
            // text under another case passes.
            EXPECT_EQ(recorder.failures[0], AudioError::loadFailed(expected))
                << recorder.failures[0].description().toStdString();
            EXPECT_EQ(service.currentState(), PlaybackState::error(AudioError::loadFailed(expected)));
            // One report per failure: the errors that follow the first add none.
            drainEvents();
            // Events still queued have been handled by now, so a second report would be in the
            // list.
            EXPECT_EQ(recorder.failures.size(), 1u);
        }
    }
    LocalizationManager::shared().setLanguage(SupportedLanguage::english);
}

// A station that played and then broke off (its connection cut inside a
// chunk, and the source's retry answered 404) is a stream that ended, not
// whatever the retry met.
TEST_F(VideoPlaybackPipelineTest, AStationThatBreaksOffAfterPlayingSaysTheStreamEnded) {
    const QString mp3 = dir.path() + QStringLiteral("/radio.mp3");
    ASSERT_TRUE(writeMediaFixture(mp3, MediaFixture::mp3, 30.0));
    const QByteArray body = readFile(mp3);
    // Writes raw bytes to the socket, because a proper server would not leave a chunk unfinished.
    HostileHttpServer server([&](HostileHttpServer::Exchange& exchange) {
        // Every connection after the first is the source trying again. It gets a 404, which would
        // be reported as not found if the last error decided the message.
        if (exchange.connectionNumber() > 1) {
            exchange.send(HostileHttpServer::response(404, "off the air"));
            return false;
        }
        exchange.send("HTTP/1.1 200 OK\r\nContent-Type: audio/mpeg\r\nicy-name: Short FM\r\n"
                      "Transfer-Encoding: chunked\r\n\r\n");
        // Two seconds of sound in real time, then a chunk that never arrives whole.
        for (qsizetype sent = 0; sent < 2 * 16000 && !exchange.stopping(); sent += 4000) {
            const QByteArray chunk = body.mid(sent, 4000);
            // A chunk is its size in hexadecimal, a line break, the data and another line break;
            // 4000 bytes are announced as fa0. Eight of them, 250 ms apart, make 32000 bytes or
            // two seconds. A failed send means that the client is gone, so the exchange ends.
            if (!exchange.send(QByteArray::number(chunk.size(), 16) + "\r\n" + chunk + "\r\n"))
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
        // Announces 4000 bytes and sends 100, so the end of the connection cannot be mistaken for
        // the end of the stream. A complete chunked body would close with a chunk of size zero.
        exchange.send("fa0\r\n" + body.mid(0, 100));
        return false;
    });
    auto radio = std::make_shared<Track>();
    radio->setTitle(QStringLiteral("Short FM"));
    radio->setIsLiveStream(true);
    radio->setFileURLString(server.url("/station").toString());
    load(radio);
    service.play();
    ASSERT_TRUE(waitFor(PlaybackState::playing()));
    // Waits for either ending, so that a stream wrongly taken as finished fails at the next line
    // and not by running into the timeout.
    ASSERT_TRUE(runEventsUntil([&] { return !recorder.failures.empty() || recorder.finished > 0; }));
    ASSERT_EQ(recorder.failures.size(), 1u) << "the cut connection is not a clean end";
    EXPECT_EQ(recorder.failures[0].text(),
              translations::table(SupportedLanguage::english).value(QStringLiteral("toast.playback.streamEnded")));
}
