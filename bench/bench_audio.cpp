// The audio engine and loudness analysis:
// - CPU time of ten minutes of 44.1 kHz stereo FLAC through the whole chain
//   (rate 1.5, equalizer on, limiter on) to an unsynchronised sink, beside a
//   plain GStreamer decode of the same file to a fakesink (audio.chain.ratio);
// - time from a load request to the first buffer the sink renders, for a
//   local FLAC on a synchronised sink (audio.first_buffer.ms, median);
// - the block loudness measurement of a 60-minute FLAC: multiple of real time
//   and the peak memory it adds (loudness.realtime_x, loudness.peak_mb);
// - the equalizer alone on stereo 44.1 kHz float, ten bands active: CPU
//   nanoseconds per frame (audio.eq.ns_per_frame).
#include "BenchSupport.h"
#include "model/SettingsManager.h"
#include "model/Track.h"
#include "playback/AudioService.h"
#include "playback/AudioServiceDelegate.h"
#include "playback/EqualizerService.h"
#include "playback/LoudnessAnalyzer.h"
#include "playback/dsp/BiquadEqualizer.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/media/GstAudioEngine.h"
#include "platform/media/OutputDeviceMonitor.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <gst/gst.h>
#include <algorithm>
#include <fstream>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

using namespace corvanel;

