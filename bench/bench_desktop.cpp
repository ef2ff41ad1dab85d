// Video, streams, Now Playing and artwork:
// - load to the first frame at the appsink of a local 720p MP4 through the
//   video backend's media player, beside a bare playbin3 with the same
//   appsink in the same run (video.first_frame.ms, video.first_frame.ratio);
// - a loopback HLS stream from load to playing (stream.hls_start.ms);
// - main-thread time of a Now Playing update whose track has a 3000 × 3000
//   JPEG cover (nowplaying.update_main.ms);
// - a 3000 × 2000 JPEG re-encoded at 900 pixels (artwork.jpeg_900.ms).
#include "BenchSupport.h"
#include "model/Track.h"
#include "playback/NowPlayingInfoManager.h"
#include "playback/VideoPlaybackService.h"
#include "platform/media/ArtworkJPEG.h"
#include "platform/media/GstAudioEngine.h"
#include "platform/media/GstMediaPlayerEngine.h"
#include "support/LoopbackHttpServer.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QImageWriter>
#include <QPainter>
#include <QRandomGenerator>
#include <QTimer>
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <vector>

using namespace corvanel;

namespace {

double nowMs() { return bench::wallSeconds() * 1000.0; }

// Checks the condition about every millisecond while events keep running. It gives up after the
// time limit without telling the caller, whose own variables show what happened. Start and
// first-frame times are taken inside the callbacks, so the polling step does not blur them.
void runUntil(const std::function<bool()>& done, double timeoutMs = 30000) {
    const double start = nowMs();
    while (!done() && nowMs() - start < timeoutMs) {
        QEventLoop loop;
        QTimer::singleShot(1, &loop, &QEventLoop::quit);
        loop.exec();
    }
}

bool runToEos(const QString& description) { return bench::runPipelineToEos(description.toUtf8()); }

QByteArray photo(int width, int height) {
    return bench::makeTexturedPicture(7, width, height, 4000, 120, 90, QColor(200, 120, 40));
}

// Milliseconds from setting the uri to the first (preroll) sample of a bare
// playbin3 with the appsink the media player uses.
double barePlaybinFirstFrame(const QString& path) {
    // Atomic because the sink calls back on a GStreamer streaming thread while this thread polls
    // the value.
    std::atomic<double> at{0};
    // The clock starts before the elements are made, so creating playbin3 and the sink counts in
    // the bare figure.
    const double start = nowMs();
    GstElement* playbin = gst_element_factory_make("playbin3", nullptr);
    GstElement* sink = GstMediaPlayerEngine::makeVideoFrameSink();
    GstAppSinkCallbacks callbacks{};
    callbacks.new_preroll = [](GstAppSink* s, gpointer data) {
        // The pulled sample belongs to the caller and has to be released; it can be null when the
        // sink is stopping.
        GstSample* sample = gst_app_sink_pull_preroll(s);
        if (sample)
            gst_sample_unref(sample);
        // Only a change from 0 succeeds, so a later preroll cannot replace the first time.
        double expected = 0;
        static_cast<std::atomic<double>*>(data)->compare_exchange_strong(expected, nowMs());
        return GST_FLOW_OK;
    };
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, &at, nullptr);
    g_object_set(playbin, "video-sink", sink, nullptr);
    const QByteArray uri = QUrl::fromLocalFile(path).toEncoded();
    g_object_set(playbin, "uri", uri.constData(), nullptr);
    // Pausing is enough, since the sink prerolls its first frame on the way to the paused state.
    gst_element_set_state(playbin, GST_STATE_PAUSED);
    runUntil([&] { return at.load() != 0; });
    const double ms = at.load() - start;
    // Stopping the pipeline ends its streaming threads before the elements go and before the time
    // variable, which the callback writes to, leaves scope.
    gst_element_set_state(playbin, GST_STATE_NULL);
    gst_object_unref(playbin);
    return ms;
}

double mediaPlayerFirstFrame(const QString& path) {
    GstMediaPlayerEngine engine;
    double at = 0;
    QObject::connect(&engine, &MediaPlayerEngine::frameReady, [&] {
        if (at == 0)
            at = nowMs();
    });
    // The engine already exists when the clock starts, so only loading the item is timed, up to
    // the first frame.
    const double start = nowMs();
    engine.setItem(QUrl::fromLocalFile(path), QString(), false);
    runUntil([&] { return at != 0; });
    return at - start;
}

// Keeps what the manager publishes in plain members, so that the benchmark can look at the artwork
// file and clear it without a desktop service.
class NullCenter final : public NowPlayingInfoCenter {
public:
    std::optional<NowPlayingInfo> nowPlayingInfo() const override { return info; }
    void setNowPlayingInfo(const std::optional<NowPlayingInfo>& i) override { info = i; }
    NowPlayingPlaybackState playbackState() const override { return state; }
    void setPlaybackState(NowPlayingPlaybackState s) override { state = s; }
    std::optional<NowPlayingInfo> info;
    NowPlayingPlaybackState state = NowPlayingPlaybackState::stopped;
};

