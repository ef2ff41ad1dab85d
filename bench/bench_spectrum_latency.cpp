// How late the spectrum ring lights up after a sound reaches the output:
// 20 s of short 2 kHz ticks every 0.517 s played by the audio engine into a
// PulseAudio null sink, the ring offscreen. For each tick, the time on the
// sink's clock at which its first loud sample is played (base time + its
// running time, read from the buffers reaching the sink, + the sink's
// latency) to the first paint whose bars rise above 0.5.
#include "BenchSupport.h"
#include "UiBenchSupport.h"

#include "model/Track.h"
#include "platform/media/GstAudioEngine.h"
#include "playback/AudioService.h"
#include "stage/SpectrumAnalyzer.h"
#include "support/FakeOutputDeviceMonitor.h"
#include "support/PulseTestServer.h"
#include "support/RecordingAudioServiceDelegate.h"
#include "ui/stage/CircularSpectrumVisualizer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QUuid>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <gst/audio/audio.h>
#include <gst/base/gstbasesink.h>
#include <gst/gst.h>
#include <mutex>
#include <vector>

using namespace corvanel;

namespace {

// The sample rate of the generated file. watchOnsets does not assume it but reads the rate from
// the caps at the sink.
constexpr int kRate = 44100;
constexpr double kSeconds = 20.0;
// 20 s hold 39 tick starts, the last at 38 × 0.517 = 19.646 s, so the final tick still ends inside
// the file.
constexpr double kPeriod = 0.517;
constexpr double kTickLength = 0.04;

// Builds a 16-bit stereo WAV in memory, a 44-byte header followed by the samples, and writes it in
// one go. Returns false if the file can't be opened or the write comes up short.
bool writeTicks(const QString& path) {
    const int frames = int(kSeconds * kRate);
    // Four bytes a frame, two channels of 16 bits: 882,000 frames make 3,528,000 bytes.
    QByteArray pcm(frames * 4, '\0');
    auto* out = reinterpret_cast<qint16*>(pcm.data());
    for (int i = 0; i < frames; ++i) {
        const double t = double(i) / kRate;
        // The position within the current period: at t = 1.05 it is 0.016, inside a tick, and at t
        // = 1.10 it is 0.066, in silence.
        const double inTick = std::fmod(t, kPeriod);
        double v = 0;
        if (inTick < kTickLength) {
            // Ramps up and down over 2 ms: 1 ms into the tick the factor is 0.5, in the middle it
            // is capped at 1. Without the ramps the hard edges would spread energy across the
            // spectrum.
            const double fade = std::min({1.0, inTick / 0.002, (kTickLength - inTick) / 0.002});
            // The phase follows t, yet 2000 × 0.517 is 1034 whole cycles, so each tick begins at
            // the same phase and has the same shape.
            v = 0.6 * fade * std::sin(2 * M_PI * 2000 * t);
        }
        out[2 * i] = out[2 * i + 1] = qint16(std::lround(v * 32767));
    }
    QByteArray header;
    // Appends the value's bytes in host order, which matches the little-endian WAV fields on a
    // little-endian machine.
    auto u32 = [&](quint32 v) { header.append(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](quint16 v) { header.append(reinterpret_cast<const char*>(&v), 2); };
    header += "RIFF";
    // The RIFF size excludes its own first 8 bytes: 4 for WAVE, 24 for the format chunk and 8 for
    // the data chunk's header make 36, plus the samples.
    u32(quint32(36 + pcm.size()));
    header += "WAVEfmt ";
    // Format chunk of 16 bytes: PCM, two channels, the rate, 176,400 bytes a second, 4 bytes a
    // frame, 16 bits a sample.
    u32(16), u16(1), u16(2), u32(kRate), u32(kRate * 4), u16(4), u16(16);
    header += "data";
    u32(quint32(pcm.size()));
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(header + pcm) == header.size() + pcm.size();
}

// Running times of the ticks' first loud samples, from the buffers the sink
// receives (the streaming thread).
struct Onsets {
    // Guards the fields below, which the streaming thread writes while main later copies
    // runningTimes.
    std::mutex lock;
    GstSegment segment;
    bool hasSegment = false;
    // Counts the frames since the last loud sample. It starts huge so that the very first tick
    // passes the silence test.
    std::int64_t quietFrames = 1 << 30;
    std::vector<GstClockTime> runningTimes;
};

// Finds the first loud sample after a silence and stores its running time. The quiet count carries
// over between buffers, so a tick may begin anywhere in one. Each path returns OK, so the probe
// only observes and the data flows on.
GstPadProbeReturn watchOnsets(GstPad* pad, GstPadProbeInfo* info, gpointer data) {
    auto* onsets = static_cast<Onsets*>(data);
    std::lock_guard guard(onsets->lock);
    if (info->type & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM) {
        GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
        if (GST_EVENT_TYPE(event) == GST_EVENT_SEGMENT) {
            const GstSegment* segment = nullptr;
            gst_event_parse_segment(event, &segment);
            // Copied because the parsed pointer belongs to the event, which may be gone by the
            // time the next buffer arrives.
            gst_segment_copy_into(segment, &onsets->segment);
            onsets->hasSegment = true;
        }
        return GST_PAD_PROBE_OK;
    }
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    GstCaps* caps = gst_pad_get_current_caps(pad);
    GstAudioInfo audio;
    const bool known = caps && gst_audio_info_from_caps(&audio, caps);
    if (caps)
        gst_caps_unref(caps);
    // Without a format, a segment or a timestamp no running time can be worked out, so the buffer
    // is passed over.
    if (!known || !onsets->hasSegment || !GST_BUFFER_PTS_IS_VALID(buffer))
        return GST_PAD_PROBE_OK;
    const bool isFloat = GST_AUDIO_INFO_FORMAT(&audio) == GST_AUDIO_FORMAT_F32LE;
    const bool isShort = GST_AUDIO_INFO_FORMAT(&audio) == GST_AUDIO_FORMAT_S16LE;
    if (!isFloat && !isShort)
        return GST_PAD_PROBE_OK;
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ))
        return GST_PAD_PROBE_OK;
    const int channels = GST_AUDIO_INFO_CHANNELS(&audio);
    const int rate = GST_AUDIO_INFO_RATE(&audio);
    const std::int64_t frames = std::int64_t(map.size) / GST_AUDIO_INFO_BPF(&audio);
    for (std::int64_t i = 0; i < frames; ++i) {
        // Reads the first channel only, which is enough because the file carries the same signal
        // in both.
        const double v = isFloat ? reinterpret_cast<const float*>(map.data)[i * channels]
                                 : reinterpret_cast<const qint16*>(map.data)[i * channels] / 32768.0;
        if (std::abs(v) > 0.05) {
            // Needs a fifth of a second of quiet, 8820 frames at 44100 Hz. The zero crossings
            // inside a tick give just a few quiet frames, while the gap between ticks lasts 0.477
            // s.
            if (onsets->quietFrames > rate / 5) {
                // Moves the buffer's timestamp on to the sample itself: frame 441 at 44100 Hz adds
                // 10 ms.
                const GstClockTime pts = GST_BUFFER_PTS(buffer) + GstClockTime(i) * GST_SECOND / GstClockTime(rate);
                onsets->runningTimes.push_back(
                    gst_segment_to_running_time(&onsets->segment, GST_FORMAT_TIME, pts));
            }
            onsets->quietFrames = 0;
        } else {
            ++onsets->quietFrames;
        }
    }
    gst_buffer_unmap(buffer, &map);
    return GST_PAD_PROBE_OK;
}

