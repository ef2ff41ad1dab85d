// The video picture end to end: a generated 720p30 H.264 clip played at 1x
// through the real video backend into the surface of a shown window, against
// the same decoding pipeline whose appsink callback throws the frames away.
#include "BenchSupport.h"

#include "model/Track.h"
#include "playback/VideoPlaybackService.h"
#include "platform/media/GstAudioEngine.h"
#include "platform/media/GstMediaPlayerEngine.h"
#include "ui/stage/PlayerVideoSurface.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <gst/app/gstappsink.h>
#include <gst/gst.h>

using namespace corvanel;

namespace {

// Makes a clip in a temporary directory, plays it once through a pipeline that discards the frames
// and then through the player's own surface, and reports CPU, drops and latency. The window runs
// share one TimingApplication: while its surface pointer is set, it adds a latency for a repaint
// that showed a new frame. Counters are read before and after a run and subtracted, so loading and
// prerolling stay out. The clip must be complete before the first playback, and GStreamer must be
// initialised before any pipeline is made.
qint64 steadyNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Times each repaint of the window: when a new frame was painted in it, the
// time from the frame's arrival at the sink to the end of the flush.
class TimingApplication : public QApplication {
public:
    using QApplication::QApplication;
    // Qt paints and flushes the window inside the base notify, so comparing the surface's counters
    // before and after the call tells what this one update did. The arrival time must come from
    // the same steady clock as steadyNanoseconds.
    bool notify(QObject* receiver, QEvent* event) override {
        const bool update = surface && event->type() == QEvent::UpdateRequest;
        const int before = update ? surface->paintCount() : 0;
        const qint64 arrivedBefore = update ? surface->paintedFrameArrival() : 0;
        const bool result = QApplication::notify(receiver, event);
        // A repaint of the same frame raises the paint count but keeps the arrival, and is
        // skipped, as is a picture with no arrival time. A frame that arrived at 5,000,000,000 ns
        // and was flushed at 5,012,500,000 ns adds 12.5 ms.
        if (update && surface->paintCount() != before && surface->paintedFrameArrival() != arrivedBefore &&
            surface->paintedFrameArrival() > 0)
            latencies.push_back(double(steadyNanoseconds() - surface->paintedFrameArrival()) / 1e6);
        return result;
    }
    // Null turns the timing off. The pointer is not owned and must be reset before the surface is
    // destroyed.
    PlayerVideoSurface* surface = nullptr;
    std::vector<double> latencies;
};

GstElement* fakeAudio() {
    GstElement* sink = gst_element_factory_make("fakesink", nullptr);
    // A fakesink does not wait for the clock by default; with sync on it consumes audio at
    // playback speed, as a real output would.
    g_object_set(sink, "sync", TRUE, nullptr);
    return sink;
}

struct Run {
    double cpu = 0;  // CPU seconds
    int frames = 0;
    int dropped = 0;
    std::vector<double> latencies;
};

// Our backend showing `path` in a surface filling a shown window of `size`,
// loaded and prerolled.
struct ShownVideo {
    // The surface is attached before the load, so it is there when the prerolled frame comes. The
    // closing half second lets events run, so that loading does not fall into the caller's
    // measurement.
    ShownVideo(const QString& path, QSize size) {
        GstMediaPlayerEngine::Options options;
        options.makeAudioSink = fakeAudio;
        service = std::make_unique<VideoPlaybackService>(std::make_unique<GstMediaPlayerEngine>(options));
        window.resize(size);
        surface = new PlayerVideoSurface(service.get(), nullptr, &window);
        surface->setGeometry(window.rect());
        window.show();
        auto track = std::make_shared<Track>();
        track->setTitle(QStringLiteral("clip"));
        track->setFileURLString(QUrl::fromLocalFile(path).toString());
        service->load(track, {});
        bench::runEventsFor(0.5);
    }
    // Stopping needs a running event loop to finish its work while the window and the service
    // still exist.
    ~ShownVideo() {
        service->stop();
        bench::runEventsFor(0.3);
    }
    // Declared before the window, so it is destroyed after it: the surface, a child of the window,
    // keeps a valid service pointer to its end.
    std::unique_ptr<VideoPlaybackService> service;
    QWidget window;
    PlayerVideoSurface* surface = nullptr;
};

Run playThroughSurface(TimingApplication& app, const QString& path, QSize size, double seconds) {
    ShownVideo video(path, size);
    app.surface = video.surface;
    app.latencies.clear();
    const quint64 droppedBefore = video.service->droppedFrameCount();
    const int receivedBefore = video.surface->framesReceived();
    const int droppedHere = video.surface->framesDropped();
    const double cpu = bench::cpuSeconds();
    video.service->play();
    bench::runEventsFor(seconds);
    Run run;
    run.cpu = bench::cpuSeconds() - cpu;
    run.frames = video.surface->framesReceived() - receivedBefore;
    // Drops are counted in two places, the service and the surface. If the service goes from 2 to
    // 5 and the surface from 1 to 2, the run dropped 3 + 2 - 1 = 4.
    run.dropped = int(video.service->droppedFrameCount() - droppedBefore) + video.surface->framesDropped() - droppedHere;
    run.latencies = app.latencies;
    // Cleared before the video's destructor runs events again and deletes the surface.
    app.surface = nullptr;
    return run;
}

// The same decoding pipeline; the sink's callback drops each frame.
double playDiscarding(const QString& path, double seconds) {
    GstElement* pipeline = gst_element_factory_make("playbin3", nullptr);
    GstElement* sink = GstMediaPlayerEngine::makeVideoFrameSink();
    GstAppSinkCallbacks callbacks{};
    // Called on a streaming thread. The sample has to be pulled to take it off the sink's queue,
    // and unreferenced to return its buffer to the decoder.
    callbacks.new_sample = [](GstAppSink* s, gpointer) -> GstFlowReturn {
        if (GstSample* sample = gst_app_sink_pull_sample(s))
            gst_sample_unref(sample);
        return GST_FLOW_OK;
    };
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, nullptr, nullptr);
    const QByteArray uri = QUrl::fromLocalFile(path).toEncoded();
    g_object_set(pipeline, "uri", uri.constData(), "video-sink", sink, "audio-sink", fakeAudio(), nullptr);
    if (GstElement* flip = GstMediaPlayerEngine::makeVideoFilter())
        g_object_set(pipeline, "video-filter", flip, nullptr);
    gst_element_set_state(pipeline, GST_STATE_PAUSED);
    // Waits up to 10 s for the preroll, so that opening the file and starting the decoder stay
    // outside the CPU figure, as they do in the surface run.
    gst_element_get_state(pipeline, nullptr, nullptr, 10 * GST_SECOND);
    const double cpu = bench::cpuSeconds();
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    bench::runEventsFor(seconds);
    const double used = bench::cpuSeconds() - cpu;
    // An element must be back in the NULL state before its last reference goes; this also ends the
    // streaming threads.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return used;
}

}  // namespace

