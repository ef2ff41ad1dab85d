#pragma once

#include "platform/dispatch/Cancellation.h"

#include <QString>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace corvanel {

class SherpaOnnxRuntime;

// A stretch of speech in a sample buffer.
struct SpeechActivitySegment {
    std::int64_t startSample = 0;
    std::int64_t sampleCount = 0;
};

// Silero voice activity detection on the optional speech runtime: where the
// speech is in 16 kHz mono audio, in segments of at most 20 s.
class SpeechActivityDetector {
public:
    static constexpr double kMaxSegmentSeconds = 20.0;

    // Nothing when the runtime or the model is missing or refuses to load.
    static std::shared_ptr<SpeechActivityDetector> load(std::shared_ptr<SherpaOnnxRuntime> runtime,
                                                        const QString& modelPath);
    // The model fetched beside the build, when there is one.
    static QString defaultModelPath();
    // The detector on the process's runtime and the default model, loaded on
    // first use (call it on a worker); nothing when either is missing.
    static std::shared_ptr<SpeechActivityDetector> shared();
    virtual ~SpeechActivityDetector();

    // Throws CancellationError once `token` is cancelled. Safe from several
    // threads: each call runs a detector of its own (one is kept between
    // calls, since making one loads the model).
    virtual std::vector<SpeechActivitySegment> detect(const std::vector<float>& samples,
                                                      const CancellationToken& token);

protected:
    SpeechActivityDetector() = default;

private:
    std::shared_ptr<SherpaOnnxRuntime> runtime_;
    QByteArray model_;
    struct Idle;
    std::mutex idleLock_;
    std::unique_ptr<Idle> idle_;
};

}  // namespace corvanel