struct Paint {
    GstClockTime clock;
    double maxLevel;
};

// Records the sink clock's time and the brightest bar of every paint.
class PaintRecorder : public QObject {
public:
    // Takes the address of the sink pointer and reads it at each paint, so a sink made after the
    // recorder is still found.
    PaintRecorder(CircularSpectrumVisualizer* ring, GstElement** sink) : ring_(ring), sink_(sink) {
        ring->installEventFilter(this);
    }
    std::vector<Paint> paints;

protected:
    // Runs before the ring handles the paint event and reads the levels it is about to draw.
    // Returning false lets the event through, so the ring still paints.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == ring_ && event->type() == QEvent::Paint && *sink_) {
            // No clock is returned until the pipeline has one, and paints before that are not
            // recorded. The returned reference is released below.
            if (GstClock* clock = gst_element_get_clock(*sink_)) {
                const QList<double>& levels = ring_->levels();
                paints.push_back({gst_clock_get_time(clock),
                                  levels.isEmpty() ? 0.0 : *std::max_element(levels.begin(), levels.end())});
                gst_object_unref(clock);
            }
        }
        return false;
    }

private:
    CircularSpectrumVisualizer* ring_;
    GstElement** sink_;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    bench::TempHome home;
    test::PulseTestServer pulse;
    if (!pulse.isRunning()) {
        std::fprintf(stderr, "no PulseAudio server: spectrum latency not measured\n");
        return 0;
    }
    GstAudioEngine::ensureGStreamer();
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("ticks.wav"));
    if (!writeTicks(file))
        qFatal("no tick file");

    GstElement* sink = nullptr;
    Onsets onsets;
    GstAudioEngine::Options options;
    // Captures sink and onsets by reference, so both are declared before the engine and outlive
    // it. The probe is attached as the sink is made, so it is in place for the first segment
    // event.
    options.makeSink = [&sink, &onsets] {
        sink = gst_element_factory_make("pulsesink", nullptr);
        GstPad* pad = gst_element_get_static_pad(sink, "sink");
        gst_pad_add_probe(pad, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
                          watchOnsets, &onsets, nullptr);
        gst_object_unref(pad);
        return sink;
    };
    auto owned = std::make_unique<GstAudioEngine>(options);
    // Kept as a plain pointer because the service takes ownership below while the analyzer still
    // needs the engine.
    GstAudioEngine* engine = owned.get();
    test::FakeOutputDeviceMonitor monitor;
    test::RecordingAudioServiceDelegate delegate;
    AudioService service(std::move(owned), &monitor);
    service.setDelegate(&delegate);
    SpectrumAnalyzer analyzer(engine);
    CircularSpectrumVisualizer ring;
    ring.resize(640, 640);
    ring.setActive(true);
    ring.setAnalyzer(&analyzer);
    ring.show();
    analyzer.addViewer(QUuid::createUuid());
    PaintRecorder recorder(&ring, &sink);

    auto track = std::make_shared<Track>();
    track->setTitle(QStringLiteral("ticks"));
    track->setFileURLString(file);
    bool loaded = false;
    service.load(track, [&](const std::optional<AudioLoadResult>&) { loaded = true; });
    bench::waitFor([&] { return loaded; });
    service.play();
    // The sink's base time is fixed once the pipeline runs.
    QElapsedTimer wall;
    wall.start();
    // Runs 1.5 s past the file's length, leaving room for the start-up and the last tick's
    // lighting.
    while (wall.elapsed() < qint64((kSeconds + 1.5) * 1000))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    if (!sink)
        qFatal("no sink made");
    // Base time and latency are read before the service stops, while the sink still belongs to the
    // running pipeline.
    const GstClockTime base = gst_element_get_base_time(sink);
    const GstClockTime latency = gst_base_sink_get_latency(GST_BASE_SINK(sink));
    service.stop();

    std::vector<double> lags;
    std::vector<GstClockTime> runningTimes;
    {
        // The streaming thread may still be appending, so the list is copied under its lock and
        // then used without it.
        std::lock_guard guard(onsets.lock);
        runningTimes = onsets.runningTimes;
    }
    const int ticks = int(runningTimes.size());
    for (std::size_t k = 1; k < runningTimes.size(); ++k) {  // the first plays while the pipeline starts
        const double played = double(base + runningTimes[k] + latency) / 1e9;
        // The tick's own lighting: the first paint that goes above 0.5 from
        // below, so the tail of the previous tick is never taken for it.
        double previousLevel = 1.0;
        for (const Paint& paint : recorder.paints) {
            const double at = double(paint.clock) / 1e9;
            // Only a crossing counts: levels of 0.3, 0.7 and 0.8 rise once, at 0.7. The previous
            // level starts at 1, so a first paint that is already bright is no rise.
            const bool rises = paint.maxLevel > 0.5 && previousLevel <= 0.5;
            previousLevel = paint.maxLevel;
            // Rises up to 0.1 s early are accepted, so a lag can be negative. With the 0.4 s limit
            // below the window spans 0.5 s, shorter than the period, so one rise can't be credited
            // to two ticks.
            if (at < played - 0.1 || !rises)
                continue;
            if (at < played + 0.4)
                lags.push_back((at - played) * 1000);
            break;
        }
    }
    std::fprintf(stderr, "ticks %d, lit %zu, paints %zu, sink latency %.1f ms\n", ticks, lags.size(),
                 recorder.paints.size(), double(latency) / 1e6);
    if (lags.empty())
        qFatal("no tick lit the ring");
    // Both the percentile index and front() below need ascending order.
    std::sort(lags.begin(), lags.end());
    bench::report("spectrum.latency.median_ms", bench::median(lags));
    // The nearest-rank 95th percentile: 38 lags give ceil(36.1) = 37, so index 36. A single lag
    // gives index 0.
    bench::report("spectrum.latency.p95_ms", lags[std::min(lags.size() - 1, size_t(std::ceil(lags.size() * 0.95)) - 1)]);
    bench::report("spectrum.latency.min_ms", lags.front());
    bench::report("spectrum.latency.lit_ticks", double(lags.size()));
    return 0;
}
