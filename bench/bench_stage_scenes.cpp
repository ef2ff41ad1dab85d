// The stage scenes as the window draws them: the engine's runtime over a
// scripted 40 s song (a line every 3 s, a beat every 0.5 s) steps each scene
// through the real scene host, rendered into a 1280 × 800 ARGB32 image at
// DPR 1 with the default budget, 600 frames at the scene's rate after 30.
// Also the 2,000-sprite frame with bloom, and the CPU the stage takes with
// the real ticker while playing and paused.
#include "BenchSupport.h"
#include "UiBenchSupport.h"
#include "model/Track.h"
#include "platform/media/AudioEngine.h"
#include "stage/SpectrumAnalyzer.h"
#include "stage/StageBeatImpulseStore.h"
#include "stage/StageRuntime.h"
#include "ui/stage/AuroraRenderer.h"
#include "ui/stage/DiscSpectrumArtworkDisc.h"
#include "ui/stage/StageSettingsPreviewCard.h"
#include "platform/dispatch/SerialQueue.h"
#include "ui/stage/StageSceneHostView.h"
#include "ui/stage/StageSprites.h"
#include "ui/stage/StageVisualizerView.h"

#include <QApplication>
#include <QBuffer>
#include <QImageWriter>
#include <QElapsedTimer>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>

using namespace corvanel;

