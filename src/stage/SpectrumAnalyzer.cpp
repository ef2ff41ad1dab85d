/*
 * Runs the spectrum analysis on a serial queue and keeps the bars that views show on the main
 * thread. Audio goes from the output tap into a ring, from there on a timer tick into the core,
 * and finished bars are handed to the main thread, where they are merged into the shown ones and
 * announced. The ring is shared by the tap and the worker, while the rest of the worker's state
 * belongs to the queue, apart from two atomics that other threads read. The first viewer starts
 * tap and timer and the last one to leave stops them. Once shut down, the queue is null, and the
 * methods that need it return early.
 */
#include "stage/SpectrumAnalyzer.h"

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/RepeatingClockTimer.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/media/AudioEngine.h"
#include "stage/SpectrumAnalysisCore.h"
#include "stage/SpectrumSampleRing.h"

#include <QPointer>
#include <QRandomGenerator>
#include <algorithm>
#include <atomic>
#include <cmath>

namespace corvanel {
namespace {

std::unique_ptr<SpectrumAnalyzer>& sharedSlot() {
    static std::unique_ptr<SpectrumAnalyzer> slot;
    return slot;
}

SpectrumAnalyzer::Maker& sharedMaker() {
    static SpectrumAnalyzer::Maker maker;
    return maker;
}

}  // namespace

// Ticks keep to their schedule, so one that came late is followed by one
// sooner than an interval: it still publishes.
constexpr double kMinimumPublishGap =
    SpectrumAnalyzer::kPublishInterval - SpectrumAnalyzer::kPublishJitter - SpectrumAnalyzer::kAnalysisInterval / 2;

// What the analysis queue owns. Touched only by work and ticks of that queue
// (which a fake clock runs on the test's thread).
struct SpectrumAnalyzer::Worker {
    AudioOutputTapSource* engine = nullptr;
    QPointer<SpectrumAnalyzer> owner;
    // Shared with the tap callback, which holds its own reference and so does not need the worker
    // to stay alive.
    std::shared_ptr<SpectrumSampleRing> ring = std::make_shared<SpectrumSampleRing>();
    SpectrumAnalysisCore core;
    // One wake-up per published frame: it drains the ring, analyses when a
    // frame is due and looks for a gap in the audio every idle interval. Two
    // timers (and a tick between frames) cost more than the analysis itself.
    RepeatingClockTimer timer;
    double lastIdleCheck = 0;
    double lastLiveUpdate = 0;
    // Far in the past, so the first bars are not held back by the publish gap.
    double lastPublishTime = -1e300;
    double mockPhase = 0;
    // Written on the queue and read from other threads. Relaxed order is enough, as no other data
    // is passed along with them.
    std::atomic<std::uint64_t> analyses{0};
    std::atomic<double> lastAnalysis{-1e300};

    void start(QObject* context, const std::shared_ptr<Worker>& self) {
        ring->clear();
        core.reset();
        // The worker owns the timer, so a strong reference in its callback would keep the worker
        // alive through itself.
        std::weak_ptr<Worker> weak = self;
        lastIdleCheck = Clock::shared().monotonicSeconds();
        timer.start(kAnalysisInterval, context, [weak] {
            if (auto w = weak.lock())
                w->tick();
        });
    }

    void stop() {
        timer.stop();
        ring->clear();
        core.reset();
    }

    void tick() {
        analyse();
        // Half a tick early still counts: ticks come one analysis interval apart.
        const double now = Clock::shared().monotonicSeconds();
        // The threshold is 50 ms and ticks are about 33 ms apart, so the idle check runs on every
        // second tick.
        if (now - lastIdleCheck >= kIdleInterval - kAnalysisInterval / 2) {
            lastIdleCheck = now;
            idleTick();
        }
    }

    void analyse() {
        // Drained before the check for a due publish, so the ring is emptied on each tick, also
        // when no analysis follows.
        ring->drain([this](const float* mono, const SpectrumSampleRing::Chunk& c) {
            core.feed(mono, c.frames, {c.streamTime, c.streamEndTime, c.sampleRate, c.discontinuous});
        });
        // Bars are published at most 30 times a second: a tick before the next
        // publish is due asks the sink nothing (the query goes through the
        // sound server's lock) and leaves the blocks to the next one.
        if (Clock::shared().monotonicSeconds() - lastPublishTime < kMinimumPublishGap)
            return;
        const std::optional<double> position = engine ? engine->outputStreamTime() : std::nullopt;
        SpectrumAnalysisCore::Bars bars;
        if (!position || !core.advance(*position, bars))
            return;
        analyses.fetch_add(1, std::memory_order_relaxed);
        lastAnalysis.store(Clock::shared().monotonicSeconds(), std::memory_order_relaxed);
        publish(QList<double>(bars.begin(), bars.end()));
    }

