/*
 * Turns 16 kHz speech samples into timed words with a pool of PocketSphinx decoders. recognize
 * reads the requested span of a file and hands it to recognizeSamples, which borrows an idle
 * decoder or makes one, cuts the audio into utterances and collects the words after each.
 * makeStream lends a decoder from the same pool to a live stream, which returns text without
 * times. One mutex guards the idle list, the count and the detector choice, while model loading
 * and decoding run outside it. A decoder goes back with its utterance ended, so its next borrower
 * can start one.
 */
#include "platform/speech/PocketSphinxEngine.h"

#include "platform/dispatch/CancellationError.h"
#include "platform/speech/SpeechActivityDetector.h"
#include "platform/speech/SpeechAudio.h"

#include <QFileInfo>
#include <mutex>
#include <pocketsphinx.h>
#include <sphinxbase/err.h>

namespace corvanel {
namespace {

// At 16 kHz a block lasts 4096 / 16000 = 0.256 s of audio, which bounds how much is decoded after
// a cancellation before it is noticed.
constexpr int kBlockSamples = 4096;   // fed per call, between token checks
constexpr double kSegmentPadSeconds = 0.1;  // audio kept on each side of a detected segment
constexpr double kFramesPerSecond = 100.0;

struct Decoder {
    ps_decoder_t* ps = nullptr;
};

// The library's log file is one global: a decoder made with "-logfn" closes
// and reopens it, and two made at once close the same FILE twice (a hang or
// worse). Logging is switched off once for the process instead.
void silenceLibraryLogOnce() {
    static std::once_flag once;
    std::call_once(once, [] { err_set_logfp(nullptr); });
}

}  // namespace

// folder is set once in the constructor and read without the lock; the other fields change under
// mutex. A decoder is either in idle or out with one borrower. While sharedDetector is set,
// detector is ignored.
struct PocketSphinxEngine::State {
    QString folder;
    mutable std::mutex mutex;
    std::vector<ps_decoder_t*> idle;
    int made = 0;
    std::shared_ptr<SpeechActivityDetector> detector;
    bool sharedDetector = false;
};

namespace {

// Counts what it made under the engine's lock.
ps_decoder_t* makeDecoder(const QString& folder, std::mutex& mutex, int& made) {
    const QByteArray hmm = QFile::encodeName(folder + QStringLiteral("/en-us"));
    const QByteArray lm = QFile::encodeName(folder + QStringLiteral("/en-us.lm.bin"));
    const QByteArray dict = QFile::encodeName(folder + QStringLiteral("/cmudict-en-us.dict"));
    silenceLibraryLogOnce();
    // The three path arrays stay in locals because the argument list takes raw pointers into them.
    cmd_ln_t* config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.constData(), "-lm", lm.constData(), "-dict",
                                   dict.constData(), nullptr);
    ps_decoder_t* ps = config ? ps_init(config) : nullptr;
    // ps_init keeps its own reference to the configuration, so ours is dropped whether or not the
    // decoder was made.
    if (config)
        cmd_ln_free_r(config);
    if (!ps)
        throw SpeechEngineError(speech::kErrorDomain, speech::kModelFailed,
                                QStringLiteral("The English speech model could not be loaded."));
    // The lock covers only the count. Loading the model above it would otherwise hold up other
    // threads that merely want an idle decoder.
    std::lock_guard lock(mutex);
    ++made;
    return ps;
}

}  // namespace

PocketSphinxEngine::PocketSphinxEngine(QString modelFolder) : d_(std::make_unique<State>()) {
    d_->folder = std::move(modelFolder);
}

// Frees only the decoders that are back in the pool, so recognitions and streams must have ended
// before the engine goes.
PocketSphinxEngine::~PocketSphinxEngine() {
    for (ps_decoder_t* ps : d_->idle)
        ps_free(ps);
}

QString PocketSphinxEngine::defaultModelFolder() {
    const QByteArray env = qgetenv("CORVANEL_POCKETSPHINX_MODEL");
    return env.isEmpty() ? QStringLiteral("/usr/share/pocketsphinx/model/en-us") : QString::fromLocal8Bit(env);
}