namespace {

// Loop length shared by the scripted lines, the four sections of the show and the synthesised
// audio. Playback time is taken modulo this value, so a change here has to keep the section layout
// in benchShow and the whole-cycle tone in PlaybackTap in step.
constexpr double kSongLength = 40;
const QSize kSize(1280, 800);

// STAGE_BENCH_ONLY=name,name runs only those parts (scene names, "preview",
// "decode", "particles", "aurora", "cpu.<name>"); unset, all of them.
bool wanted(const char* name) {
    // Read once, on the first call, and kept for the process. Names are matched whole and with
    // case: "aiComposed" selects the full scene but not "aiComposed.only.rain", and the CPU runs
    // need their "cpu." prefix.
    static const QStringList only =
        qEnvironmentVariable("STAGE_BENCH_ONLY").split(QLatin1Char(','), Qt::SkipEmptyParts);
    // An unset or empty variable splits into no parts, which is what selects everything.
    return only.isEmpty() || only.contains(QLatin1String(name));
}

QList<TimedSubtitleLine> songLines() {
    static const char* words[] = {"Light over the water", "東京の夜に Tower が光る", "Hold the line until the morning",
                                  "We ran where the river bends", "Hello, world! Sing it again",
                                  "Every star a little closer"};
    QList<TimedSubtitleLine> lines;
    // Gives 14 lines, starting at 0, 3 … 39 s, each lasting 2.7 s so that 0.3 s without a line
    // separates neighbours. The last one ends at 41.7 s, past the song's 40 s, so playback wraps
    // to 0 while it is still showing. The six texts repeat in turn and mix Latin and Japanese
    // script.
    for (int i = 0; i * 3 < int(kSongLength); ++i) {
        TimedSubtitleLine l;
        l.start = i * 3.0;
        l.end = i * 3.0 + 2.7;
        l.text = QString::fromUtf8(words[i % 6]);
        l.source = TimedSubtitleLine::Source::lyrics;
        lines.append(l);
    }
    return lines;
}

// A spectrum with a kick every 0.5 s.
QList<double> spectrum(double t) {
    QList<double> bars(96);
    // The kick is 1 at the start of each half second and decays fast: 0.25 s later it is
    // exp(-3.5), about 0.03. Nothing is random, so the same t gives the same bars in every run.
    const double phase = std::fmod(t, 0.5);
    const double kick = std::exp(-phase * 14);
    for (int i = 0; i < 96; ++i) {
        const double band = double(i) / 96;
        const double base = 0.25 + 0.1 * std::sin(t * 1.3 + i * 0.2);
        // The kick weighs most in the low bars: 0.7 for bars 0 to 21, 0.25 for 22 to 62 and 0.1
        // above. The base reaches 0.35, so a low bar could come to 1.05 at the beat; the clamp
        // holds it at 1.
        bars[i] = std::clamp(base + (band < 0.22 ? 0.7 * kick : band < 0.65 ? 0.25 * kick : 0.1 * kick), 0.0, 1.0);
    }
    return bars;
}

// Builds four 10 s sections that cover the 40 s song without a gap. The result depends on nothing
// outside, so the full run and the single-layer breakdowns in main start from equal shows.
StageComposition benchShow() {
    const auto layer = [](StagePrimitive p, QMap<QString, double> params = {}, QList<StageSignalBinding> bindings = {}) {
        StageCompositionLayer l;
        l.primitive = p;
        l.params = params;
        l.bindings = bindings;
        return l;
    };
    StageComposition show;
    show.styleID = QStringLiteral("bench");
    for (int i = 0; i < 4; ++i) {
        StageCompositionSection s;
        s.start = i * 10.0;
        s.end = s.start + 10;
        s.intensity = 0.7;
        s.palette = StagePalette{i % 2 ? QStringLiteral("#57F28F") : QStringLiteral("#5BC8FF"), QStringLiteral("#FFC23D")};
        const auto curtain = layer(StagePrimitive::auroraCurtain, {{"amplitude", 0.8}},
                                   {StageSignalBinding{QStringLiteral("amplitude"), StageSignalSource::bass, 0.4, 2.5}});
        const auto bursts = layer(StagePrimitive::particleBurst, {{"rate", 0.8}});
        const auto rain = layer(StagePrimitive::particleRain, {{"density", 0.7}, {"speed", 1.6}});
        const auto beams = layer(StagePrimitive::lightBeams, {{"beamCount", 4}},
                                 {StageSignalBinding{QStringLiteral("brightness"), StageSignalSource::full, 0.5, 3}});
        const auto text = layer(StagePrimitive::luminousText);
        // Four layers a section: rain and beams take turns.
        s.layers = {curtain, bursts, i % 2 ? beams : rain, text};
        // Accents fall 1.5, 4, 6.5 and 9 s into the section, salvo and strobe by turns, with a
        // wave at 0.2 s. In the second section the first salvo is thus at 11.5 s.
        for (int k = 0; k < 4; ++k)
            s.accents.append(StageAccent{s.start + 1.5 + 2.5 * k, k % 2 ? StageAccentKind::strobe : StageAccentKind::salvo, 0.8});
        s.accents.append(StageAccent{s.start + 0.2, StageAccentKind::wave, 1});
        show.sections.append(s);
    }
    return show;
}

// Takes the most frequent colour as the background and returns the share of pixels that differ
// from it, so it needs no knowledge of what a scene clears to. If 768,000 of the 1,024,000 pixels
// share one colour, the result is 25. A scene that drew nothing gives 0. The image must not be
// empty, since the pixel count is the divisor.
double litPercent(const QImage& image) {
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y) {
        // Reading a row as QRgb relies on a 32-bit format; the caller's image is ARGB32
        // premultiplied.
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            ++counts[row[x]];
    }
    int most = 0;
    for (int c : counts)
        most = std::max(most, c);
    return 100.0 * double(image.width() * image.height() - most) / double(image.width() * image.height());
}