namespace {

double cpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// CPU seconds of decoding the file to a fakesink.
double plainDecode(const QString& path) {
    const QString description = QStringLiteral("filesrc name=src ! decodebin ! fakesink sync=false");
    GstElement* pipeline = gst_parse_launch(description.toUtf8().constData(), nullptr);
    GstElement* src = gst_bin_get_by_name(GST_BIN(pipeline), "src");
    g_object_set(src, "location", QFile::encodeName(path).constData(), nullptr);
    gst_object_unref(src);
    const double start = cpuSeconds();
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(pipeline);
    GstMessage* m =
        gst_bus_timed_pop_filtered(bus, GST_CLOCK_TIME_NONE, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    const double used = cpuSeconds() - start;
    if (m)
        gst_message_unref(m);
    gst_object_unref(bus);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return used;
}

class NoDevice final : public OutputDeviceMonitor {
public:
    OutputDevice defaultOutputDevice() const override { return {}; }
    std::optional<QString> deviceName(quint32) const override { return std::nullopt; }
};

class Finished final : public AudioServiceDelegate {
public:
    void audioServiceDidChangeState(const PlaybackState&) override {}
    void audioServiceDidUpdateTime(double) override {}
    void audioServiceDidFinishPlaying() override { done = true; }
    void audioServiceDidFail(const AudioError& e) override {
        std::fprintf(stderr, "playback failed: %s\n", qPrintable(e.description()));
        done = true;
    }
    bool done = false;
};

// Looks every 20 ms: a tighter poll would count its own wake-ups in the
// chain's CPU time, which the plain decode (a blocking wait) does not carry.
void runUntil(const std::function<bool()>& done) {
    while (!done()) {
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
    }
}

bool load(AudioService& service, const QString& path) {
    auto track = std::make_shared<Track>();
    track->setTitle(QStringLiteral("bench"));
    track->setFileURLString(path);
    bool done = false;
    bool ok = false;
    service.load(track, [&](const std::optional<AudioLoadResult>& r) {
        ok = r && r->succeeded();
        done = true;
    });
    runUntil([&] { return done; });
    return ok;
}

GstElement* unsyncedSink() {
    GstElement* sink = gst_element_factory_make("fakesink", nullptr);
    g_object_set(sink, "sync", FALSE, nullptr);
    return sink;
}

struct Chain {
    float rate = 1.0f;
    bool equalizer = false;
    bool limiter = false;
};

// CPU seconds of playing the file through the backend with these stages.
double playThrough(const QString& path, NoDevice& monitor, EqualizerService& equalizer, Chain chain) {
    GstAudioEngine::Options options;
    options.makeSink = unsyncedSink;
    Finished delegate;
    AudioService service(std::make_unique<GstAudioEngine>(options), &monitor);
    service.setDelegate(&delegate);
    if (!load(service, path))
        return -1;
    service.setPeakLimiterEnabled(chain.limiter);
    service.setPlaybackRate(chain.rate);
    if (chain.equalizer)
        service.effects().attachEqualizer(equalizer);
    if (chain.limiter)
        service.setBaseVolumeBoost(1.5f);
    if (service.effects().isPeakLimiterAttached() != chain.limiter ||
        service.effects().isTimePitchAttached() != (chain.rate != 1.0f))
        return -1;
    const double start = cpuSeconds();
    service.play();
    runUntil([&] { return delegate.done; });
    const double used = cpuSeconds() - start;
    service.setDelegate(nullptr);
    return used;
}

// Milliseconds from the load request to the first buffer rendered.
double firstBuffer(const QString& path, NoDevice& monitor) {
    std::atomic<double> renderedAt{0};
    GstAudioEngine::Options options;
    options.makeSink = [&renderedAt] {
        GstElement* sink = gst_element_factory_make("fakesink", nullptr);
        g_object_set(sink, "sync", TRUE, "signal-handoffs", TRUE, nullptr);
        g_signal_connect(sink, "handoff", G_CALLBACK(+[](GstElement*, GstBuffer*, GstPad*, gpointer data) {
                             auto* at = static_cast<std::atomic<double>*>(data);
                             double expected = 0;
                             at->compare_exchange_strong(expected, bench::wallSeconds());
                         }),
                         &renderedAt);
        return sink;
    };
    AudioService service(std::make_unique<GstAudioEngine>(options), &monitor);
    const double start = bench::wallSeconds();
    auto track = std::make_shared<Track>();
    track->setTitle(QStringLiteral("bench"));
    track->setFileURLString(path);
    service.load(track, [&](const std::optional<AudioLoadResult>& r) {
        if (r && r->succeeded())
            service.play();
    });
    runUntil([&] { return renderedAt.load() != 0; });
    const double ms = (renderedAt.load() - start) * 1000.0;
    service.stop();
    return ms;
}

// CPU nanoseconds per stereo frame of the equalizer with the rock preset's
// ten bands, in 1024-frame buffers as the pipeline hands them over.
double equalizerNanosecondsPerFrame() {
    BiquadEqualizer eq;
    const double gains[] = {5, 3, -1, -2, 1, 3, 4, 5, 5, 4};
    std::vector<BiquadEqualizer::Band> bands;
    for (int i = 0; i < EqualizerService::kBandCount; ++i)
        bands.push_back({double(EqualizerService::frequencies()[size_t(i)]), 1.0, gains[i]});
    eq.configure(bands, true);
    eq.prepare(44100, 2);
    std::vector<float> buffer(1024 * 2);
    for (size_t i = 0; i < buffer.size(); ++i)
        buffer[i] = 0.1f * float(std::sin(double(i) * 0.031));
    const int frames = 44100 * 120;
    double best = 1e9;
    for (int round = 0; round < 3; ++round) {
        const double start = cpuSeconds();
        for (int at = 0; at < frames; at += 1024)
            eq.process(buffer.data(), 1024);
        best = std::min(best, (cpuSeconds() - start) * 1e9 / frames);
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    bench::TempHome home;
    if (!GstAudioEngine::ensureGStreamer()) {
        std::fprintf(stderr, "GStreamer is not available\n");
        return 1;
    }
    QTemporaryDir dir;
    const QString tenMinutes = dir.path() + QStringLiteral("/ten-minutes.flac");
    const QString halfMinute = dir.path() + QStringLiteral("/half-minute.flac");
    const QString hour = dir.path() + QStringLiteral("/hour.flac");
    if (!bench::writeNoiseFlac(tenMinutes, 600) || !bench::writeNoiseFlac(halfMinute, 30)) {
        std::fprintf(stderr, "could not write the files\n");
        return 1;
    }

    NoDevice monitor;
    UserDefaults defaults(dir.path() + QStringLiteral("/settings.conf"));
    SettingsManager settings(&defaults);
    EqualizerService equalizer(&settings);
    equalizer.setIsEnabled(true);
    equalizer.applyPreset(EQPreset::rock);

    double plain = 1e9;
    double chain = 1e9;
    for (int i = 0; i < 3; ++i) {
        plain = std::min(plain, plainDecode(tenMinutes));
        chain = std::min(chain, playThrough(tenMinutes, monitor, equalizer, Chain{1.5f, true, true}));
    }
    std::printf("# plain decode %.3f s CPU, full chain %.3f s CPU for 600 s of audio\n", plain, chain);
    // Where the time goes: each stage alone on top of decoding and conversion.
    const std::pair<const char*, Chain> parts[] = {{"no stage", Chain{}},
                                                   {"time-stretch 1.5", Chain{1.5f, false, false}},
                                                   {"equalizer", Chain{1.0f, true, false}},
                                                   {"limiter", Chain{1.0f, false, true}}};
    for (const auto& [name, part] : parts)
        std::printf("#   %s: %.3f s CPU\n", name, playThrough(tenMinutes, monitor, equalizer, part));
    bench::report("audio.chain.ratio", chain / plain);
    bench::report("audio.eq.ns_per_frame", equalizerNanosecondsPerFrame());

    std::vector<double> firsts;
    for (int i = 0; i < 9; ++i)
        firsts.push_back(firstBuffer(halfMinute, monitor));
    std::sort(firsts.begin(), firsts.end());
    std::printf("# first buffer: min %.1f ms, max %.1f ms\n", firsts.front(), firsts.back());
    bench::report("audio.first_buffer.ms", firsts[firsts.size() / 2]);

    if (!bench::writeNoiseFlac(hour, 3600)) {
        std::fprintf(stderr, "could not write the hour\n");
        return 1;
    }
    const long before = bench::procStatusKiB("VmRSS");
    {
        std::ofstream reset("/proc/self/clear_refs");
        reset << "5";  // the peak restarts from the current resident size
    }
    const double start = bench::wallSeconds();
    const LoudnessMeasurement m = LoudnessAnalyzer().measureLoudness(hour, -14.0);
    const double seconds = bench::wallSeconds() - start;
    const long peak = bench::procStatusKiB("VmHWM");
    std::printf("# hour: %.2f LUFS, peak %.2f dBFS, %.2f s; resident %ld KiB before, peak %ld KiB\n", m.lufs, m.peak,
                seconds, before, peak);
    bench::report("loudness.realtime_x", 3600.0 / seconds);
    bench::report("loudness.peak_mb", double(std::max(peak - before, 0L)) / 1024.0);
    QFile::remove(hour);
    return 0;
}
