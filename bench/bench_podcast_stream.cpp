// Podcast streaming: start and seek against a throttled loopback server
// beside the same file played locally through the same engine, the source
// element reading a cached file against filesrc, the memory of streaming a
// 100 MB episode, and the main thread while a slow probe is answered.
#include "BenchSupport.h"

#include "platform/media/GstAudioEngine.h"
#include "platform/media/GstMediaPlayerEngine.h"
#include "platform/media/PodcastStreamSource.h"
#include "platform/notify/Console.h"
#include "podcasts/PodcastResourceLoader.h"
#include "podcasts/PodcastStreamingService.h"
#include "support/EpisodeServer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <fstream>
#include <gst/gst.h>
#include <mutex>

using namespace corvanel;

namespace {

constexpr qint64 kEpisodeBytes = 100LL * 1000 * 1000;

bool runUntil(const std::function<bool()>& done, int ms = 120000) {
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QEventLoop loop;
        QTimer::singleShot(1, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

// A CBR MP3 of about 100 MB: the frames of a short tone repeated, no header.
QByteArray makeEpisode(const QString& folder) {
    const QString path = folder + QStringLiteral("/tone.mp3");
    if (!bench::encodeToneMp3(path, 430))
        return {};
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray tone = f.readAll();
    QByteArray episode;
    episode.reserve(kEpisodeBytes + tone.size());
    while (episode.size() < kEpisodeBytes)
        episode.append(tone);
    return episode;
}

// Stream time of buffers reaching the sink; tells when one at or past a target arrives.
struct SinkWatch {
    std::mutex lock;
    GstSegment segment;
    double target = -1;
    std::atomic<bool> reached{false};
    std::atomic<bool> anyBuffer{false};

    static GstPadProbeReturn probe(GstPad*, GstPadProbeInfo* info, gpointer data) {
        auto* self = static_cast<SinkWatch*>(data);
        std::lock_guard guard(self->lock);
        if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM) {
            GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
            if (GST_EVENT_TYPE(event) == GST_EVENT_SEGMENT) {
                const GstSegment* s = nullptr;
                gst_event_parse_segment(event, &s);
                gst_segment_copy_into(s, &self->segment);
            }
            return GST_PAD_PROBE_OK;
        }
        GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
        self->anyBuffer = true;
        if (self->target >= 0 && GST_BUFFER_PTS_IS_VALID(buffer)) {
            const guint64 t = gst_segment_to_stream_time(&self->segment, GST_FORMAT_TIME, GST_BUFFER_PTS(buffer));
            if (t != GST_CLOCK_TIME_NONE && double(t) / GST_SECOND >= self->target - 0.03)
                self->reached = true;
        }
        return GST_PAD_PROBE_OK;
    }
    void arm(double t) {
        std::lock_guard guard(lock);
        target = t;
        reached = false;
    }
};

std::unique_ptr<GstMediaPlayerEngine> makeEngine(SinkWatch& watch, bool sync) {
    GstMediaPlayerEngine::Options options;
    options.makeAudioSink = [&watch, sync] {
        GstElement* sink = gst_element_factory_make("fakesink", nullptr);
        g_object_set(sink, "sync", gboolean(sync), nullptr);
        GstPad* pad = gst_element_get_static_pad(sink, "sink");
        gst_pad_add_probe(pad, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
                          &SinkWatch::probe, &watch, nullptr);
        gst_object_unref(pad);
        return sink;
    };
    return std::make_unique<GstMediaPlayerEngine>(options);
}

struct StartAndSeek {
    double firstAudioMs = -1;
    double seekMs = -1;
};

// Load to the first buffer at the sink, then 1 s into play a seek to 75 %,
// to the first buffer at or past the target.
StartAndSeek measureStream(const QUrl& url, const QString& cacheFolder) {
    StartAndSeek result;
    // Pipelines are torn down on another thread after their engine: the
    // probe's data must outlive them.
    SinkWatch& watch = *new SinkWatch;
    gst_segment_init(&watch.segment, GST_FORMAT_TIME);
    PodcastStreamingService service(makeEngine(watch, true), cacheFolder);
    bool loaded = false;
    const double started = bench::wallSeconds();
    service.load(url, [&](const std::optional<AudioError>& e) { loaded = !e; if (loaded) service.play(); });
    if (!runUntil([&] { return watch.anyBuffer.load(); }))
        return result;
    result.firstAudioMs = (bench::wallSeconds() - started) * 1000;
    runUntil([] { return false; }, 1000);
    if (!runUntil([&] { return service.itemDuration().has_value(); }))
        return result;
    const double target = *service.itemDuration() * 0.75;
    watch.arm(target);
    const double seekAt = bench::wallSeconds();
    service.seek(target);
    if (runUntil([&] { return watch.reached.load(); }))
        result.seekMs = (bench::wallSeconds() - seekAt) * 1000;
    service.stop();
    return result;
}

StartAndSeek measureLocal(const QString& path) {
    StartAndSeek result;
    // Pipelines are torn down on another thread after their engine: the
    // probe's data must outlive them.
    SinkWatch& watch = *new SinkWatch;
    gst_segment_init(&watch.segment, GST_FORMAT_TIME);
    auto engine = makeEngine(watch, true);
    const double started = bench::wallSeconds();
    engine->setItem(QUrl::fromLocalFile(path), QString(), false);
    engine->play(1.0);
    if (!runUntil([&] { return watch.anyBuffer.load(); }))
        return result;
    result.firstAudioMs = (bench::wallSeconds() - started) * 1000;
    runUntil([] { return false; }, 1000);
    if (!runUntil([&] { return engine->duration().has_value(); }))
        return result;
    const double target = *engine->duration() * 0.75;
    watch.arm(target);
    const double seekAt = bench::wallSeconds();
    engine->seek(target);
    if (runUntil([&] { return watch.reached.load(); }))
        result.seekMs = (bench::wallSeconds() - seekAt) * 1000;
    engine->clearItem();
    return result;
}

// Bytes a second through `source ! fakesink` to the end.
double readRate(GstElement* source, qint64 bytes) {
    GstElement* pipeline = gst_pipeline_new(nullptr);
    GstElement* sink = gst_element_factory_make("fakesink", nullptr);
    g_object_set(sink, "sync", FALSE, nullptr);
    gst_bin_add_many(GST_BIN(pipeline), source, sink, nullptr);
    gst_element_link(source, sink);
    const double started = bench::wallSeconds();
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(pipeline);
    GstMessage* message =
        gst_bus_timed_pop_filtered(bus, 60 * GST_SECOND, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    const double elapsed = bench::wallSeconds() - started;
    const bool ok = message && GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS;
    if (message)
        gst_message_unref(message);
    gst_object_unref(bus);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return ok ? double(bytes) / elapsed / 1e6 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    bench::TempHome home;
    QCoreApplication app(argc, argv);
    Console::setSink([](const QString&) {});
    GstAudioEngine::ensureGStreamer();
    PodcastStreamSource::ensureRegistered();
    const QString folder = home.path();
    const QString cacheFolder = folder + QStringLiteral("/CorvanelPodcastStream");
    const QByteArray episode = makeEpisode(folder);
    if (episode.isEmpty())
        return 1;
    const QString localPath = folder + QStringLiteral("/episode.mp3");
    {
        QFile f(localPath);
        f.open(QIODevice::WriteOnly);
        f.write(episode);
    }
    test::EpisodeServer server(episode);

    // Start and seek: 2 MB/s per answer beside the local file, after one
    // local play that loads GStreamer's plugins.
    (void)measureLocal(localPath);
    server.bytesPerSecond = 2'000'000;
    const StartAndSeek streamed = measureStream(server.url(), cacheFolder);
    const StartAndSeek local = measureLocal(localPath);
    bench::report("podcast.start.first_audio_ms", streamed.firstAudioMs);
    bench::report("podcast.start.local_ms", local.firstAudioMs);
    bench::report("podcast.seek_uncached.ms", streamed.seekMs);
    bench::report("podcast.seek_local.ms", local.seekMs);
    bench::report("podcast.seek_uncached.extra_ms", streamed.seekMs - local.seekMs);

    // The cached file through the element against filesrc, same block size.
    server.bytesPerSecond = 0;
    {
        auto loader = PodcastResourceLoader::create(server.url(), true, cacheFolder);
        std::atomic<bool> complete{false};
        loader->onCacheCompleted = [&complete](const PodcastStreamCacheFile&) { complete = true; };
        loader->start();
        runUntil([&] { return complete.load() || !loader->failure().isEmpty(); });
        std::vector<double> cached;
        std::vector<double> plain;
        for (int i = 0; i < 3; ++i) {
            GstElement* ours = gst_element_factory_make(PodcastStreamSource::kFactoryName, nullptr);
            PodcastStreamSource::setByteSource(ours, loader);
            cached.push_back(readRate(ours, episode.size()));
            GstElement* file = gst_element_factory_make("filesrc", nullptr);
            g_object_set(file, "location", localPath.toUtf8().constData(), nullptr);
            plain.push_back(readRate(file, episode.size()));
        }
        const double c = bench::median(cached);
        const double p = bench::median(plain);
        bench::report("podcast.cache_hit.mb_s", c);
        bench::report("podcast.file_read.mb_s", p);
        bench::report("podcast.cache_hit.ratio", p > 0 ? c / p : 0);
        QFile::remove(loader->cacheFilePath());
    }

    // The whole episode streamed unthrottled while it plays into an
    // unsynchronised sink: the peak memory it adds.
    {
        {
            std::ofstream reset("/proc/self/clear_refs");
            reset << "5";  // the peak restarts from the current resident size
        }
        const long before = bench::procStatusKiB("VmHWM");
        SinkWatch& watch = *new SinkWatch;
        gst_segment_init(&watch.segment, GST_FORMAT_TIME);
        PodcastStreamingService service(makeEngine(watch, false), cacheFolder);
        bool loaded = false;
        service.load(server.url(), [&](const std::optional<AudioError>& e) { loaded = !e; });
        runUntil([&] { return loaded; });
        service.play();
        runUntil([&] { return service.resourceLoader() && service.resourceLoader()->didCompleteCache(); });
        bench::report("podcast.stream_100mb.peak_mb", (bench::procStatusKiB("VmHWM") - before) / 1024.0);
        service.stop();
    }

    // A probe answered after 2 s: the main thread keeps turning.
    {
        server.probeDelayMilliseconds = 2000;
        SinkWatch& watch = *new SinkWatch;
        gst_segment_init(&watch.segment, GST_FORMAT_TIME);
        PodcastStreamingService service(makeEngine(watch, false), cacheFolder);
        bench::StallMeter meter;
        meter.start();
        bool loaded = false;
        service.load(server.url(), [&](const std::optional<AudioError>&) { loaded = true; });
        runUntil([&] { return loaded; });
        service.play();
        runUntil([&] { return watch.anyBuffer.load(); });
        bench::report("podcast.load_slow_probe.max_stall_ms", meter.stop());
        service.stop();
    }
    return 0;
}