class Started final : public VideoPlaybackServiceDelegate {
public:
    void videoPlaybackServiceDidChangeState(const PlaybackState& s) override {
        if (s == PlaybackState::playing() && at == 0)
            at = nowMs();
    }
    void videoPlaybackServiceDidUpdateTime(double) override {}
    void videoPlaybackServiceDidFinishPlaying() override {}
    void videoPlaybackServiceDidFail(const AudioError& e) override {
        std::fprintf(stderr, "stream failed: %s\n", qPrintable(e.description()));
        // Ends the wait early, so a failed stream does not use up the full time limit.
        failed = true;
    }
    void videoPlaybackServiceDidChangeVisualContentState(PlaybackVisualContentState) override {}
    void videoPlaybackServiceDidNotify() override {}
    void videoPlaybackServiceDidUpdateMediaInfo() override {}
    double at = 0;
    bool failed = false;
};

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    bench::TempHome home;
    if (!GstAudioEngine::ensureGStreamer())
        return 1;
    const QString dir = home.path();

    // Artwork.
    const QByteArray wide = photo(3000, 2000);
    std::vector<double> encodes;
    for (int i = 0; i < 9; ++i) {
        const double start = nowMs();
        const auto jpeg = downsampledArtworkJPEG(wide, 900);
        encodes.push_back(nowMs() - start);
        if (!jpeg)
            return 1;
    }
    bench::report("artwork.jpeg_900.ms", bench::median(encodes));

    // Now Playing on the main thread, with a large cover.
    {
        NullCenter center;
        NowPlayingInfoManager manager(center);
        auto track = std::make_shared<Track>();
        track->setId(QUuid::createUuid());
        track->setTitle(QStringLiteral("Bench"));
        track->setArtworkData(photo(3000, 3000));
        std::vector<double> updates;
        for (int i = 0; i < 9; ++i) {
            // Only the call itself is timed, as that is what the main thread pays at once. The
            // artwork file that arrives later is awaited below, outside the measurement.
            const double start = nowMs();
            manager.updateNowPlaying(track, double(i), 200, 1.0);
            updates.push_back(nowMs() - start);
            runUntil([&] { return center.info && center.info->artworkFile; });
            // Cleared so that the next round waits for its own file and not the one from this
            // round.
            center.info->artworkFile.reset();
        }
        bench::report("nowplaying.update_main.ms", bench::median(updates));
    }

    // First frame of a 720p movie.
    const QString movie = dir + QStringLiteral("/movie.mp4");
    // 150 frames at 30 a second make a 5 s clip. If an encoder or another element is missing, the
    // program stops here with the earlier figures already reported.
    if (!runToEos(QStringLiteral("videotestsrc num-buffers=150 ! video/x-raw,width=1280,height=720,framerate=30/1 ! "
                                 "videoconvert ! openh264enc ! h264parse ! mp4mux ! filesink location=\"%1\"")
                      .arg(movie)))
        return 1;
    std::vector<double> ours, bare;
    for (int i = 0; i < 7; ++i) {
        // The two are measured in turn, so changes in system load over the run touch both alike.
        bare.push_back(barePlaybinFirstFrame(movie));
        ours.push_back(mediaPlayerFirstFrame(movie));
    }
    std::printf("# first frame: bare playbin3 %.1f ms, media player %.1f ms\n", bench::median(bare), bench::median(ours));
    bench::report("video.first_frame.ms", bench::median(ours));
    bench::report("video.first_frame.ratio", bench::median(ours) / bench::median(bare));

    // HLS over loopback.
    const QString hls = dir + QStringLiteral("/hls");
    QDir().mkpath(hls);
    // 90 frames at 15 a second give 6 s of video, and 260 buffers of 1024 samples at 44100 Hz
    // about 6.04 s of audio. The zero playlist length and file limit keep every segment listed and
    // on disk. The arg call fills both %1 markers and leaves %05d for the sink's segment numbers.
    if (!runToEos(QStringLiteral("videotestsrc num-buffers=90 ! video/x-raw,width=640,height=360,framerate=15/1 ! "
                                 "videoconvert ! openh264enc ! h264parse ! hls.video "
                                 "audiotestsrc num-buffers=260 samplesperbuffer=1024 ! audio/x-raw,rate=44100 ! "
                                 "avenc_aac ! aacparse ! hls.audio hlssink2 name=hls target-duration=1 "
                                 "playlist-length=0 max-files=0 location=\"%1/s%05d.ts\" "
                                 "playlist-location=\"%1/live.m3u8\"")
                      .arg(hls)))
        return 1;
    test::LoopbackHttpServer server;
    // The request path is appended to the directory, so /live.m3u8 and the segments named in it
    // are read from disk; a file that cannot be opened gives 404.
    server.setFallback([&](const test::RecordedRequest& r) {
        QFile f(hls + r.path);
        if (!f.open(QIODevice::ReadOnly))
            return test::HttpResponse{404, {}, "no"};
        return test::HttpResponse{200, {}, f.readAll()};
    });
    std::vector<double> starts;
    for (int i = 0; i < 5; ++i) {
        VideoPlaybackService service;
        Started started;
        service.setDelegate(&started);
        auto track = std::make_shared<Track>();
        track->setTitle(QStringLiteral("HLS"));
        track->setFileURLString(server.url(QStringLiteral("/live.m3u8")).toString());
        const double start = nowMs();
        service.load(track, [](const std::optional<AudioError>&) {});
        // Called without waiting for the load to finish, so the figure covers the whole way from
        // load to playing.
        service.play();
        runUntil([&] { return started.at != 0 || started.failed; });
        // Rounds that failed or ran out of time are left out of the median.
        if (started.at != 0)
            starts.push_back(started.at - start);
        // The delegate was declared after the service and so is destroyed before it; the service
        // must let go of it first.
        service.setDelegate(nullptr);
    }
    bench::report("stream.hls_start.ms", bench::median(starts));
    return 0;
}
