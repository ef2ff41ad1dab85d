#pragma once
// Whether an untagged local file is talk or a song, by ear: three 10 s
// samples (10, 40 and 70 % in) go through the voice activity detector; talk
// is mostly speech with quiet pauses, a song's non-speech stretches stay
// loud (a band plays on) or its voice never pauses. Verdicts are kept per
// path, size and modification time.

#include "platform/dispatch/Cancellation.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class QThreadPool;

namespace corvanel {

class SpeechActivityDetector;

class SpokenAudioProbe {
public:
    enum class Verdict { spoken, music };

    struct Measure {
        double speechShare = 0;    // of the sampled time
        double speechDb = -120;    // mean power of the speech stretches, dBFS
        double pauseDb = -120;     // of the rest
        double pauseShare = 0;
        double overallDb = -120;
    };

    static constexpr double kSampleSeconds = 10;
    // Calibrated on espeak-ng talk with pauses (60 % speech, pauses 17.6 dB
    // below it), that voice over a steady chord at equal loudness (pauses
    // 4.1 dB below), the chord alone (no speech) and silence.
    static constexpr double kSilenceDb = -55;      // quieter than this: no verdict
    static constexpr double kLittleSpeech = 0.15;  // less speech than this is music
    static constexpr double kNoPauses = 0.03;      // fewer pauses: a voice that never rests
    static constexpr double kLoudPausesDb = -10;   // pauses this close to the speech: music

    // `detector` null: no verdicts (the tag rules decide).
    explicit SpokenAudioProbe(std::shared_ptr<SpeechActivityDetector> detector);
    ~SpokenAudioProbe();
    // On the process's detector, loaded on the probe's worker.
    static SpokenAudioProbe& shared();

    // Measures the file; blocks (a worker). Nothing when it cannot be read.
    std::optional<Measure> measure(const QString& path, const CancellationToken& token) const;
    static std::optional<Verdict> decide(const Measure& measure);
    // measure + decide + remember.
    std::optional<Verdict> probe(const QString& path, const CancellationToken& token = {});

    // The remembered verdict of the file as it is now; when there is none the
    // file is probed on the worker (once) and `onProbed` runs on the main
    // thread when a verdict arrives. Any thread.
    std::optional<Verdict> cachedVerdict(const QString& path, bool probeWhenUnknown = true);
    void setOnProbed(std::function<void(const QString& path)> onProbed);
    // Waits for the probes started so far (tests, shutdown).
    void waitForProbes();

private:
    struct Key {
        QString path;
        qint64 size = 0;
        qint64 modified = 0;
        friend bool operator==(const Key&, const Key&) = default;
    };
    friend size_t qHash(const Key& key, size_t seed) { return qHashMulti(seed, key.path, key.size, key.modified); }
    static std::optional<Key> keyOf(const QString& path);
    std::shared_ptr<SpeechActivityDetector> detector() const;

    mutable std::mutex mutex_;
    mutable std::shared_ptr<SpeechActivityDetector> detector_;
    mutable bool detectorLoaded_ = false;
    QHash<Key, std::optional<Verdict>> verdicts_;
    QHash<Key, bool> probing_;
    std::function<void(const QString&)> onProbed_;
    std::unique_ptr<QThreadPool> pool_;
};

}  // namespace corvanel
