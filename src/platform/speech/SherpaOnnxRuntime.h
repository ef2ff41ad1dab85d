#pragma once

#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace corvanel {

// The optional runtime for imported speech models: the C library of
// sherpa-onnx 2.0.3 and its onnxruntime, fetched from npm beside the build
// (scripts/fetch-speech-runtime.sh) and loaded with dlopen. No header of it
// ships: the few structures we fill are declared here, up to the last field
// we set, inside larger zeroed buffers so that the fields after them read as
// "use the default".
class SherpaOnnxRuntime {
public:
    static inline const QString kVersion = QStringLiteral("2.0.3");
    static inline const QString kRuntimeLibrary = QStringLiteral("libonnxruntime.so");
    static inline const QString kApiLibrary = QStringLiteral("libsherpa-onnx-c-api.so");

    // Loads the two libraries of `folder` (onnxruntime first, global, then
    // the C API beside it), checks every symbol and the version. Nothing,
    // with the reason in `why`, when any of it fails.
    static std::shared_ptr<SherpaOnnxRuntime> load(const QString& folder, QString* why = nullptr);
    // The folder the fetch script fills (CORVANEL_SPEECH_RUNTIME_DIR overrides).
    static QString defaultFolder();
    // The process's runtime from the default folder, loaded on first use.
    // Call it on a worker: loading reads 34 MB.
    static std::shared_ptr<SherpaOnnxRuntime> shared();

    ~SherpaOnnxRuntime();
    QString version() const;

    // An offline recognizer over one model.
    struct RecognizerConfig {
        enum class Kind { tdnn, whisper } kind = Kind::tdnn;
        QString model;    // tdnn: the model; whisper: the encoder
        QString decoder;  // whisper only
        QString tokens;
        QString language;  // whisper only, may be empty
        int featureDim = 0;  // 0: the runtime's default
        int threads = 1;
        bool debug = false;
    };
    struct Token {
        QString text;
        double time = 0;
    };
    class Recognizer {
    public:
        ~Recognizer();
        // The tokens found in 16 kHz mono samples, with their times when the
        // model gives them.
        std::vector<Token> decode(const float* samples, std::size_t count, QString* text = nullptr);

    private:
        friend class SherpaOnnxRuntime;
        Recognizer() = default;
        std::shared_ptr<SherpaOnnxRuntime> runtime_;
        const void* handle_ = nullptr;
    };
    // Nothing when the model does not load.
    std::unique_ptr<Recognizer> makeRecognizer(const RecognizerConfig& config);

    // The Silero voice activity detector: segments of [start, count) samples.
    struct VadConfig {
        QString model;
        float threshold = 0.5f;
        float minSilence = 0.25f;
        float minSpeech = 0.25f;
        int windowSize = 512;
        float maxSpeech = 20.0f;
        int threads = 1;
        bool debug = false;
    };
    class Vad {
    public:
        ~Vad();
        // Feeds samples; completed segments are appended to `segments`.
        void accept(const float* samples, int count, std::vector<std::pair<std::int64_t, std::int64_t>>& segments);
        // Ends the input and appends what is left.
        void flush(std::vector<std::pair<std::int64_t, std::int64_t>>& segments);
        // Back to the state of a new detector: no input seen, no segments.
        void reset();

    private:
        friend class SherpaOnnxRuntime;
        Vad() = default;
        void drain(std::vector<std::pair<std::int64_t, std::int64_t>>& segments);
        std::shared_ptr<SherpaOnnxRuntime> runtime_;
        void* handle_ = nullptr;
    };
    std::unique_ptr<Vad> makeVad(const VadConfig& config);

    struct Api;

private:
    SherpaOnnxRuntime();
    std::unique_ptr<Api> api_;
    std::weak_ptr<SherpaOnnxRuntime> self_;
};

}  // namespace corvanel