// A cover for the scenes that show one.
QByteArray benchCover(int side) {
    // The gradient and ring scale with the side, so the 1000 and 3000 pixel covers show the same
    // picture; the ring's pen is 25 pixels wide at 1000.
    QImage image(side, side, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient g(0, 0, side, side);
    g.setColorAt(0, QColor(0xE0, 0x40, 0x60));
    g.setColorAt(1, QColor(0x20, 0x60, 0xE0));
    p.fillRect(image.rect(), g);
    p.setPen(QPen(Qt::white, side / 40.0));
    p.drawEllipse(QRectF(side * 0.2, side * 0.2, side * 0.6, side * 0.6));
    // Painting has to be finished before the writer reads the image.
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(90);
    writer.write(image);
    return bytes;
}

// Steps one scene through a simulated clock and times the drawing of each frame. Passing a custom
// composition also changes the reporting: only the median comes out, and no lit share or picture.
// beatEvery above 0 adds beat triggers at that interval, and withCover gives the track artwork.
void sceneRun(StageSceneID id, const char* name, int rate, std::optional<StageComposition> custom = std::nullopt,
              int frames = 630, double beatEvery = 0, bool withCover = false) {
    if (!wanted(name))
        return;
    // The widget is shown without reaching the screen, so it has a size and counts as visible
    // while its pixels come from render() below.
    StageSceneHostView host;
    host.resize(kSize);
    host.setAttribute(Qt::WA_DontShowOnScreen);
    host.show();
    StageRuntime runtime;
    auto track = std::make_shared<Track>();
    track->setId(QUuid::createUuid());
    track->setTitle(QStringLiteral("Bench Song"));
    track->setDuration(kSongLength);
    StageContentContext context;
    context.track = StageTrackSnapshot(track.get());
    context.timeline = StageTimelineSnapshot(songLines(), QStringLiteral("lyrics"));
    context.displayMode = LearningSubtitleDisplayMode::bilingual;
    if (withCover)
        context.track.artworkData = benchCover(1000);
    const StageComposition show = custom.value_or(benchShow());
    // The widget paints into a premultiplied backing store, and its fades run on
    // the frame clock: at `rate` frames a second a fade lasts as many frames as on
    // screen, not as long as the back-to-back paints take.
    QImage image(kSize, QImage::Format_ARGB32_Premultiplied);
    bench::SteppedClock frameClock;
    // The shared clock now points at a local object. It has to be set back to null before this
    // function returns on either path, which is why the reset stands right after the loop and
    // ahead of the early return.
    Clock::setShared(&frameClock);
    std::vector<double> times;
    double lit = 0;
    for (int i = 0; i < frames; ++i) {
        // Two times run side by side. clock keeps rising and drives the runtime and the fades,
        // while t wraps with the song: at 15 frames a second, frame 629 has clock 41.93 and t
        // 1.93. The offset of 1000 goes to the frame clock and the runtime alike, so both see the
        // same now.
        const double clock = double(i) / rate;
        const double t = std::fmod(clock, kSongLength);
        context.playbackTime = t;
        frameClock.set(1000 + clock);
        const StageRuntimeSnapshot snapshot = runtime.advance(context, StageAudioSnapshot(spectrum(t)), id, 1000 + clock);
        StageSceneHostInput input;
        input.snapshot = snapshot;
        StageSceneDescriptor d;
        d.id = id;
        input.snapshot.activeScene = d;  // the bench measures this scene whatever the registry prefers
        // A beat is added on a frame whose interval number differs from that of the frame before.
        // With 0.25 s at 15 frames a second that is frames 0, 4, 8, 12 and 15, four a second on
        // average although 3.75 frames do not divide evenly. The contains test keeps a beat the
        // runtime already raised from being listed twice.
        if (beatEvery > 0 && std::floor(clock / beatEvery) != std::floor((clock - 1.0 / rate) / beatEvery) &&
            !input.snapshot.cue.triggers.contains(StageCue::Trigger::beatHit))
            input.snapshot.cue.triggers.append(StageCue::Trigger::beatHit);
        input.tint = QColor(0x5B, 0xF9, 0xFF);
        input.secondaryTint = QColor(0x9B, 0xFF, 0xFF);
        input.composition = show;
        input.renderQuality = StageRenderQuality{};
        QElapsedTimer timer;
        // The timed span is handing over the input, clearing the image and painting. Advancing the
        // runtime and computing the spectrum come before it and are left out.
        timer.start();
        host.show(input);
        image.fill(Qt::black);
        host.render(&image);
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        // The first 30 frames warm up caches and fades and are not counted, so the default 630
        // leave 600 samples and the breakdowns' 230 leave 200.
        if (i >= 30)
            times.push_back(ms);
        // Half a frame either side of 20 s selects a single frame: number 200 at 10 frames a
        // second, 300 at 15. The count runs after the timer was read, so it adds nothing to the
        // frame's time.
        if (std::abs(clock - 20.0) < 0.5 / rate)
            lit = litPercent(image);
    }
    Clock::setShared(nullptr);
    const QString prefix = QStringLiteral("stage.%1.").arg(QLatin1String(name));
    if (custom) {  // a breakdown: only the median
        bench::report(qPrintable(prefix + QStringLiteral("p50_ms")), bench::percentile(times, 0.5));
        return;
    }
    bench::report(qPrintable(prefix + QStringLiteral("p50_ms")), bench::percentile(times, 0.5));
    bench::report(qPrintable(prefix + QStringLiteral("p95_ms")), bench::percentile(times, 0.95));
    bench::report(qPrintable(prefix + QStringLiteral("lit_pct")), lit);
    // The picture is the last frame of the run, not the one the lit share was taken from. A later
    // run overwrites it.
    image.save(QStringLiteral("/tmp/bench_stage_%1.png").arg(QLatin1String(name)));
}

// One preview tick: a fresh engine, the snapshot, the paint at 620 × 210.
void previewTicks() {
    if (!wanted("preview"))
        return;
    double worst = 0;
    for (auto preference : {PlayerStageScenePreference::aiComposed, PlayerStageScenePreference::lyricStage}) {
        StageSettingsPreviewCard card(preference, AppTheme::classicGreen());
        card.resize(620, 210);
        card.setAttribute(Qt::WA_DontShowOnScreen);
        QImage image(620, 210, QImage::Format_ARGB32_Premultiplied);
        std::vector<double> times;
        // 230 ticks of 0.18 s cover 41.4 simulated seconds; the first 30 are dropped, leaving 200
        // samples for each preference.
        for (int i = 0; i < 230; ++i) {
            QElapsedTimer timer;
            timer.start();
            card.tick(1000 + i * 0.18, i * 0.18);
            image.fill(Qt::transparent);
            card.render(&image);
            if (i >= 30)
                times.push_back(double(timer.nsecsElapsed()) / 1e6);
        }
        // The slower of the two preferences is what gets reported, so a regression in either one
        // shows in the single figure.
        worst = std::max(worst, bench::percentile(times, 0.95));
    }
    bench::report("stage.preview.tick_p95_ms", worst);
}

// A cover change to a 3000 × 3000 JPEG on a 172 pt disc at ratio 2: one
// disc, shown, whose track changes to one with that cover.
void discDecode() {
    if (!wanted("decode"))
        return;
    const QByteArray cover = benchCover(3000);
    std::vector<double> worker, main, paints, faces;
    DiscSpectrumArtworkDisc disc;
    QImage target(400, 400, QImage::Format_ARGB32_Premultiplied);
    {
        // Starts the disc on a track without artwork and paints it once, so that the rounds below
        // measure a change of cover and not the disc's first use.
        StageTrackSnapshot first;
        first.id = QUuid::createUuid();
        disc.update(first, 0, 172, Qt::cyan, Qt::yellow, false, 2, 0);
        QPainter p(&target);
        disc.paint(p, QPointF(200, 200), StageRenderQuality{}, 0);
    }
    for (int i = 0; i < 12; ++i) {
        // What the queue does for a cover: decode, then compose the face.
        QElapsedTimer timer;
        timer.start();
        // 344 is the 172 pt disc at ratio 2, in pixels. These direct calls time the work by itself
        // on this thread; the disc then does its own through the queue, so each round decodes the
        // cover apart from the measured change.
        const QImage image = DiscSpectrumArtworkDisc::decodeCover(cover, 344);
        const double decoded = double(timer.nsecsElapsed()) / 1e6;
        const QImage face = DiscSpectrumArtworkDisc::composeFace(image, 344, 2, Qt::cyan, Qt::yellow);
        // The worker's figure is decoding and composing together, as the timer is not restarted
        // between them. Subtracting the decoding time leaves the face's share: 30 ms in all with
        // 24 ms decoding gives 6 ms.
        worker.push_back(double(timer.nsecsElapsed()) / 1e6);
        faces.push_back(worker.back() - decoded);
        StageTrackSnapshot track;
        // A new id each round makes the disc see another track, though the cover's bytes are the
        // same.
        track.id = QUuid::createUuid();
        track.artworkData = cover;
        timer.restart();
        disc.update(track, 0, 172, Qt::cyan, Qt::yellow, false, 2, 0);
        double onMain = double(timer.nsecsElapsed()) / 1e6;
        // cacheKey identifies an image's contents, so a different key tells that the new cover has
        // replaced the old one. A null cover keeps the loop going too. There is no time limit: the
        // loop ends when the cover arrives.
        const qint64 before = disc.cover().cacheKey();
        while (disc.cover().isNull() || disc.cover().cacheKey() == before) {
            // An empty job run synchronously waits for the work queued before it. The timer
            // restarts after that wait, so only the delivery through processEvents counts towards
            // the main thread. No event loop is running here, so the events have to be pumped by
            // hand.
            DiscSpectrumArtworkDisc::decodeQueue().sync([] {});
            timer.restart();
            QCoreApplication::processEvents();
            onMain += double(timer.nsecsElapsed()) / 1e6;
        }
        // The main thread's share of a cover change: the update, the answer's
        // delivery and the first paint (which would compose anything the queue
        // did not); a repaint after it is timed on its own.
        QPainter p(&target);
        timer.restart();
        disc.paint(p, QPointF(200, 200), StageRenderQuality{}, 0);
        onMain += double(timer.nsecsElapsed()) / 1e6;
        timer.restart();
        disc.paint(p, QPointF(200, 200), StageRenderQuality{}, 0.5);
        const double repaint = double(timer.nsecsElapsed()) / 1e6;
        p.end();
        // The first two rounds are dropped from the main-thread and repaint figures; the worker
        // and face medians keep all twelve.
        if (i >= 2) {
            main.push_back(onMain);
            paints.push_back(repaint);
        }
        if (image.isNull() || face.isNull())
            std::printf("# decode failed\n");
    }
    std::printf("# the face's share of the worker's time: %.2f ms\n", bench::percentile(faces, 0.5));
    bench::report("stage.disc.decode_ms", bench::percentile(worker, 0.5));
    bench::report("stage.disc.decode_main_ms", bench::percentile(main, 0.5));
    bench::report("stage.disc.repaint_ms", bench::percentile(paints, 0.5));
}

void particles() {
    if (!wanted("particles"))
        return;
    StageSprites sprites;
    QImage image(kSize, QImage::Format_ARGB32_Premultiplied);
    const QColor colours[] = {QColor(0x5B, 0xF9, 0xFF), QColor(0xFF, 0xC2, 0x3D), Qt::white};
    std::vector<double> times;
    for (int frame = 0; frame < 230; ++frame) {
        QElapsedTimer timer;
        timer.start();
        image.fill(Qt::black);
        QPainter painter(&image);
        for (int i = 0; i < 2000; ++i) {
            // The seed depends on the sprite and not on the frame, so each sprite keeps its
            // radius, opacity and starting place from frame to frame and only the terms with frame
            // move it.
            const std::uint64_t seed = std::uint64_t(i) * 7919;
            const double x = StageBeatImpulse::draw(seed, 1) * kSize.width() + 30 * std::sin(frame * 0.05 + i);
            // Sprites fall 2 pixels a frame and wrap at the bottom: one that starts at y 790 is
            // back at 0 on frame 5. The count on the canvas therefore stays steady over the run.
            const double y = std::fmod(StageBeatImpulse::draw(seed, 2) * kSize.height() + frame * 2.0, kSize.height());
            const double r = 1.5 + 2.5 * StageBeatImpulse::draw(seed, 3);
            sprites.draw(painter, QPointF(x, y), r, 2.4 * r, 0.28, colours[i % 3], 0.4 + 0.6 * StageBeatImpulse::draw(seed, 4), 1);
        }
        // An image takes one active painter at a time, so the sprites' painter ends before the
        // bloom's begins. Both passes lie within the timed span.
        painter.end();
        QPainter bloom(&image);
        StageBloom::apply(bloom, image, QRectF(QPointF(), QSizeF(kSize)), 3, 0.6);
        bloom.end();
        if (frame >= 30)
            times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    bench::report("stage.kit.particles2000.p50_ms", bench::percentile(times, 0.5));
    bench::report("stage.kit.particles2000.p95_ms", bench::percentile(times, 0.95));
}

// A song of kicks played into the analyzer's tap in real time, looping.
class PlaybackTap final : public AudioOutputTapSource {
public:
    // Paused, the output sends nothing.
    explicit PlaybackTap(bool playing) : mono_(size_t(kRate * kSongLength)) {
        for (size_t n = 0; n < mono_.size(); ++n) {
            const double t = double(n) / kRate, phase = std::fmod(t, 0.5);
            // Each half second restarts a low tone that sweeps down and fades, over a steady 220
            // Hz tone. The amplitudes add up to 0.6 at most, inside the sample range. 220 Hz makes
            // exactly 8,800 cycles in 40 s, so the loop joins without a jump.
            mono_[n] = float(0.5 * std::sin(2 * 3.14159265 * (55 + 90 * std::exp(-phase * 30)) * phase) *
                                 std::exp(-phase * 9) +
                             0.1 * std::sin(2 * 3.14159265 * 220 * t));
        }
        QObject::connect(&timer_, &QTimer::timeout, [this] { push(); });
        clock_.start();
        if (playing)
            timer_.start(20);
    }
    void stop() { timer_.stop(); }
    void setOutputTap(OutputTap tap) override { tap_ = std::move(tap); }
    std::optional<double> outputStreamTime() const override { return position(); }
    // Follows the wall clock, not what has been sent, and goes on after stop(). Code that pauses
    // has to keep the position itself.
    double position() const { return std::fmod(clock_.elapsed() / 1000.0, kSongLength); }

private:
    static constexpr int kRate = 44100;
    // Sends what the clock says is due since the last call, so a late timer is made up for and not
    // lost. 20 ms is 882 samples, one buffer; a 50 ms delay leaves 2,205, sent as 1024, 1024 and
    // 157. Without a tap nothing is sent and sent_ stays, so the backlog goes out once a tap is
    // set.
    void push() {
        const auto end = qint64(clock_.elapsed() / 1000.0 * kRate);
        while (sent_ < end && tap_) {
            const qint64 at = sent_ % qint64(mono_.size());
            // The third bound stops a buffer at the end of the song. With 400 samples left before
            // the wrap it carries 400, and the next starts at 0, marked discontinuous because
            // stream time jumps back.
            const int frames = int(std::min<qint64>({1024, end - sent_, qint64(mono_.size()) - at}));
            AudioOutputTapBuffer buffer;
            // Points into mono_ without a copy, so the samples stay valid as long as this object
            // does.
            buffer.samples = mono_.data() + at;
            buffer.frames = frames;
            buffer.channels = 1;
            buffer.sampleRate = kRate;
            buffer.streamTime = double(at) / kRate;
            buffer.streamEndTime = double(at + frames) / kRate;
            buffer.discontinuous = at == 0;
            tap_(buffer);
            sent_ += frames;
        }
    }
    std::vector<float> mono_;
    OutputTap tap_;
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 sent_ = 0;
};

// The stage host on the real ticker for 10 s, fed by the analyzer.
void cpu(PlayerStageScenePreference preference, const char* name, bool playing, bool reduceMotion = false) {
    if (!wanted(qPrintable(QStringLiteral("cpu.") + QLatin1String(name))))
        return;
    auto track = std::make_shared<Track>();
    track->setId(QUuid::createUuid());
    track->setTitle(QStringLiteral("Bench Song"));
    track->setDuration(kSongLength);
    // The lyric scene paused is measured as people meet it: paused after playing, its timeline known.
    const bool playFirst = !playing && QLatin1String(name).startsWith(QLatin1String("paused")) &&
                           QLatin1String(name) != QLatin1String("paused_disc");
    bool isPlaying = playing || playFirst;
    double pausedAt = 12.0;
    // The callbacks below hold references to isPlaying, pausedAt, the tap and the analyzer. All
    // are declared before the view, so they are destroyed after it.
    PlaybackTap tap(isPlaying);
    SpectrumAnalyzer analyzer(&tap);
    StageVisualizerInputs in;
    in.analyzer = &analyzer;
    in.spectrumAnalyzed = [&analyzer] { return analyzer.hearsAudio(); };
    in.currentTrack = [track] { return track; };
    in.isPlaying = [&isPlaying] { return isPlaying; };
    in.playbackTime = [&tap, &isPlaying, &pausedAt] { return isPlaying ? tap.position() : pausedAt; };
    in.duration = [] { return kSongLength; };
    in.scenePreference = [preference] { return preference; };
    in.subtitleDisplayMode = [] { return std::optional<QString>(); };
    in.reduceMotion = [reduceMotion] { return reduceMotion; };
    in.systemConditions = [] { return StageSystemConditions{}; };
    in.accent = [] { return QColor(0x5B, 0xF9, 0xFF); };
    // The lambda captures nothing, so the coroutine does not depend on the closure staying alive.
    // It answers at once with the same scripted lines the scene runs use.
    in.resolveTimeline = [](std::shared_ptr<Track>, double) -> QCoro::Task<StageTimelineSnapshot> {
        co_return StageTimelineSnapshot(songLines(), QStringLiteral("lyrics"));
    };
    StageSceneHostView host;
    host.resize(kSize);
    StageVisualizerView view(in, &host);
    view.resize(kSize);
    host.show();
    view.show();
    QApplication::processEvents();
    if (playFirst) {
        QElapsedTimer played;
        played.start();
        bench::waitFor([&played] { return played.elapsed() >= 3000; });
        // The order counts: the position is read while the tap is still the source, then the flag
        // switches playbackTime to that saved value, then the sound stops. By the time the view is
        // told, its callbacks already answer as paused.
        pausedAt = tap.position();
        isPlaying = false;
        tap.stop();
        view.playbackChanged();
        QElapsedTimer settled;
        settled.start();
        // One second for whatever follows the pause to finish, so that it does not count as the
        // cost of being paused.
        bench::waitFor([&settled] { return settled.elapsed() >= 1000; });
    }
    // Taken after the settling time, so the reported paints belong to the measured window. The
    // printed line below gives totals since the view was made.
    const int paintsBefore = host.paints();
    const double pct = bench::cpuPercentOver(10);
    const auto& snapshot = view.model().snapshot();
    std::printf("# %s active=%s frames=%d paints=%d\n", name,
                snapshot && snapshot->activeScene ? qPrintable(rawValue(snapshot->activeScene->id)) : "-",
                view.framesBuilt(), host.paints());
    // "paused" reports a plain count of paints under fixed names; the other paused runs put their
    // name in the metric and divide by the 10 s window. The divisor has to follow the length given
    // to cpuPercentOver.
    if (playing) {
        bench::report(qPrintable(QStringLiteral("stage.cpu.playing_pct.%1").arg(QLatin1String(name))), pct);
    } else if (QLatin1String(name) == QLatin1String("paused")) {
        bench::report("stage.cpu.paused_pct", pct);
        bench::report("stage.paints_paused", host.paints() - paintsBefore);
    } else {
        bench::report(qPrintable(QStringLiteral("stage.cpu.%1_pct").arg(QLatin1String(name))), pct);
        bench::report(qPrintable(QStringLiteral("stage.paints_%1_per_s").arg(QLatin1String(name))),
                      (host.paints() - paintsBefore) / 10.0);
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Qt picks its platform plugin when the application object is made, so this has to come first.
    // It lets the bench run without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    bench::TempHome home;
    sceneRun(StageSceneID::aiComposed, "aiComposed", 10);
    sceneRun(StageSceneID::auroraFlow, "auroraFlow", 15);
    sceneRun(StageSceneID::luminousLyrics, "luminousLyrics", 15);
    {
        sceneRun(StageSceneID::cassetteLED, "cassetteLED", 15);
        sceneRun(StageSceneID::beatFireworks, "beatFireworks", 15, std::nullopt, 630, 0.25);
        sceneRun(StageSceneID::discSpectrum, "discSpectrum", 15, std::nullopt, 630, 0, true);
        sceneRun(StageSceneID::turntable, "turntable", 15, std::nullopt, 630, 0, true);
        sceneRun(StageSceneID::rippleRings, "rippleRings", 15, std::nullopt, 630, 0, true);
        sceneRun(StageSceneID::stageLights, "stageLights", 15);
        sceneRun(StageSceneID::lyricStage, "lyricStage", 15);
        sceneRun(StageSceneID::posterLyrics, "posterLyrics", 15, std::nullopt, 630, 0, true);
        sceneRun(StageSceneID::subtitleSpotlight, "subtitleSpotlight", 15);
        previewTicks();
        discDecode();
    }
    particles();
    // Where the composed frame's time goes: one layer at a time.
    const StageComposition full = benchShow();
    struct Part {
        int layer;
        const char* name;
    };
    // 230 frames at 10 a second reach 23 s, which takes in the first two sections and the start of
    // the third. These runs have names of their own, such as "aiComposed.only.curtain", for
    // STAGE_BENCH_ONLY.
    for (const Part& part : {Part{0, "curtain"}, Part{1, "bursts"}, Part{3, "text"}}) {
        StageComposition one = full;
        for (auto& section : one.sections)
            section.layers = {section.layers[part.layer]};
        sceneRun(StageSceneID::aiComposed, qPrintable(QStringLiteral("aiComposed.only.%1").arg(QLatin1String(part.name))), 10,
                 one, 230);
    }
    for (const auto& [primitive, name] : {std::pair{StagePrimitive::particleRain, "rain"}, std::pair{StagePrimitive::lightBeams, "beams"}}) {
        StageComposition one = full;
        // Filters by primitive because rain and beams share index 2. Sections without the
        // primitive stay in the show with an empty layer list, so the section times are unchanged.
        for (auto& section : one.sections) {
            QList<StageCompositionLayer> kept;
            for (const auto& l : section.layers)
                if (l.primitive == primitive)
                    kept.append(l);
            section.layers = kept;
        }
        sceneRun(StageSceneID::aiComposed, qPrintable(QStringLiteral("aiComposed.only.%1").arg(QLatin1String(name))), 10,
                 one, 230);
    }
    if (wanted("aurora")) {
        AuroraArguments a;
        a.size = QSizeF(kSize);
        // The levels are held at 0.5 and only time moves, in steps of 0.1 from 0 to 19.9. All 200
        // rounds count here, with no warm-up dropped.
        a.bass = a.mid = a.treble = 0.5f;
        a.tint = Qt::cyan;
        a.secondaryTint = Qt::yellow;
        std::vector<double> render, scale;
        QImage target(kSize, QImage::Format_ARGB32_Premultiplied);
        for (int i = 0; i < 200; ++i) {
            a.time = float(i) / 10;
            QElapsedTimer timer;
            timer.start();
            const QImage picture = AuroraRenderer::render(a, 1);
            render.push_back(double(timer.nsecsElapsed()) / 1e6);
            // Drawing the picture at full size is timed apart from rendering it, and the painter's
            // setup and end fall within the span.
            timer.restart();
            QPainter p(&target);
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.drawImage(QRectF(QPointF(), QSizeF(kSize)), picture);
            p.end();
            scale.push_back(double(timer.nsecsElapsed()) / 1e6);
        }
        bench::report("stage.aurora.render_quarter.p50_ms", bench::percentile(render, 0.5));
        bench::report("stage.aurora.upscale.p50_ms", bench::percentile(scale, 0.5));
    }
    cpu(PlayerStageScenePreference::aiComposed, "aiComposed", true);
    cpu(PlayerStageScenePreference::luminousLyrics, "luminousLyrics", true);
    cpu(PlayerStageScenePreference::luminousLyrics, "paused", false);
    cpu(PlayerStageScenePreference::turntable, "paused_disc", false);
    // Paused under reduce motion the disc stands too: what the host costs at rest.
    cpu(PlayerStageScenePreference::luminousLyrics, "paused_still", false, true);
    return 0;
}