int main(int argc, char** argv) {
    TimingApplication app(argc, argv);
    GstAudioEngine::ensureGStreamer();
    QTemporaryDir dir;
    const QString clip = dir.filePath(QStringLiteral("clip.mp4"));
    // Unset, zero, negative or unreadable values fall back to 60 seconds.
    const double seconds = qEnvironmentVariableIntValue("BENCH_VIDEO_SECONDS") > 0
                               ? qEnvironmentVariableIntValue("BENCH_VIDEO_SECONDS")
                               : 60;
    // The clip is two seconds longer than the measurement, so it cannot end within it: 60 s gives
    // 60 * 30 + 60 = 1860 frames, or 62 s.
    const QByteArray make = QStringLiteral(
                                "videotestsrc num-buffers=%1 pattern=smpte ! "
                                "video/x-raw,width=1280,height=720,framerate=30/1 ! videoconvert ! "
                                "openh264enc bitrate=4000000 ! h264parse ! mp4mux ! filesink location=%2")
                                .arg(int(seconds * 30 + 60))
                                .arg(clip)
                                .toUtf8();
    if (!bench::runPipelineToEos(make, 600)) {
        std::fprintf(stderr, "could not make the clip (openh264enc)\n");
        return 1;
    }

    const double reference = playDiscarding(clip, seconds);
    const Run run = playThroughSurface(app, clip, QSize(1280, 800), seconds);
    bench::report("video.e2e.frames", run.frames);
    bench::report("video.e2e.dropped", run.dropped);
    bench::report("video.e2e.latency_p50_ms", bench::percentile(run.latencies, 0.5));
    bench::report("video.e2e.latency_p95_ms", bench::percentile(run.latencies, 0.95));
    // 3 CPU seconds over a 60 s run give 5 %. Work on several cores at once can take this above
    // 100.
    bench::report("video.e2e.cpu_pct", 100.0 * run.cpu / seconds);
    bench::report("video.e2e.reference_cpu_pct", 100.0 * reference / seconds);
    bench::report("video.e2e.cpu_ratio", reference > 0 ? run.cpu / reference : 0);

    // 1600 x 900 is 1.25 times the clip in both directions, so filling it takes scaling. With the
    // default length this run lasts 20 s; a setting of 10 keeps it at 10.
    const double scaledSeconds = std::min(20.0, seconds);
    const Run scaled = playThroughSurface(app, clip, QSize(1600, 900), scaledSeconds);
    bench::report("video.e2e.scaled_p50_ms", bench::percentile(scaled.latencies, 0.5));
    bench::report("video.e2e.scaled_p95_ms", bench::percentile(scaled.latencies, 0.95));
    bench::report("video.e2e.scaled_dropped", scaled.dropped);

    // Paused with the picture shown: nothing paints, nearly no CPU.
    {
        ShownVideo video(clip, QSize(1280, 800));
        video.service->play();
        bench::runEventsFor(2.0);
        video.service->pause();
        // Frames still on their way when the pause is asked for are painted in this second, before
        // the count is taken.
        bench::runEventsFor(1.0);
        const int paints = video.surface->paintCount();
        bench::report("video.cpu.paused_pct", bench::cpuPercentOver(10.0));
        bench::report("video.paints_paused", video.surface->paintCount() - paints);
    }
    return 0;
}
