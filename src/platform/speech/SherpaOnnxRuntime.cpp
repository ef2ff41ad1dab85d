/*
 * Loads onnxruntime and the sherpa-onnx C API from one folder at run time and wraps them as
 * recognizers and voice activity detectors. load opens both libraries, binds the functions and
 * checks the version; it hands out a runtime only when all of that succeeded, so the other methods
 * call through the table without null checks. makeRecognizer and makeVad fill zeroed configuration
 * buffers and return owners of library handles. Each owner holds a reference to the runtime, which
 * keeps the table alive until the handle is destroyed. Float samples at 16 kHz go in; tokens or
 * sample ranges come out.
 */
#include "platform/speech/SherpaOnnxRuntime.h"

#include <QFile>
#include <QFileInfo>
#include <cstring>
#include <dlfcn.h>
#include <mutex>
#include <nlohmann/json.hpp>

#ifndef CORVANEL_SPEECH_RUNTIME_DIR
#define CORVANEL_SPEECH_RUNTIME_DIR ""
#endif

namespace corvanel {

namespace {

// Our declarations of the 2.0.3 configuration structures, up to the last
// field we set. Each is placed at the start of a zeroed buffer larger than
// the library's own structure.
struct FeatureConfig {
    std::int32_t sample_rate;
    std::int32_t feature_dim;
};
struct TransducerModelConfig {
    const char* encoder;
    const char* decoder;
    const char* joiner;
};
struct SingleModelConfig {
    const char* model;
};
struct WhisperModelConfig {
    const char* encoder;
    const char* decoder;
    const char* language;
    const char* task;
    std::int32_t tail_paddings;
    std::int32_t enable_token_timestamps;
    std::int32_t enable_segment_timestamps;
};
// paraformer and nemo_ctc are not filled in here, but they must stay: removing one would shift
// whisper, tdnn and everything after them.
struct OfflineModelConfig {
    TransducerModelConfig transducer;
    SingleModelConfig paraformer;
    SingleModelConfig nemo_ctc;
    WhisperModelConfig whisper;
    SingleModelConfig tdnn;
    const char* tokens;
    std::int32_t num_threads;
    std::int32_t debug;
    const char* provider;
    const char* model_type;
};
struct OfflineRecognizerConfig {
    FeatureConfig feat_config;
    OfflineModelConfig model_config;
};
struct SileroVadModelConfig {
    const char* model;
    float threshold;
    float min_silence_duration;
    float min_speech_duration;
    std::int32_t window_size;
    float max_speech_duration;
};
struct VadModelConfig {
    SileroVadModelConfig silero_vad;
    std::int32_t sample_rate;
    std::int32_t num_threads;
    const char* provider;
    std::int32_t debug;
};
// Allocated by the library and read in Vad::drain. start and n count samples; the structure goes
// back through destroySpeechSegment, not through delete or free.
struct SpeechSegment {
    std::int32_t start;
    float* samples;
    std::int32_t n;
};

constexpr std::size_t kConfigBuffer = 8192;

// The library may read fields beyond the end of T; they fall in the rest of the buffer and read as
// zero or null. The pointer from get is valid only while this object lives.
template <class T>
struct Zeroed {
    alignas(16) unsigned char bytes[kConfigBuffer] = {};
    T* get() { return reinterpret_cast<T*>(bytes); }
};
// Keeps the larger of the two configurations below 8192 / 4 = 2048 bytes, which leaves more than
// 6144 zero bytes behind it for the library's further fields.
static_assert(sizeof(OfflineRecognizerConfig) < kConfigBuffer / 4);

}  // namespace

// The function table that load fills from the C API library. The signatures are written by hand
// and dlsym cannot check them, so each must agree with the library's own declaration. Recognizer,
// stream and detector handles pass through as untyped pointers.
struct SherpaOnnxRuntime::Api {
    void* runtimeLibrary = nullptr;
    void* apiLibrary = nullptr;
    const char* (*getVersion)() = nullptr;
    const void* (*createOfflineRecognizer)(const void*) = nullptr;
    void (*destroyOfflineRecognizer)(const void*) = nullptr;
    const void* (*createOfflineStream)(const void*) = nullptr;
    void (*destroyOfflineStream)(const void*) = nullptr;
    void (*acceptWaveformOffline)(const void*, std::int32_t, const float*, std::int32_t) = nullptr;
    void (*decodeOfflineStream)(const void*, const void*) = nullptr;
    const char* (*getOfflineStreamResultAsJson)(const void*) = nullptr;
    void (*destroyOfflineStreamResultJson)(const char*) = nullptr;
    void* (*createVad)(const void*, float) = nullptr;
    void (*destroyVad)(void*) = nullptr;
    void (*vadAcceptWaveform)(void*, const float*, std::int32_t) = nullptr;
    std::int32_t (*vadEmpty)(void*) = nullptr;
    void (*vadPop)(void*) = nullptr;
    const SpeechSegment* (*vadFront)(void*) = nullptr;
    void (*destroySpeechSegment)(const SpeechSegment*) = nullptr;
    void (*vadFlush)(void*) = nullptr;
    void (*vadReset)(void*) = nullptr;
};

SherpaOnnxRuntime::SherpaOnnxRuntime() : api_(std::make_unique<Api>()) {}

SherpaOnnxRuntime::~SherpaOnnxRuntime() {
    // The libraries stay loaded: onnxruntime does not support unloading.
}

QString SherpaOnnxRuntime::defaultFolder() {
    const QByteArray env = qgetenv("CORVANEL_SPEECH_RUNTIME_DIR");
    return env.isEmpty() ? QStringLiteral(CORVANEL_SPEECH_RUNTIME_DIR) : QString::fromLocal8Bit(env);
}

// The load is tried once per process. If it fails, the null result is kept and later calls return
// it without trying again.
std::shared_ptr<SherpaOnnxRuntime> SherpaOnnxRuntime::shared() {
    static std::once_flag once;
    static std::shared_ptr<SherpaOnnxRuntime> runtime;
    std::call_once(once, [] { runtime = load(defaultFolder()); });
    return runtime;
}

// Returns null on failure and, when why is given, puts the reason there. The steps run from cheap
// to costly: path checks, opening the libraries, binding symbols, then the version.
std::shared_ptr<SherpaOnnxRuntime> SherpaOnnxRuntime::load(const QString& folder, QString* why) {
    auto fail = [why](const QString& reason) -> std::shared_ptr<SherpaOnnxRuntime> {
        if (why)
            *why = reason;
        return nullptr;
    };
    // A relative folder is refused because dlopen would resolve it against the current directory
    // of the process.
    if (folder.isEmpty() || !QFileInfo(folder).isAbsolute())
        return fail(QStringLiteral("No runtime folder"));
    const QString runtimePath = folder + QLatin1Char('/') + kRuntimeLibrary;
    const QString apiPath = folder + QLatin1Char('/') + kApiLibrary;
    if (!QFileInfo(runtimePath).isFile() || !QFileInfo(apiPath).isFile())
        return fail(QStringLiteral("The runtime is not installed"));
    std::shared_ptr<SherpaOnnxRuntime> runtime(new SherpaOnnxRuntime);
    Api& api = *runtime->api_;
    // By absolute path, and global, so that the C API finds it as its own
    // dependency rather than searching the system.
    api.runtimeLibrary = dlopen(QFile::encodeName(runtimePath).constData(), RTLD_NOW | RTLD_GLOBAL);
    if (!api.runtimeLibrary)
        return fail(QString::fromLocal8Bit(dlerror()));
    api.apiLibrary = dlopen(QFile::encodeName(apiPath).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!api.apiLibrary)
        return fail(QString::fromLocal8Bit(dlerror()));
    bool complete = true;
    QString missing;
    // Stores the symbol with the type of the table entry it fills. A failed lookup does not stop
    // the binding; missing ends up with the last name not found, and complete prevents any call
    // through the table.
    auto bind = [&](auto& fn, const char* name) {
        void* symbol = dlsym(api.apiLibrary, name);
        if (!symbol) {
            complete = false;
            missing = QString::fromLatin1(name);
        }
        fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(symbol);
    };
    bind(api.getVersion, "SherpaOnnxGetVersionStr");
    bind(api.createOfflineRecognizer, "SherpaOnnxCreateOfflineRecognizer");
    bind(api.destroyOfflineRecognizer, "SherpaOnnxDestroyOfflineRecognizer");
    bind(api.createOfflineStream, "SherpaOnnxCreateOfflineStream");
    bind(api.destroyOfflineStream, "SherpaOnnxDestroyOfflineStream");
    bind(api.acceptWaveformOffline, "SherpaOnnxAcceptWaveformOffline");
    bind(api.decodeOfflineStream, "SherpaOnnxDecodeOfflineStream");
    bind(api.getOfflineStreamResultAsJson, "SherpaOnnxGetOfflineStreamResultAsJson");
    bind(api.destroyOfflineStreamResultJson, "SherpaOnnxDestroyOfflineStreamResultJson");
    bind(api.createVad, "SherpaOnnxCreateVoiceActivityDetector");
    bind(api.destroyVad, "SherpaOnnxDestroyVoiceActivityDetector");
    bind(api.vadAcceptWaveform, "SherpaOnnxVoiceActivityDetectorAcceptWaveform");
    bind(api.vadEmpty, "SherpaOnnxVoiceActivityDetectorEmpty");
    bind(api.vadPop, "SherpaOnnxVoiceActivityDetectorPop");
    bind(api.vadFront, "SherpaOnnxVoiceActivityDetectorFront");
    bind(api.destroySpeechSegment, "SherpaOnnxDestroySpeechSegment");
    bind(api.vadFlush, "SherpaOnnxVoiceActivityDetectorFlush");
    bind(api.vadReset, "SherpaOnnxVoiceActivityDetectorReset");
    if (!complete)
        return fail(QStringLiteral("Missing symbol ") + missing);
    // The match must be exact, since the structures above follow the layout of one release and
    // another could place the fields elsewhere.
    const char* version = api.getVersion();
    if (!version || QString::fromLatin1(version) != kVersion)
        return fail(QStringLiteral("Unexpected runtime version ") + QString::fromLatin1(version ? version : ""));
    // Set once the checks have passed. makeRecognizer and makeVad lock it to give their objects a
    // shared reference; being weak, it does not make the runtime keep itself alive.
    runtime->self_ = runtime;
    return runtime;
}

QString SherpaOnnxRuntime::version() const { return QString::fromLatin1(api_->getVersion()); }

std::unique_ptr<SherpaOnnxRuntime::Recognizer> SherpaOnnxRuntime::makeRecognizer(const RecognizerConfig& config) {
    // The configuration holds bare pointers into these arrays, so they must live until the create
    // call has returned.
    const QByteArray model = QFile::encodeName(config.model);
    const QByteArray decoder = QFile::encodeName(config.decoder);
    const QByteArray tokens = QFile::encodeName(config.tokens);
    const QByteArray language = config.language.toUtf8();
    Zeroed<OfflineRecognizerConfig> buffer;
    OfflineRecognizerConfig* c = buffer.get();
    c->feat_config.sample_rate = 16000;
    c->feat_config.feature_dim = config.featureDim;
    // The kind decides which model block is filled, and the others stay zeroed. A tdnn model is
    // one file; in the whisper case config.model is the encoder and config.decoder the second
    // file.
    if (config.kind == RecognizerConfig::Kind::tdnn) {
        c->model_config.tdnn.model = model.constData();
    } else {
        c->model_config.whisper.encoder = model.constData();
        c->model_config.whisper.decoder = decoder.constData();
        c->model_config.whisper.language = language.constData();
        c->model_config.whisper.task = "transcribe";
        c->model_config.whisper.tail_paddings = -1;
    }
    c->model_config.tokens = tokens.constData();
    // A count of 0 or less becomes 1.
    c->model_config.num_threads = std::max(1, config.threads);
    c->model_config.debug = config.debug ? 1 : 0;
    c->model_config.provider = "cpu";
    const void* handle = api_->createOfflineRecognizer(c);
    if (!handle)
        return nullptr;
    std::unique_ptr<Recognizer> recognizer(new Recognizer);
    // This reference keeps the function table alive for the recognizer's destructor, even if the
    // caller has let go of the runtime.
    recognizer->runtime_ = self_.lock();
    recognizer->handle_ = handle;
    return recognizer;
}

SherpaOnnxRuntime::Recognizer::~Recognizer() {
    if (handle_)
        runtime_->api_->destroyOfflineRecognizer(handle_);
}

// Each call uses a stream of its own, so nothing carries over from one decode to the next. No
// stream or an unreadable result gives an empty list, and text is then left as it was.
std::vector<SherpaOnnxRuntime::Token> SherpaOnnxRuntime::Recognizer::decode(const float* samples, std::size_t count,
                                                                          QString* text) {
    std::vector<Token> out;
    const Api& api = *runtime_->api_;
    const void* stream = api.createOfflineStream(handle_);
    if (!stream)
        return out;
    // The library takes a 32-bit count, so samples beyond INT32_MAX are left out rather than
    // wrapping to a negative number.
    api.acceptWaveformOffline(stream, 16000, samples, std::int32_t(std::min<std::size_t>(count, INT32_MAX)));
    api.decodeOfflineStream(handle_, stream);
    const char* json = api.getOfflineStreamResultAsJson(stream);
    if (json) {
        // With exceptions turned off, malformed JSON yields a discarded value, which fails the
        // is_object test below.
        const auto parsed = nlohmann::json::parse(json, nullptr, false);
        if (parsed.is_object()) {
            if (text && parsed.contains("text") && parsed["text"].is_string())
                *text = QString::fromStdString(parsed["text"].get<std::string>());
            const auto tokens = parsed.value("tokens", nlohmann::json::array());
            const auto times = parsed.value("timestamps", nlohmann::json::array());
            for (std::size_t i = 0; tokens.is_array() && i < tokens.size(); ++i) {
                if (!tokens[i].is_string())
                    continue;
                // The time is -1 when there is no number for this index: tokens ["a", "b"] with
                // timestamps [0.32] give 0.32 and -1. Tokens that are not strings are skipped, but
                // i still advances, so the two lists stay aligned.
                Token token{QString::fromStdString(tokens[i].get<std::string>()), -1};
                if (times.is_array() && i < times.size() && times[i].is_number())
                    token.time = times[i].get<double>();
                out.push_back(token);
            }
        }
        // The text belongs to the library and goes back to it; the tokens above are copies by now.
        api.destroyOfflineStreamResultJson(json);
    }
    api.destroyOfflineStream(stream);
    return out;
}

// Follows makeRecognizer: the path array outlives the create call, unset fields stay zero, and
// null is returned when the library gives no handle.
std::unique_ptr<SherpaOnnxRuntime::Vad> SherpaOnnxRuntime::makeVad(const VadConfig& config) {
    const QByteArray model = QFile::encodeName(config.model);
    Zeroed<VadModelConfig> buffer;
    VadModelConfig* c = buffer.get();
    c->silero_vad.model = model.constData();
    c->silero_vad.threshold = config.threshold;
    c->silero_vad.min_silence_duration = config.minSilence;
    c->silero_vad.min_speech_duration = config.minSpeech;
    c->silero_vad.window_size = config.windowSize;
    c->silero_vad.max_speech_duration = config.maxSpeech;
    c->sample_rate = 16000;
    c->num_threads = std::max(1, config.threads);
    c->provider = "cpu";
    c->debug = config.debug ? 1 : 0;
    void* handle = api_->createVad(c, 60.0f);
    if (!handle)
        return nullptr;
    std::unique_ptr<Vad> vad(new Vad);
    vad->runtime_ = self_.lock();
    vad->handle_ = handle;
    return vad;
}

SherpaOnnxRuntime::Vad::~Vad() {
    if (handle_)
        runtime_->api_->destroyVad(handle_);
}

// Moves the finished segments out of the detector's queue and appends them as pairs of first
// sample and length, oldest first: start 16000 and n 8000 become (16000, 8000), which is 1.0 s to
// 1.5 s.
void SherpaOnnxRuntime::Vad::drain(std::vector<std::pair<std::int64_t, std::int64_t>>& segments) {
    const Api& api = *runtime_->api_;
    while (!api.vadEmpty(handle_)) {
        const SpeechSegment* segment = api.vadFront(handle_);
        if (segment) {
            segments.emplace_back(segment->start, segment->n);
            // The segment from vadFront is a separate allocation, so it is released here as well
            // as popped from the queue below.
            api.destroySpeechSegment(segment);
        }
        // Pops even when vadFront gave null; otherwise the queue would stay non-empty and the loop
        // would not end.
        api.vadPop(handle_);
    }
}

// One call may add no segment or several, because speech is queued only once the detector
// considers it finished. Earlier entries in segments are kept.
void SherpaOnnxRuntime::Vad::accept(const float* samples, int count,
                                    std::vector<std::pair<std::int64_t, std::int64_t>>& segments) {
    runtime_->api_->vadAcceptWaveform(handle_, samples, count);
    drain(segments);
}

// For the end of the input: speech still in progress is closed and reported, where accept alone
// would leave it waiting for silence.
void SherpaOnnxRuntime::Vad::flush(std::vector<std::pair<std::int64_t, std::int64_t>>& segments) {
    runtime_->api_->vadFlush(handle_);
    drain(segments);
}

void SherpaOnnxRuntime::Vad::reset() { runtime_->api_->vadReset(handle_); }

}  // namespace corvanel
