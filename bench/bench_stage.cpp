// The stage engine: spectrum analysis cost per frame (tap callback, core, the
// transforms alone), onset accuracy on ticks, the per-frame step, and the
// main thread's share of a composition cache hit.
#include "BenchSupport.h"
#include "StageFrameRunner.h"

#include "platform/media/AudioProcessor.h"
#include "platform/media/GstAudioEngine.h"
#include "platform/media/GstAudioFileOpener.h"
#include "platform/media/RealDft.h"
#include "stage/CloudStageComposer.h"
#include "stage/SpectrumSampleRing.h"
#include "stage/StageCompositionCoding.h"
#include "transcription/TimedSubtitleLine.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <numbers>
#include <gst/gst.h>
#include <random>
#include <semaphore>

using namespace corvanel;
using namespace corvanel::bench;

namespace {

// CPU time of the calling thread alone: sleeping and work on other threads add nothing. Two
// readings can be subtracted only when both come from the same thread.
double threadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

double seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Plays ten simulated minutes through the ring and the core on one thread, as fast as they go,
// then repeats just the windowing and transforms. The ratio of the two shows what the analysis
// costs beyond its DFTs.
void spectrumCost() {
    constexpr int rate = 44100;
    constexpr int frames = 4096;
    constexpr double length = 600;
    // One stereo buffer of music-like content, reused with advancing times.
    std::vector<float> buffer(size_t(frames) * 2);
    // A fixed seed gives the same samples on every run, so differences between runs come from the
    // code or the machine.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> noise(-0.1f, 0.1f);
    for (int i = 0; i < frames; ++i) {
        const float v = float(0.3 * std::sin(2 * std::numbers::pi * 440 * i / rate)) + noise(random);
        buffer[size_t(2 * i)] = v;
        buffer[size_t(2 * i + 1)] = -v;
    }
    // Whole buffers only: 600 × 44100 / 4096 is 6459.96, so 6459 are pushed. The per-frame figures
    // divide by the frames in those, not by the nominal length.
    const auto buffers = std::int64_t(length * rate / frames);
    const double totalFrames = double(buffers * frames);

    SpectrumSampleRing ring;
    SpectrumAnalysisCore core;
    double tapSeconds = 0;
    const auto begin = std::chrono::steady_clock::now();
    double output = 0;
    std::int64_t pushed = 0;
    std::uint64_t analyses = 0;
    SpectrumAnalysisCore::Bars bars;
    // The output runs 0.2 s behind what the tap has seen; the queue ticks at 1/60 s.
    while (output < double(buffers) * frames / rate) {
        // Pushes each buffer that starts less than 0.2 s ahead of the output. One lasts about 93
        // ms, so the first pass pushes three, starting at 0, 0.093 and 0.186 s.
        while (pushed < buffers && double(pushed) * frames / rate < output + 0.2) {
            const double start = double(pushed) * frames / rate;
            const auto t0 = std::chrono::steady_clock::now();
            // Start and end times join without a gap from one buffer to the next, and only the
            // first passes true as the last argument.
            ring.push(AudioOutputTapBuffer{buffer.data(), frames, 2, rate, start, start + double(frames) / rate, pushed == 0});
            tapSeconds += seconds(std::chrono::steady_clock::now() - t0);
            ++pushed;
        }
        // Drained before the output moves on, so the core has been fed everything pushed so far
        // when advance asks for that moment.
        ring.drain([&](const float* mono, const SpectrumSampleRing::Chunk& c) {
            core.feed(mono, c.frames, {c.streamTime, c.streamEndTime, c.sampleRate, c.discontinuous});
        });
        output += 1.0 / 60;
        // Only steps that return true are counted, so the rate reported below can't exceed about
        // 60 a second.
        if (core.advance(output, bars))
            ++analyses;
    }
    const double all = seconds(std::chrono::steady_clock::now() - begin);

    // The same transforms alone: window and DFT of as many blocks.
    RealDft dft(SpectrumAnalysisCore::kBlockLength);
    const std::vector<float> window = SpectrumAnalysisCore::hannWindow(SpectrumAnalysisCore::kBlockLength);
    std::vector<float> scratch(window.size());
    std::vector<float> magnitudes(SpectrumAnalysisCore::kBinCount);
    const auto t0 = std::chrono::steady_clock::now();
    float sink = 0;
    // Runs as many transforms as the core did. The start moves by 128 and wraps at 4096, so it is
    // at most 3968, and a block must fit in the 8192 floats from there. The interleaved samples
    // are read as they lie, since only the cost matters here.
    for (std::uint64_t b = 0; b < core.blocksAnalysed(); ++b) {
        const float* in = buffer.data() + (b * 128) % size_t(frames);
        for (size_t n = 0; n < window.size(); ++n)
            scratch[n] = in[n] * window[n];
        dft.magnitudes(scratch.data(), magnitudes.data(), SpectrumAnalysisCore::kBinCount);
        // Uses a result of each transform so that the compiler can't drop the loop. The report
        // below adds it multiplied by zero for the same reason.
        sink += magnitudes[5];
    }
    const double fft = seconds(std::chrono::steady_clock::now() - t0);
    report("spectrum.analysis.ns_per_frame", all * 1e9 / totalFrames);
    report("spectrum.tap.ns_per_frame", tapSeconds * 1e9 / totalFrames);
    report("spectrum.fft.ns_per_frame", fft * 1e9 / totalFrames);
    // The floor on the divisor keeps an immeasurably short transform time from dividing by zero.
    report("spectrum.analysis.ratio", all / std::max(fft, 1e-9));
    report("spectrum.analyses_per_second", double(analyses) / length + 0 * sink);
}

// F1 of onsets against 5 ms ticks; `bed` adds pink noise and 110 Hz with the
// ticks 12 dB below it.
double onsetF1(bool bed) {
    constexpr int rate = 44100;
    constexpr double length = 30;
    // The gaps are drawn before any noise, so this fixed seed gives the same tick times with and
    // without the bed and the two scores can be compared.
    std::mt19937_64 random(0xC0FFEE);
    std::uniform_real_distribution<double> gap(0.35, 0.7);
    std::vector<double> ticks;
    // Starts at 1 s to leave the analysis a lead-in and stops 0.5 s before the end, so each tick's
    // samples and its matching window fit in the signal.
    for (double t = 1.0; t < length - 0.5; t += gap(random))
        ticks.push_back(t);
    std::vector<float> signal(size_t(length * rate));
    double bedRms = 0;
    if (bed) {
        // Pink noise (Paul Kellet's filter) and a 110 Hz tone.
        std::normal_distribution<double> white(0, 1);
        double b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0;
        double sum = 0;
        for (size_t i = 0; i < signal.size(); ++i) {
            const double w = white(random) * 0.02;
            b0 = 0.99886 * b0 + w * 0.0555179;
            b1 = 0.99332 * b1 + w * 0.0750759;
            b2 = 0.96900 * b2 + w * 0.1538520;
            b3 = 0.86650 * b3 + w * 0.3104856;
            b4 = 0.55000 * b4 + w * 0.5329522;
            b5 = -0.7616 * b5 - w * 0.0168980;
            const double pink = b0 + b1 + b2 + b3 + b4 + b5 + b6 + w * 0.5362;
            // Set after the sum above has used it, so each sample adds the previous sample's white
            // noise. Moving this line up would change the filter.
            b6 = w * 0.115926;
            const double v = pink + 0.1 * std::sin(2 * std::numbers::pi * 110 * double(i) / rate);
            signal[i] = float(v);
            sum += v * v;
        }
        // Measured before the ticks are added, so it is the level of the bed alone. A bed RMS of
        // 0.1 gives ticks with an amplitude of about 0.036.
        bedRms = std::sqrt(sum / double(signal.size()));
    }
    // Tick RMS 12 dB below the bed (a sine's RMS is its amplitude / √2).
    const double tickAmplitude = bed ? bedRms * std::pow(10.0, -12.0 / 20) * std::sqrt(2.0) : 0.5;
    for (double t : ticks) {
        const auto first = size_t(t * rate);
        // 0.005 × 44100 is cut to 220 samples, about ten cycles of 2 kHz, which are added on top
        // of the bed rather than replacing it.
        for (size_t i = 0; i < size_t(0.005 * rate); ++i)
            signal[first + i] += float(tickAmplitude * std::sin(2 * std::numbers::pi * 2000 * double(i) / rate));
    }

    StageFrameRunner runner(rate);
    StageContentContext context;
    std::vector<double> onsets;
    constexpr int chunk = 1024;
    for (int k = 0; k * StageFrameRunner::kFrameInterval < length; ++k) {
        const double t = k * StageFrameRunner::kFrameInterval;
        // Keeps the audio fed 0.2 s ahead of the frame being computed, as in spectrumCost. The
        // second condition ends the feeding once the signal runs out.
        while (runner.fedSeconds() < t + 0.2 && runner.fedSeconds() * rate < double(signal.size())) {
            // Rounds when turning seconds back into a sample index, since cutting off a tiny
            // floating-point error could repeat a sample.
            const auto at = size_t(std::llround(runner.fedSeconds() * rate));
            // The last chunk is shorter: 1,323,000 samples hold 1291 full chunks and 1016 samples
            // more.
            runner.feed(signal.data() + at, int(std::min<size_t>(chunk, signal.size() - at)));
        }
        // An onset gets the time of the frame that reports it, so its precision is one frame
        // interval.
        if (runner.frame(t, context).cue.onsetStrength > 0)
            onsets.push_back(t);
    }
    // A tick can be matched once only, so a second onset for the same tick counts against
    // precision.
    std::vector<bool> used(ticks.size(), false);
    int matched = 0;
    for (double o : onsets) {
        for (size_t i = 0; i < ticks.size(); ++i) {
            // Accepts an onset from 20 ms before the tick to 120 ms after it: for a tick at 10 s,
            // from 9.98 to 10.12. The ticks lie at least 0.35 s apart, so these windows never
            // overlap.
            if (!used[i] && o >= ticks[i] - 0.02 && o <= ticks[i] + 0.12) {
                used[i] = true;
                ++matched;
                break;
            }
        }
    }
    const double precision = onsets.empty() ? 0 : double(matched) / double(onsets.size());
    const double recall = double(matched) / double(ticks.size());
    // With 40 ticks, 42 onsets and 38 matches, precision is 0.905, recall 0.95 and the score
    // 0.927. If nothing matched, both are zero and the score is 0 instead of a division by zero.
    return precision + recall > 0 ? 2 * precision * recall / (precision + recall) : 0;
}

void stepCost() {
    QList<TimedSubtitleLine> lines;
    for (int i = 0; i < 200; ++i) {
        TimedSubtitleLine l;
        l.start = i * 1.5;
        l.end = l.start + 1.2;
        l.text = QStringLiteral("Line number %1 of the song").arg(i);
        l.source = TimedSubtitleLine::Source::lyrics;
        lines.append(l);
    }
    StageContentContext context;
    context.track.id = QUuid::createUuid();
    context.track.title = QStringLiteral("Song");
    context.track.duration = 300;
    context.timeline = StageTimelineSnapshot(lines, QStringLiteral("lyrics"));
    StagePerformanceModel model;
    std::mt19937 random(3);
    std::uniform_real_distribution<double> level(0, 1);
    std::vector<double> samples;
    for (int k = 0; k < 4500; ++k) {
        // Fresh random levels for each frame keep the model's input changing. They are made before
        // the timer starts, as is the frame.
        QList<double> bars(96);
        for (double& b : bars)
            b = level(random);
        context.playbackTime = k / 15.0;
        const StagePerformanceFrame frame{context, StageAudioSnapshot(bars), StageAudioInputMode::analyzed, k / 15.0};
        const auto t0 = std::chrono::steady_clock::now();
        model.update(frame);
        samples.push_back(seconds(std::chrono::steady_clock::now() - t0) * 1e6);
    }
    report("stage.step.us", median(samples));
}

// Writes a finished composition under the key that compose will look up, then measures the CPU
// time the main thread spends on fetching it.
void compositionHit() {
    QTemporaryDir dir;
    StageCompositionCache cache(dir.path());
    QList<TimedSubtitleLine> lines;
    for (int i = 0; i < 64; ++i) {
        TimedSubtitleLine l;
        l.start = i * 4;
        l.end = l.start + 3;
        l.text = QStringLiteral("Line %1").arg(i);
        lines.append(l);
    }
    // 64 sections, each with its four layers and 24 accents.
    QList<StageCompositionSection> sections;
    // The sections follow one another every 4 s and end at 256 s, inside the 300 s duration. The
    // last accent of each falls 3.45 s after its start, still within the section.
    for (int i = 0; i < 64; ++i) {
        StageCompositionSection s;
        s.start = i * 4;
        s.end = s.start + 4;
        s.kind = StageSectionKind::chorus;
        s.palette = StagePalette::fallback();
        s.intensity = 0.8;
        for (StagePrimitive p : {StagePrimitive::auroraCurtain, StagePrimitive::particleBurst, StagePrimitive::lightBeams,
                                 StagePrimitive::luminousText})
            s.layers.append(StageCompositionLayer{p, {{QStringLiteral("amplitude"), 0.5}, {QStringLiteral("rate"), 0.5}},
                                                  {{QStringLiteral("amplitude"), StageSignalSource::bass, 0.4, 2.5}}});
        for (int a = 0; a < 24; ++a)
            s.accents.append(StageAccent{s.start + a * 0.15, StageAccentKind::salvo, 0.5});
        sections.append(s);
    }
    const StageComposition full = StageComposition::normalized(1, QStringLiteral("x"), sections, 300);
    // Must be made from the same track id and lines that are passed to compose below, otherwise
    // the lookup would miss.
    const QString key = CloudStageComposer::cacheKey(QStringLiteral("TRACK"), lines);
    QDir().mkpath(dir.path());
    QFile file(cache.filePath(key));
    file.open(QIODevice::WriteOnly);
    file.write(stageCompositionJSON(full));
    // Closed before the first run, so the whole text has left the write buffer when the cache
    // reads it.
    file.close();

    std::vector<double> samples;
    for (int run = 0; run < 20; ++run) {
        // A new composer for each run, so no state kept in the object can answer in place of the
        // file.
        CloudStageComposer composer(nullptr, cache);
        bool done = false;
        std::optional<StageComposition> result;
        const double cpu0 = threadCpuSeconds();
        // The coroutine reaches its captures through this closure, so the closure has to outlive
        // it. It is a named local for that reason, and the loop below does not leave the scope
        // before done is set.
        auto runner = [&]() -> QCoro::Task<> {
            QCoro::Task<StageComposition> composing =
                composer.compose(QStringLiteral("TRACK"), std::nullopt, std::nullopt, lines, 300, {});
            result = co_await composing;
            done = true;
        };
        QCoro::Task<> running = runner();
        // Sleeps until an event arrives. The sleep adds nothing to the sample, which is CPU time
        // and not elapsed time.
        while (!done)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        samples.push_back((threadCpuSeconds() - cpu0) * 1e3);
        // All 64 sections must come back, so a miss or a cut-down composition stops the benchmark
        // instead of being reported as a fast hit.
        if (!result || result->sections.size() != 64)
            qFatal("the cache hit failed");
    }
    report("stage.compose.hit_main_ms", median(samples));
}

// Leaves the samples untouched and reports no latency, so the engine runs with an output processor
// in place that adds next to no work.
class PassThrough final : public AudioProcessor {
public:
    void prepare(int, int) override {}
    void process(float*, int) override {}
    void reset() override {}
    int latencyFrames() const override { return 0; }
};

// Plain playback with and without the analyzer: 60 s of a WAV file through
// the engine to an unsynced sink, as fast as it goes. With no viewer the
// output has no probe, so plain playback pays nothing.
void playbackOverhead() {
    GstAudioEngine::ensureGStreamer();
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/tone.wav");
    // 2600 buffers of 1024 frames at 44100 Hz come to about 60.4 s.
    if (!runPipelineToEos("audiotestsrc num-buffers=2600 samplesperbuffer=1024 ! audio/x-raw,rate=44100,channels=2 ! "
                          "wavenc ! filesink location=\"" + path.toUtf8() + "\""))
        qFatal("could not write the benchmark file");
    const auto opened = GstAudioFileOpener::open(QUrl::fromLocalFile(path));
    if (!opened.file)
        qFatal("could not open the benchmark file");
    GstAudioEngine::Options options;
    options.makeSink = [] {
        GstElement* sink = gst_element_factory_make("fakesink", nullptr);
        // Without sync the sink takes buffers as soon as they arrive, so the elapsed time reflects
        // processing and not the length of the audio.
        g_object_set(sink, "sync", FALSE, nullptr);
        return sink;
    };
    GstAudioEngine engine(options);
    engine.setOutputProcessor(std::make_shared<PassThrough>());
    engine.start();
    auto playOnce = [&] {
        // Lets the completion callback signal from whichever thread it runs on. It is local to the
        // call and captured by reference, so the function must not return before it has been
        // acquired.
        std::binary_semaphore done(0);
        const auto t0 = std::chrono::steady_clock::now();
        engine.scheduleSegment(opened.file, 0, opened.file->lengthFrames, [&done] { done.release(); });
        engine.playPlayer();
        // Polls instead of blocking, so events for the main thread are still handled during
        // playback.
        while (!done.try_acquire())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // Read before the player is stopped, so the teardown is left out. The wait that follows
        // gives the next run an idle engine.
        const double elapsed = seconds(std::chrono::steady_clock::now() - t0);
        engine.stopPlayer();
        engine.waitUntilIdle();
        return elapsed;
    };
    playOnce();  // warm the caches
    // Rounds alternate the three cases, so load that comes and goes hits all alike.
    std::vector<double> plain, idle, tapped;
    for (int round = 0; round < 9; ++round) {
        plain.push_back(playOnce());
        // Attached without a viewer for the idle case, then given one for the tapped case. It is
        // destroyed at the end of the round, so the next plain run has no analyzer.
        auto analyzer = std::make_unique<SpectrumAnalyzer>(&engine);
        idle.push_back(playOnce());
        analyzer->addViewer(QUuid::createUuid());
        tapped.push_back(playOnce());
    }
    report("spectrum.playback.plain_ms", median(plain) * 1e3);
    // 1.0 means no extra cost: 210 ms against a plain 200 ms gives 1.05.
    report("spectrum.playback.idle_ratio", median(idle) / median(plain));
    report("spectrum.playback.tap_ratio", median(tapped) / median(plain));
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    spectrumCost();
    report("stage.onset.f1", onsetF1(false));
    report("stage.onset.f1_bed", onsetF1(true));
    stepCost();
    compositionHit();
    playbackOverhead();
    return 0;
}