    // Past 0.25 s without an update invented bars take over; between 0.1 s and 0.25 s the shown
    // ones just sink.
    void idleTick() {
        const double gap = Clock::shared().monotonicSeconds() - lastLiveUpdate;
        if (gap > 0.25) {
            mockPhase += 0.067;
            publish(makeMockMagnitudes(mockPhase, [] { return QRandomGenerator::global()->bounded(0.1) - 0.05; }));
        } else if (gap > 0.1) {
            QPointer<SpectrumAnalyzer> target = owner;
            runOnMain([target] {
                if (target)
                    target->decay();
            });
        }
    }

    // The bars are merged on the main thread, because magnitudes_ and its signal belong there. The
    // analyzer may be gone by the time the call runs, hence the test of the guarded pointer inside
    // it.
    void publish(QList<double> bars) {
        const double now = Clock::shared().monotonicSeconds();
        lastLiveUpdate = now;
        if (now - lastPublishTime < kMinimumPublishGap)
            return;
        lastPublishTime = now;
        QPointer<SpectrumAnalyzer> target = owner;
        runOnMain([target, bars = std::move(bars)] {
            if (target)
                target->merge(bars);
        });
    }
};

// The worker can be filled in directly here, as nothing has been queued yet.
SpectrumAnalyzer::SpectrumAnalyzer(AudioOutputTapSource* engine, QObject* parent)
    : QObject(parent),
      engine_(engine),
      magnitudes_(kBinCount, kInitialLevel),
      worker_(std::make_shared<Worker>()),
      queue_(std::make_unique<SerialQueue>(QStringLiteral("jp.co.halvorin.corvanel.spectrum"))) {
    worker_->engine = engine;
    worker_->owner = this;
    worker_->lastLiveUpdate = Clock::shared().monotonicSeconds();
}

SpectrumAnalyzer::~SpectrumAnalyzer() { shutDown(); }

// The tap goes first, so that no new samples are asked for. The stop is waited for, so no tick can
// use the source after this returns. Resetting queue_ marks the analyzer as ended and makes a
// second call do nothing.
void SpectrumAnalyzer::shutDown() {
    if (!queue_)
        return;
    if (active_ && engine_)
        engine_->setOutputTap({});
    active_ = false;
    engine_ = nullptr;
    auto worker = worker_;
    queue_->sync([worker] { worker->stop(); });
    queue_.reset();
}

void SpectrumAnalyzer::shutDownShared() {
    if (auto& slot = sharedSlot())
        slot->shutDown();
}

SpectrumAnalyzer& SpectrumAnalyzer::shared() {
    auto& slot = sharedSlot();
    if (!slot) {
        // A missing maker and one that returns null end the same way, in an analyzer without a
        // source.
        if (const Maker& maker = sharedMaker())
            slot = maker();
        if (!slot)
            slot = std::make_unique<SpectrumAnalyzer>(nullptr);
    }
    return *slot;
}

void SpectrumAnalyzer::setSharedMaker(Maker maker) { sharedMaker() = std::move(maker); }

void SpectrumAnalyzer::setShared(std::unique_ptr<SpectrumAnalyzer> analyzer) { sharedSlot() = std::move(analyzer); }

// Tokens form a set: adding one twice counts once, and one removal takes it out.
void SpectrumAnalyzer::addViewer(const QUuid& token) {
    const bool wasEmpty = viewers_.isEmpty();
    viewers_.insert(token);
    if (wasEmpty && !active_)
        activate();
}

void SpectrumAnalyzer::removeViewer(const QUuid& token) {
    // An unknown token returns here and cannot stop the analysis.
    if (!viewers_.remove(token))
        return;
    if (viewers_.isEmpty() && active_)
        deactivate();
}

void SpectrumAnalyzer::activate() {
    if (!queue_)
        return;
    active_ = true;
    auto worker = worker_;
    QObject* context = queue_->context();
    // The timer is started on the queue with the queue's context, so ticks and queued work do not
    // overlap. The captured worker lives at least until the call has run.
    queue_->async([worker, context] { worker->start(context, worker); });
    if (engine_) {
        std::shared_ptr<SpectrumSampleRing> ring = worker_->ring;
        engine_->setOutputTap([ring](const AudioOutputTapBuffer& buffer) { ring->push(buffer); });
    }
}

void SpectrumAnalyzer::deactivate() {
    if (!queue_)
        return;
    active_ = false;
    if (engine_)
        engine_->setOutputTap({});
    auto worker = worker_;
    // Not waited for, unlike in shutDown: the source is still there, and a tick already running
    // may finish.
    queue_->async([worker] { worker->stop(); });
}

// Moves the tap from the old source to the new one. The worker is told even while inactive, so
// that a later activation reads the right position.
void SpectrumAnalyzer::setSource(AudioOutputTapSource* source) {
    if (source == engine_ || !queue_)
        return;
    if (active_ && engine_)
        engine_->setOutputTap({});
    engine_ = source;
    auto worker = worker_;
    // The queue reads the source's time: it changes there, between analyses.
    queue_->async([worker, source] {
        worker->engine = source;
        // Samples of the old source carry its stream times, which mean nothing against the new
        // one's position.
        worker->ring->clear();
        worker->core.reset();
    });
    if (active_ && engine_) {
        std::shared_ptr<SpectrumSampleRing> ring = worker_->ring;
        engine_->setOutputTap([ring](const AudioOutputTapBuffer& buffer) { ring->push(buffer); });
    }
}

void SpectrumAnalyzer::waitForQueue() {
    // The queue runs its work in order, so an empty synchronous call returns after all that was
    // queued before it.
    if (queue_)
        queue_->sync([] {});
}

bool SpectrumAnalyzer::hasTimers() {
    bool running = false;
    auto worker = worker_;
    if (!queue_)
        return false;
    queue_->sync([worker, &running] {
        running = worker->timer.isActive();
    });
    return running;
}

// Idle bars do not touch lastAnalysis, so the animation alone does not count as audio.
bool SpectrumAnalyzer::hearsAudio() const {
    return active_ &&
           Clock::shared().monotonicSeconds() - worker_->lastAnalysis.load(std::memory_order_relaxed) <= 0.25;
}

std::uint64_t SpectrumAnalyzer::analysisCount() const { return worker_->analyses.load(std::memory_order_relaxed); }

QList<double> SpectrumAnalyzer::mergeMagnitudes(const QList<double>& current, const QList<double>& incoming) {
    QList<double> result = current;
    const qsizetype count = std::min(current.size(), incoming.size());
    for (qsizetype i = 0; i < count; ++i) {
        const double old = current[i];
        double fresh = incoming[i];
        if (!std::isfinite(fresh))
            fresh = 0;
        // A fall covers 0.35 of the way, or less where the decay holds it up. From 0.8 to 0.2
        // smoothing gives 0.59 and decay 0.72, so 0.72 stays; from 0.8 to 0.7 smoothing wins with
        // 0.765. A rise takes the new value itself. Bars past the shorter length keep their level.
        const double smoothed = old + (fresh - old) * (1.0 - kSmoothingFactor);
        const double decayed = old * kDecayFactor;
        result[i] = std::clamp(std::max({fresh, smoothed, decayed}), 0.0, 1.0);
    }
    return result;
}

QList<double> SpectrumAnalyzer::decayMagnitudes(const QList<double>& current) {
    QList<double> result = current;
    for (double& v : result)
        v = std::max(v * kDecayFactor, 0.02);
    return result;
}

// Two sine waves of different speed move along the bars as the phase grows. The sum stays between
// 0.35 − 0.05 = 0.3 and 0.35 + 0.35 + 0.25 + 0.05 = 1. A missing jitter function counts as 0, and
// a given one is clamped to ±0.05.
QList<double> SpectrumAnalyzer::makeMockMagnitudes(double phase, const std::function<double()>& jitter) {
    QList<double> bars(kBinCount);
    for (int i = 0; i < kBinCount; ++i) {
        const double x = double(i) / kBinCount;
        const double a = std::sin(phase + 6 * x);
        const double b = std::sin(0.7 * phase + 3 * x);
        const double j = std::clamp(jitter ? jitter() : 0.0, -0.05, 0.05);
        const double value = j + (0.25 * std::max(b, 0.0) + (0.35 * std::fabs(a) + 0.35));
        bars[i] = std::max(std::min(value, 1.0), 0.05);
    }
    return bars;
}

void SpectrumAnalyzer::merge(const QList<double>& incoming) {
    magnitudes_ = mergeMagnitudes(magnitudes_, incoming);
    Q_EMIT magnitudesChanged();
}

void SpectrumAnalyzer::decay() {
    magnitudes_ = decayMagnitudes(magnitudes_);
    Q_EMIT magnitudesChanged();
}

}  // namespace corvanel