std::shared_ptr<PocketSphinxEngine> PocketSphinxEngine::shared() {
    static std::shared_ptr<PocketSphinxEngine> engine = [] {
        auto made = std::make_shared<PocketSphinxEngine>();
        made->useSharedActivityDetector();
        return made;
    }();
    return engine;
}

// Looks only for the acoustic model folder, on each call. A missing language model or dictionary
// shows up later, as the kModelFailed error of makeDecoder.
QStringList PocketSphinxEngine::locales() const {
    if (!QFileInfo(d_->folder + QStringLiteral("/en-us")).isDir())
        return {};
    return {QStringLiteral("en-US")};
}

// Also cancels an earlier useSharedActivityDetector. A null detector selects the decoder's own
// speech state. A recognition already running keeps the detector it picked at its start.
void PocketSphinxEngine::setActivityDetector(std::shared_ptr<SpeechActivityDetector> detector) {
    std::lock_guard lock(d_->mutex);
    d_->detector = std::move(detector);
    d_->sharedDetector = false;
}

void PocketSphinxEngine::useSharedActivityDetector() {
    std::lock_guard lock(d_->mutex);
    d_->sharedDetector = true;
}

int PocketSphinxEngine::decoderCount() const {
    std::lock_guard lock(d_->mutex);
    return d_->made;
}

QString PocketSphinxEngine::cleanWord(const char* word) {
    QString text = QString::fromUtf8(word ? word : "");
    if (text.isEmpty() || text.startsWith(QLatin1Char('<')) || text.startsWith(QLatin1Char('[')) ||
        text.startsWith(QStringLiteral("++")))
        return {};
    // "read(2)" has its parenthesis at index 4 and becomes "read". A parenthesis at index 0 is
    // left alone, since cutting there would leave no word.
    const qsizetype paren = text.indexOf(QLatin1Char('('));
    if (paren > 0 && text.endsWith(QLatin1Char(')')))
        text.truncate(paren);
    return text;
}

namespace {

// A decoder borrowed for one recognition and given back afterwards.
class Borrowed {
public:
    Borrowed(std::mutex& mutex, std::vector<ps_decoder_t*>& idle, ps_decoder_t* ps)
        : mutex_(mutex), idle_(idle), ps_(ps) {}
    ~Borrowed() {
        std::lock_guard lock(mutex_);
        idle_.push_back(ps_);
    }
    ps_decoder_t* get() const { return ps_; }

private:
    std::mutex& mutex_;
    std::vector<ps_decoder_t*>& idle_;
    ps_decoder_t* ps_;
};

// Appends the words of the utterance just ended to out, skipping fillers. offset is the time in
// seconds of the frame that the decoder numbers 0.
void collectWords(ps_decoder_t* ps, double offset, std::vector<SpeechPiece>& out) {
    for (ps_seg_t* seg = ps_seg_iter(ps); seg; seg = ps_seg_next(seg)) {
        const QString word = PocketSphinxEngine::cleanWord(ps_seg_word(seg));
        if (word.isEmpty())
            continue;
        int sf = 0, ef = 0;
        ps_seg_frames(seg, &sf, &ef);
        const double start = offset + sf / kFramesPerSecond;
        // ef is the last frame of the word, inclusive, hence the + 1: with offset 2.0, frames 50
        // to 79 give a start of 2.5, an end of 2.8 and a duration of 0.3.
        const double end = offset + (ef + 1) / kFramesPerSecond;
        out.push_back({start, std::max(0.0, end - start), word});
    }
}

}  // namespace

std::vector<SpeechPiece> PocketSphinxEngine::recognize(const SpeechRecognitionRequest& request) {
    if (request.token.isCancelled())
        throw CancellationError();
    if (!supports(request.locale))
        throw SpeechEngineError(speech::kErrorDomain, speech::kRecognizerUnavailable,
                                QStringLiteral("Speech recognition unavailable for ") + request.locale);
    const std::vector<float> samples = SpeechAudio::read(request.path, request.spanStart, request.spanEnd, request.token);
    // Samples begin at the span's start, so that time is added back to make word times relative to
    // the whole file. A start that is negative, infinite or not a number counts as 0.
    const double offset = std::isfinite(request.spanStart) && request.spanStart > 0 ? request.spanStart : 0.0;
    return recognizeSamples(samples, offset, request);
}

