/*
 * Finds the speech in 16 kHz mono samples by feeding them window by window to a Silero detector of
 * the optional runtime. A trial detector in load() decides whether an object is created at all,
 * and shared() does this once for the process. Each detect() call takes the kept detector or makes
 * one, runs it without holding the lock, and hands it back reset. The lock therefore covers only
 * the hand-over, and threads that overlap work on separate detectors.
 */
#include "platform/speech/SpeechActivityDetector.h"

#include "platform/dispatch/CancellationError.h"
#include "platform/speech/SherpaOnnxRuntime.h"
#include "platform/speech/SpeechEngine.h"

#include <QFileInfo>
#include <mutex>

#ifndef CORVANEL_SPEECH_MODELS_DIR
#define CORVANEL_SPEECH_MODELS_DIR ""
#endif

namespace corvanel {

namespace {
constexpr int kWindow = 512;  // Silero v5 at 16 kHz
}

struct SpeechActivityDetector::Idle {
    std::unique_ptr<SherpaOnnxRuntime::Vad> vad;
};

// Defined here because the header only declares Idle, and unique_ptr needs the complete type to
// delete it.
SpeechActivityDetector::~SpeechActivityDetector() = default;

QString SpeechActivityDetector::defaultModelPath() {
    const QByteArray env = qgetenv("CORVANEL_SPEECH_MODELS_DIR");
    const QString folder = env.isEmpty() ? QStringLiteral(CORVANEL_SPEECH_MODELS_DIR) : QString::fromLocal8Bit(env);
    return folder + QStringLiteral("/silero_vad_v5.onnx");
}

std::shared_ptr<SpeechActivityDetector> SpeechActivityDetector::shared() {
    static std::once_flag once;
    // Never destroyed: at exit the runtime's own statics may already be gone,
    // and the kept detector would call into them.
    static auto* detector = new std::shared_ptr<SpeechActivityDetector>();
    std::call_once(once, [] { *detector = load(SherpaOnnxRuntime::shared(), defaultModelPath()); });
    return *detector;
}

std::shared_ptr<SpeechActivityDetector> SpeechActivityDetector::load(std::shared_ptr<SherpaOnnxRuntime> runtime,
                                                                     const QString& modelPath) {
    if (!runtime || !QFileInfo(modelPath).isFile())
        return nullptr;
    // A detector that loads once proves the model; each detection makes its own.
    SherpaOnnxRuntime::VadConfig config;
    config.model = modelPath;
    if (!runtime->makeVad(config))
        return nullptr;
    std::shared_ptr<SpeechActivityDetector> detector(new SpeechActivityDetector);
    detector->runtime_ = std::move(runtime);
    detector->model_ = modelPath.toUtf8();
    return detector;
}

std::vector<SpeechActivitySegment> SpeechActivityDetector::detect(const std::vector<float>& samples,
                                                                  const CancellationToken& token) {
    std::vector<SpeechActivitySegment> out;
    if (!runtime_)
        return out;
    std::unique_ptr<SherpaOnnxRuntime::Vad> vad;
    {
        // Taking the detector out leaves idle_ empty, so a second thread arriving now makes its
        // own.
        std::lock_guard lock(idleLock_);
        if (idle_)
            vad = std::move(std::exchange(idle_, nullptr)->vad);
    }
    if (!vad) {
        SherpaOnnxRuntime::VadConfig config;
        config.model = QString::fromUtf8(model_);
        config.maxSpeech = float(kMaxSegmentSeconds);
        vad = runtime_->makeVad(config);
    }
    if (!vad)
        throw SpeechEngineError(speech::kErrorDomain, speech::kModelFailed,
                                QStringLiteral("The voice activity model could not be loaded."));
    std::vector<std::pair<std::int64_t, std::int64_t>> found;
    std::vector<float> window(kWindow, 0.0f);
    for (std::size_t at = 0; at < samples.size(); at += kWindow) {
        // The token is looked at every 64 windows, 32768 samples or about 2 s of audio. Throwing
        // here destroys the local detector, so one that stopped halfway is not kept for the next
        // call.
        if (at % (kWindow * 64) == 0 && token.isCancelled())
            throw CancellationError();
        const std::size_t n = std::min<std::size_t>(kWindow, samples.size() - at);
        std::copy(samples.begin() + std::ptrdiff_t(at), samples.begin() + std::ptrdiff_t(at + n), window.begin());
        // The last window is usually short; zeros replace what the previous window left behind it.
        std::fill(window.begin() + std::ptrdiff_t(n), window.end(), 0.0f);
        vad->accept(window.data(), kWindow, found);
    }
    vad->flush(found);
    // The reset must follow the flush and precede the hand-over, or the next call would start with
    // this audio's state.
    vad->reset();
    {
        std::lock_guard lock(idleLock_);
        // When another call has already put its detector back, this one is destroyed on return.
        if (!idle_)
            idle_ = std::make_unique<Idle>(Idle{std::move(vad)});
    }
    // 20 s at 16000 Hz is 320000 samples, so a segment of 700000 becomes 320000, 320000 and 60000.
    const std::int64_t limit = std::int64_t(kMaxSegmentSeconds * speech::kSampleRate);
    for (const auto& [start, count] : found) {
        // Never longer than the limit, whatever the detector gave.
        for (std::int64_t from = start; from < start + count; from += limit)
            out.push_back({from, std::min(limit, start + count - from)});
    }
    return out;
}

}  // namespace corvanel
