/*
 * Judges whether a file is speech or music from a few samples and remembers the answer.
 * cachedVerdict answers without waiting for a measurement: it returns a stored result or queues
 * probe on a one-thread pool. probe runs measure and decide, stores the outcome and clears the
 * file's mark in probing_. mutex_ guards the two maps, the lazily loaded detector and the
 * callback, and is not held while audio is read or analysed.
 */
#include "transcription/SpokenAudioProbe.h"

#include "platform/dispatch/CancellationError.h"
#include "platform/media/AudioSpanSampler.h"
#include "platform/speech/SpeechActivityDetector.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMetaObject>
#include <QThreadPool>
#include <cmath>

namespace corvanel {
namespace {

// The floor joins the curve smoothly, since a power of 1e-12 is exactly -120 dB, and it keeps zero
// away from the logarithm.
double decibels(double power) { return power > 1e-12 ? 10.0 * std::log10(power) : -120.0; }

}  // namespace

// A detector given here counts as loaded even when null, so detector() will not replace it with
// the shared one.
SpokenAudioProbe::SpokenAudioProbe(std::shared_ptr<SpeechActivityDetector> detector)
    : detector_(std::move(detector)), detectorLoaded_(true), pool_(std::make_unique<QThreadPool>()) {
    pool_->setMaxThreadCount(1);
}

// Queued tasks capture this, so they must finish before the members go away.
SpokenAudioProbe::~SpokenAudioProbe() { pool_->waitForDone(); }

SpokenAudioProbe& SpokenAudioProbe::shared() {
    // The instance is never deleted, so its destructor does not run, or wait for the pool, at
    // process exit.
    static SpokenAudioProbe* probe = [] {
        auto* p = new SpokenAudioProbe(nullptr);
        p->detectorLoaded_ = false;  // the process's detector, loaded on first use
        return p;
    }();
    return *probe;
}

std::shared_ptr<SpeechActivityDetector> SpokenAudioProbe::detector() const {
    std::lock_guard lock(mutex_);
    if (!detectorLoaded_) {
        // Set before the result is known: if the shared detector comes back null, loading is not
        // tried again.
        detectorLoaded_ = true;
        detector_ = SpeechActivityDetector::shared();
    }
    return detector_;
}

std::optional<SpokenAudioProbe::Key> SpokenAudioProbe::keyOf(const QString& path) {
    const QFileInfo info(path);
    if (path.isEmpty() || !info.isFile())
        return std::nullopt;
    // Size and modification time are part of the key, so a changed file misses its old verdict and
    // is measured afresh.
    return Key{info.absoluteFilePath(), info.size(), info.lastModified().toMSecsSinceEpoch()};
}

std::optional<SpokenAudioProbe::Measure> SpokenAudioProbe::measure(const QString& path,
                                                                   const CancellationToken& token) const {
    const std::shared_ptr<SpeechActivityDetector> vad = detector();
    if (!vad)
        return std::nullopt;
    const auto sampled = AudioSpanSampler::read(path, {0.10, 0.40, 0.70}, kSampleSeconds, token);
    if (!sampled)
        return std::nullopt;
    double speechPower = 0, pausePower = 0;
    std::int64_t speechFrames = 0, pauseFrames = 0;
    for (const std::vector<float>& span : sampled->spans) {
        if (span.empty())
            continue;
        // One flag per sample lets overlapping segments count once. Segment bounds are clamped to
        // the span: in 1000 samples, a segment starting at 900 with length 200 marks 900 to 999.
        std::vector<bool> speech(span.size(), false);
        try {
            for (const SpeechActivitySegment& s : vad->detect(span, token)) {
                const auto from = std::size_t(std::clamp<std::int64_t>(s.startSample, 0, std::int64_t(span.size())));
                const auto to = std::size_t(
                    std::clamp<std::int64_t>(s.startSample + s.sampleCount, 0, std::int64_t(span.size())));
                std::fill(speech.begin() + std::ptrdiff_t(from), speech.begin() + std::ptrdiff_t(to), true);
            }
        } catch (...) {
            // Anything thrown, cancellation included, becomes "no measure"; probe looks at the
            // token to tell the cases apart.
            return std::nullopt;
        }
        for (std::size_t i = 0; i < span.size(); ++i) {
            const double p = double(span[i]) * double(span[i]);
            if (speech[i]) {
                speechPower += p;
                ++speechFrames;
            } else {
                pausePower += p;
                ++pauseFrames;
            }
        }
    }
    const std::int64_t total = speechFrames + pauseFrames;
    if (total == 0)
        return std::nullopt;
    Measure m;
    m.speechShare = double(speechFrames) / double(total);
    m.pauseShare = double(pauseFrames) / double(total);
    // A class without samples gets the floor instead of a division by zero. decide tests both
    // shares first, so it does not compare that floor as a real level.
    m.speechDb = speechFrames ? decibels(speechPower / double(speechFrames)) : -120;
    m.pauseDb = pauseFrames ? decibels(pausePower / double(pauseFrames)) : -120;
    m.overallDb = decibels((speechPower + pausePower) / double(total));
    return m;
}

std::optional<SpokenAudioProbe::Verdict> SpokenAudioProbe::decide(const Measure& m) {
    // Written as a negated "greater than" so that a NaN level also gives no verdict.
    if (!(m.overallDb > kSilenceDb))
        return std::nullopt;
    if (m.speechShare < kLittleSpeech)
        return Verdict::music;
    if (m.pauseShare < kNoPauses)
        return Verdict::music;
    // Levels are negative, so pauses 4 dB below the speech give -4, above the -10 limit, and mean
    // music; 17 dB below gives -17 and passes as spoken.
    if (m.pauseDb - m.speechDb > kLoudPausesDb)
        return Verdict::music;
    return Verdict::spoken;
}

std::optional<SpokenAudioProbe::Verdict> SpokenAudioProbe::probe(const QString& path, const CancellationToken& token) {
    const auto key = keyOf(path);
    if (!key)
        return std::nullopt;
    const auto m = measure(path, token);
    // Checked before storing, so a cancelled run is not remembered as a file without a verdict. A
    // failure without cancellation is stored and stops further queueing until the file changes.
    if (token.isCancelled())
        return std::nullopt;
    const std::optional<Verdict> verdict = m ? decide(*m) : std::nullopt;
    std::lock_guard lock(mutex_);
    verdicts_.insert(*key, verdict);
    probing_.remove(*key);
    return verdict;
}

std::optional<SpokenAudioProbe::Verdict> SpokenAudioProbe::cachedVerdict(const QString& path, bool probeWhenUnknown) {
    const auto key = keyOf(path);
    if (!key)
        return std::nullopt;
    {
        std::lock_guard lock(mutex_);
        // The stored value may itself be empty, meaning the file was probed without a verdict;
        // that too is returned without a new probe.
        if (auto it = verdicts_.constFind(*key); it != verdicts_.constEnd())
            return *it;
        // Nothing is queued for a file already under way, or once the detector is known to be
        // absent. The mark is set under the same lock as the lookup, so two callers cannot queue
        // the same key.
        if (!probeWhenUnknown || probing_.contains(*key) || (detectorLoaded_ && !detector_))
            return std::nullopt;
        probing_.insert(*key, true);
    }
    const QString file = key->path;
    pool_->start([this, file] {
        const auto verdict = probe(file);
        std::function<void(const QString&)> notify;
        {
            std::lock_guard lock(mutex_);
            // Copied under the lock and called outside it, so the callback may itself call
            // cachedVerdict or setOnProbed without deadlock.
            notify = onProbed_;
        }
        if (verdict && notify && QCoreApplication::instance())
            QMetaObject::invokeMethod(QCoreApplication::instance(), [notify, file] { notify(file); },
                                      Qt::QueuedConnection);
    });
    return std::nullopt;
}

void SpokenAudioProbe::setOnProbed(std::function<void(const QString&)> onProbed) {
    std::lock_guard lock(mutex_);
    onProbed_ = std::move(onProbed);
}

// Must not be called from a task on this pool, which would wait for itself.
void SpokenAudioProbe::waitForProbes() { pool_->waitForDone(); }

}  // namespace corvanel