std::vector<SpeechPiece> PocketSphinxEngine::recognizeSamples(const std::vector<float>& samples, double offset,
                                                              const SpeechRecognitionRequest& request) {
    ps_decoder_t* ps = nullptr;
    std::shared_ptr<SpeechActivityDetector> detector;
    bool shared = false;
    {
        // The flag is copied first because loading the shared detector must not happen under the
        // lock; the copy is used below so that both steps follow the same choice.
        std::lock_guard lock(d_->mutex);
        shared = d_->sharedDetector;
    }
    if (shared)
        detector = SpeechActivityDetector::shared();  // loads once, outside the lock
    {
        std::lock_guard lock(d_->mutex);
        if (!shared)
            detector = d_->detector;
        if (!d_->idle.empty()) {
            ps = d_->idle.back();
            d_->idle.pop_back();
        }
    }
    // An empty pool means a new decoder, so the number made follows how many were in use at once.
    // makeDecoder takes the lock itself and must be called after it is released.
    if (!ps)
        ps = makeDecoder(d_->folder, d_->mutex, d_->made);
    // From here on every exit, including a throw, gives the decoder back.
    Borrowed borrowed(d_->mutex, d_->idle, ps);
    const std::vector<short> pcm = SpeechAudio::toInt16(samples.data(), samples.size());

    std::vector<SpeechPiece> pieces;
    auto feed = [&](std::size_t from, std::size_t to) {
        for (std::size_t at = from; at < to; at += kBlockSamples) {
            // The utterance is ended before the throw because Borrowed returns the decoder while
            // the stack unwinds, and the next user starts an utterance on it.
            if (request.token.isCancelled()) {
                ps_end_utt(ps);
                throw CancellationError();
            }
            const std::size_t n = std::min<std::size_t>(kBlockSamples, to - at);
            ps_process_raw(ps, pcm.data() + at, n, FALSE, FALSE);
        }
    };
    // Passes all the pieces found so far, not only the new ones, so a receiver replaces its
    // earlier partial result.
    auto report = [&] {
        if (request.onPartial && !pieces.empty())
            request.onPartial(pieces);
    };

    if (detector) {
        const auto segments = detector->detect(samples, request.token);
        // The detector trims the soft onsets and tails of words; a little of
        // the audio around each segment lets the decoder hear them whole.
        const std::int64_t pad = std::int64_t(kSegmentPadSeconds * speech::kSampleRate);
        std::size_t previousEnd = 0;  // padded segments never overlap
        for (const auto& segment : segments) {
            // With a pad of 1600 samples, a segment at 16000 of 8000 samples covers 14400 to
            // 25600. If the next starts at 26000, its padded start of 24400 is raised to 25600, so
            // no audio is decoded twice. previousEnd stays within pcm.size(), which keeps the
            // clamp bounds in order.
            const std::size_t from = std::size_t(
                std::clamp<std::int64_t>(segment.startSample - pad, std::int64_t(previousEnd), std::int64_t(pcm.size())));
            const std::size_t to = std::size_t(std::clamp<std::int64_t>(segment.startSample + segment.sampleCount + pad,
                                                                         std::int64_t(from), std::int64_t(pcm.size())));
            if (to <= from)
                continue;
            previousEnd = to;
            // Word frames count from the start of the stream: one stream per
            // segment makes them relative to it.
            ps_start_stream(ps);
            ps_start_utt(ps);
            feed(from, to);
            ps_end_utt(ps);
            // The segment's first sample gives its time: from = 14400 adds 14400 / 16000 = 0.9 s
            // to offset.
            collectWords(ps, offset + double(from) / speech::kSampleRate, pieces);
            report();
        }
        return pieces;
    }

    // Without a detector the decoder's own speech state cuts utterances, as a
    // continuous listener does; word frames count from the stream's start.
    ps_start_stream(ps);
    ps_start_utt(ps);
    bool wasInSpeech = false;
    for (std::size_t at = 0; at < pcm.size(); at += kBlockSamples) {
        if (request.token.isCancelled()) {
            ps_end_utt(ps);
            throw CancellationError();
        }
        const std::size_t n = std::min<std::size_t>(kBlockSamples, pcm.size() - at);
        ps_process_raw(ps, pcm.data() + at, n, FALSE, FALSE);
        const bool inSpeech = ps_get_in_speech(ps);
        if (inSpeech && !wasInSpeech)
            wasInSpeech = true;
        // An utterance is cut only when speech turns to silence, so leading silence does not end
        // it. Clearing wasInSpeech below makes the next cut wait for new speech.
        if (!inSpeech && wasInSpeech) {
            ps_end_utt(ps);
            collectWords(ps, offset, pieces);
            report();
            ps_start_utt(ps);
            wasInSpeech = false;
        }
    }
    // Closes the utterance still open when the samples run out, so words not followed by silence
    // are collected too.
    ps_end_utt(ps);
    collectWords(ps, offset, pieces);
    report();
    return pieces;
}

namespace {

// One utterance at a time on a decoder of the engine's; partials from the
// hypothesis so far, the final text when the utterance ends.
class PocketSphinxStream final : public SpeechStream {
public:
    PocketSphinxStream(ps_decoder_t* ps, std::function<void(ps_decoder_t*)> giveBack)
        : ps_(ps), giveBack_(std::move(giveBack)) {
        ps_start_stream(ps_);
    }
    ~PocketSphinxStream() override {
        // A stream dropped in the middle of an utterance must end it before the decoder goes back
        // to the pool.
        if (inUtterance_)
            ps_end_utt(ps_);
        giveBack_(ps_);
    }
    void accept(const qint16* samples, std::size_t count) override {
        if (!samples || count == 0)
            return;
        if (!inUtterance_) {
            ps_start_utt(ps_);
            inUtterance_ = true;
        }
        for (std::size_t at = 0; at < count; at += kBlockSamples)
            ps_process_raw(ps_, samples + at, std::min<std::size_t>(kBlockSamples, count - at), FALSE, FALSE);
    }
    QString partialText() override { return inUtterance_ ? hypothesis() : QString(); }
    QString finish() override {
        if (!inUtterance_)
            return {};
        // The hypothesis is read after the utterance ends, when the decoder has processed its
        // remaining audio. Without an open utterance the result is empty.
        ps_end_utt(ps_);
        inUtterance_ = false;
        return hypothesis();
    }

private:
    // Splits the decoder's text on spaces, cleans each word as recognizeSamples does and joins
    // what is left: "<sil> read(2) it" becomes "read it". A null hypothesis gives an empty string.
    QString hypothesis() {
        int score = 0;
        const char* hyp = ps_get_hyp(ps_, &score);
        QStringList words;
        for (const QString& word : QString::fromUtf8(hyp ? hyp : "").split(u' ', Qt::SkipEmptyParts)) {
            const QString clean = PocketSphinxEngine::cleanWord(word.toUtf8().constData());
            if (!clean.isEmpty())
                words.append(clean);
        }
        return words.join(u' ');
    }

    ps_decoder_t* ps_;
    std::function<void(ps_decoder_t*)> giveBack_;
    bool inUtterance_ = false;
};

}  // namespace

// An unsupported locale gives null here, where recognize throws; a model that fails to load still
// throws from makeDecoder.
std::unique_ptr<SpeechStream> PocketSphinxEngine::makeStream(const QString& locale) {
    if (!supports(locale))
        return nullptr;
    ps_decoder_t* ps = nullptr;
    {
        std::lock_guard lock(d_->mutex);
        if (!d_->idle.empty()) {
            ps = d_->idle.back();
            d_->idle.pop_back();
        }
    }
    if (!ps)
        ps = makeDecoder(d_->folder, d_->mutex, d_->made);
    // The stream returns its decoder through this plain pointer, so the engine must outlive the
    // streams it makes.
    State* state = d_.get();
    return std::make_unique<PocketSphinxStream>(ps, [state](ps_decoder_t* decoder) {
        std::lock_guard lock(state->mutex);
        state->idle.push_back(decoder);
    });
}

}  // namespace corvanel
