/*
 * Speaks queued utterances through espeak-ng and plays the samples through a GStreamer pipeline.
 * speak() and stopSpeaking() only change the queue or a stop counter and wake the worker thread,
 * which handles one utterance at a time. While espeak_Synth() runs, it calls back with chunks of
 * samples; the callback holds each until shortly before it is due, reports its words and pushes it
 * to the pipeline. Delegate calls are made on the worker thread. espeak-ng's state is global, so a
 * process-wide mutex lets one synthesizer speak at a time.
 */
#include "platform/speech/EspeakSpeechSynthesizer.h"

#include <QElapsedTimer>
#include <algorithm>
#include <cmath>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <espeak-ng/speak_lib.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <mutex>
#include <thread>

namespace corvanel {
namespace {

// How far the samples run ahead of what is heard: short, so a cancel is
// quiet soon after.
constexpr double kLeadSeconds = 0.08;

// Held for a whole utterance, so isAvailable() or a new synthesizer may wait until another one has
// finished speaking.
std::mutex& espeakMutex() {
    static std::mutex m;
    return m;
}

int espeakRate() {
    // Once per process; the sample rate of every synthesis (0 when it failed).
    // Samples come back to the callback (nothing is played by espeak-ng);
    // the synchronous flavour, because Debian's "retrieval" runs the callback
    // on a thread of espeak-ng's after espeak_Synth has returned.
    static const int rate = [] {
        // espeak-ng returns the sample rate, or a negative number on failure, which becomes 0
        // here.
        const int r = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 40, nullptr, espeakINITIALIZE_DONT_EXIT);
        return r > 0 ? r : 0;
    }();
    return rate;
}

double monotonicNow() {
    return double(g_get_monotonic_time()) / 1e6;
}

// Chooses a voice language from a tag: "en-US" gives "en", "zh-CN" gives "cmn", "zh-Hant-TW" gives
// "yue", and an unlisted "it" falls back to "en". The results are string literals, so the pointer
// stays valid.
const char* espeakLanguage(const QString& language) {
    const QString primary = language.section(u'-', 0, 0).toLower();
    if (primary == QLatin1String("zh"))
        return language.contains(QLatin1String("Hant")) ? "yue" : "cmn";
    static const char* known[] = {"en", "ja", "ko", "de", "fr", "es", "pt", "ar"};
    for (const char* k : known) {
        if (primary == QLatin1String(k))
            return k;
    }
    return "en";
}

}  // namespace

// `mutex` guards the queue, the stop counter and `ending`. The pipeline belongs to the worker
// until the destructor has joined it, and `sampleRate` is set before the worker starts, so neither
// needs a lock.
struct EspeakSpeechSynthesizer::State {
    QString sinkDescription;
    SpeechSynthesizerDelegate* delegate = nullptr;
    std::function<void(double)> sinkObserver;
    std::mutex sinkObserverMutex;

    std::mutex mutex;
    std::condition_variable wake;
    // Carries the counter's value from the time of speak(). Two utterances queued at 3 are both
    // cancelled when a stop raises it to 4; one queued afterwards carries 4 and is spoken.
    struct Queued {
        SpeechUtterance utterance;
        std::uint64_t stopGeneration;
    };
    std::deque<Queued> queue;
    std::uint64_t stopGeneration = 0;  // raised by stopSpeaking()
    bool ending = false;
    std::thread worker;

    // The job being synthesized (worker thread only, except the flag).
    struct Job {
        State* state = nullptr;
        const SpeechUtterance* utterance = nullptr;
        std::uint64_t stopGeneration = 0;
        double startedAt = 0;
        // Audio handed over so far; startedAt + pushedSeconds is when the next chunk is due to be
        // heard.
        double pushedSeconds = 0;
        bool cancelled = false;
    };
    // The job being synthesized: espeak-ng's callback is global, and only
    // one synthesis runs at a time (under espeakMutex). Its events do not
    // always carry the user data (chunks of samples without words).
    static inline Job* current = nullptr;

    GstElement* pipeline = nullptr;
    GstElement* appsrc = nullptr;
    int sampleRate = 0;

    bool isStopped(std::uint64_t generation) {
        std::lock_guard lock(mutex);
        return ending || generation != stopGeneration;
    }
    // Waits until `until` (monotonic) or a stop; false when stopped.
    bool waitUntil(double until, std::uint64_t generation) {
        std::unique_lock lock(mutex);
        // The time left is worked out anew after each wakeup, because speak() notifies the same
        // condition and a wait may also end early.
        while (!ending && generation == stopGeneration) {
            const double left = until - monotonicNow();
            if (left <= 0)
                return true;
            wake.wait_for(lock, std::chrono::microseconds(qint64(left * 1e6)));
        }
        return false;
    }

    void ensurePipeline() {
        // Built on the first utterance and kept for later ones. If building fails it stays null
        // and the next utterance tries again; meanwhile push() and flush() do nothing, while
        // pacing and delegate calls go on.
        if (pipeline || sampleRate <= 0)
            return;
        GError* error = nullptr;
        const QByteArray description =
            QByteArrayLiteral("appsrc name=src is-live=true format=time do-timestamp=true ! audioconvert ! "
                              "audioresample ! ") +
            sinkDescription.toUtf8();
        pipeline = gst_parse_launch(description.constData(), &error);
        // The parser can return an error together with a partly built pipeline, so both are
        // released.
        if (error) {
            g_error_free(error);
            if (pipeline)
                gst_object_unref(pipeline);
            pipeline = nullptr;
            return;
        }
        appsrc = gst_bin_get_by_name(GST_BIN(pipeline), "src");
        // Describes the samples as espeak-ng delivers them: 16-bit, one channel, at its own rate.
        // The converters in the pipeline adapt them to the sink.
        GstCaps* caps = gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, "S16LE", "rate", G_TYPE_INT,
                                            sampleRate, "channels", G_TYPE_INT, 1, "layout", G_TYPE_STRING,
                                            "interleaved", nullptr);
        g_object_set(appsrc, "caps", caps, nullptr);
        gst_caps_unref(caps);
        // Count what reaches the sink: the last element of the pipeline.
        GstIterator* it = gst_bin_iterate_sinks(GST_BIN(pipeline));
        GValue item = G_VALUE_INIT;
        if (gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
            auto* sink = GST_ELEMENT(g_value_get_object(&item));
            if (GstPad* pad = gst_element_get_static_pad(sink, "sink")) {
                gst_pad_add_probe(
                    pad, GST_PAD_PROBE_TYPE_BUFFER,
                    [](GstPad*, GstPadProbeInfo*, gpointer data) -> GstPadProbeReturn {
                        auto* s = static_cast<State*>(data);
                        // The probe runs on a GStreamer streaming thread, hence a mutex apart from
                        // the queue's. The observer is called with it held and must not call
                        // setSinkObserver().
                        std::lock_guard lock(s->sinkObserverMutex);
                        if (s->sinkObserver)
                            s->sinkObserver(monotonicNow());
                        return GST_PAD_PROBE_OK;
                    },
                    this, nullptr);
                gst_object_unref(pad);
            }
            g_value_reset(&item);
        }
        gst_iterator_free(it);
        gst_element_set_state(pipeline, GST_STATE_PLAYING);
    }

    void flush() {
        if (!pipeline)
            return;
        // Drops what the sink still holds, so a cancel is quiet at once.
        gst_element_send_event(pipeline, gst_event_new_flush_start());
        // FALSE keeps the running time, so the pipeline goes on playing later utterances on the
        // same clock.
        gst_element_send_event(pipeline, gst_event_new_flush_stop(FALSE));
    }

    void push(const short* samples, int count) {
        if (!appsrc || count <= 0)
            return;
        // Copies the samples, because espeak-ng's buffer is only valid during the callback.
        GstBuffer* buffer = gst_buffer_new_allocate(nullptr, gsize(count) * sizeof(short), nullptr);
        gst_buffer_fill(buffer, 0, samples, gsize(count) * sizeof(short));
        // Takes over the buffer, so there is no unref here.
        gst_app_src_push_buffer(GST_APP_SRC(appsrc), buffer);
    }

    static int callback(short* wav, int count, espeak_EVENT* events) {
        Job* job = current;
        if (!job)
            return 0;
        State* s = job->state;
        // Returning 1 tells espeak-ng to end the synthesis, 0 to go on. The flag lets speakOne()
        // tell a stop from a normal end.
        if (s->isStopped(job->stopGeneration)) {
            job->cancelled = true;
            return 1;
        }
        // Chunk length in seconds: 2205 samples at 22050 Hz are 0.1. With a start at 10.0 and 0.2
        // pushed, the wait below lasts until 10.12, that is 0.08 before the chunk is due.
        const double chunk = s->sampleRate > 0 ? double(count) / s->sampleRate : 0;
        // Heard no earlier than the lead before its time.
        if (!s->waitUntil(job->startedAt + job->pushedSeconds - kLeadSeconds, job->stopGeneration)) {
            job->cancelled = true;
            return 1;
        }
        // Words are reported before their samples are pushed. A word that maps to an empty range
        // is skipped.
        for (espeak_EVENT* e = events; e->type != espeakEVENT_LIST_TERMINATED; ++e) {
            if (e->type != espeakEVENT_WORD || !s->delegate)
                continue;
            const auto [location, length] = utf16Range(job->utterance->text, e->text_position, e->length);
            if (length > 0)
                s->delegate->synthesizerWillSpeakRange(job->utterance->serial, location, length);
        }
        if (wav && count > 0)
            s->push(wav, count);
        job->pushedSeconds += chunk;
        return 0;
    }

    // Ends each utterance with exactly one report, a cancel or a finish, if there is a delegate.
    // One stopped while still in the queue gets its cancel without a start.
    void speakOne(const Queued& queued) {
        const SpeechUtterance& u = queued.utterance;
        if (isStopped(queued.stopGeneration)) {
            if (delegate)
                delegate->synthesizerDidCancel(u.serial);
            return;
        }
        std::lock_guard espeakLock(espeakMutex());
        ensurePipeline();
        Job j;
        j.state = this;
        j.utterance = &u;
        j.stopGeneration = queued.stopGeneration;
        // Taken after the lock and the pipeline setup, so time spent waiting for another
        // synthesizer does not count as audio already due.
        j.startedAt = monotonicNow();
        if (delegate)
            delegate->synthesizerDidStart(u.serial);
        espeak_SetSynthCallback(&State::callback);
        espeak_VOICE voice{};
        voice.languages = espeakLanguage(u.language);
        if (espeak_SetVoiceByProperties(&voice) != EE_OK)
            espeak_SetVoiceByName("en");
        // A rate that is not finite counts as 1.0. espeak-ng takes words per minute: 1.0 gives
        // 175, 2.0 gives 350, and 0.1 is raised to 0.5 and gives 87.
        const double rate = std::isfinite(u.rate) ? std::clamp(u.rate, 0.5, 2.0) : 1.0;
        espeak_SetParameter(espeakRATE, int(175 * rate), 0);
        const QByteArray utf8 = u.text.toUtf8();
        // With no sample rate or no text nothing is synthesized, and the utterance finishes at
        // once unless stopped.
        if (sampleRate > 0 && !utf8.isEmpty()) {
            current = &j;
            // The size includes the terminating zero byte. The call returns only after the last
            // callback, so `current` may point to a local.
            espeak_Synth(utf8.constData(), size_t(utf8.size()) + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr,
                         nullptr);
            current = nullptr;
        }
        // Synthesis ends before the last samples are heard, so a normal end waits for the full
        // length: 1.5 seconds begun at 10.0 finish at 11.5. A stop during that wait still counts
        // as a cancel.
        bool cancelled = j.cancelled;
        if (cancelled)
            espeak_Cancel();
        else
            cancelled = !waitUntil(j.startedAt + j.pushedSeconds, queued.stopGeneration);
        if (cancelled)
            flush();
        if (delegate) {
            if (cancelled)
                delegate->synthesizerDidCancel(u.serial);
            else
                delegate->synthesizerDidFinish(u.serial);
        }
    }

    void run() {
        for (;;) {
            Queued next;
            {
                std::unique_lock lock(mutex);
                wake.wait(lock, [this] { return ending || !queue.empty(); });
                // An empty queue after the wait means `ending` is set. Until then the loop goes
                // on, so utterances left at shutdown are still taken out and reported.
                if (queue.empty())
                    break;
                next = std::move(queue.front());
                queue.pop_front();
            }
            // Runs without the queue's lock, so speak() and stopSpeaking() do not block during
            // speech.
            speakOne(next);
        }
    }
};

EspeakSpeechSynthesizer::EspeakSpeechSynthesizer(QString sinkDescription) : d_(std::make_unique<State>()) {
    if (!gst_is_initialized())
        gst_init(nullptr, nullptr);
    d_->sinkDescription = std::move(sinkDescription);
    {
        std::lock_guard lock(espeakMutex());
        d_->sampleRate = espeakRate();
    }
    // Started last, because the worker reads the sink description and the sample rate without a
    // lock.
    d_->worker = std::thread([s = d_.get()] { s->run(); });
}

EspeakSpeechSynthesizer::~EspeakSpeechSynthesizer() {
    {
        std::lock_guard lock(d_->mutex);
        d_->ending = true;
        ++d_->stopGeneration;
    }
    d_->wake.notify_all();
    // Queued utterances still report their cancel before the thread ends.
    d_->worker.join();
    // The worker has been joined, so nothing else uses these. The state must be NULL before the
    // last unref, and this also stops the streaming threads whose probe points to State.
    if (d_->pipeline) {
        gst_element_set_state(d_->pipeline, GST_STATE_NULL);
        gst_object_unref(d_->appsrc);
        gst_object_unref(d_->pipeline);
    }
}

bool EspeakSpeechSynthesizer::isAvailable() {
    std::lock_guard lock(espeakMutex());
    return espeakRate() > 0;
}

// The delegate is not owned. The destructor still reports cancels for queued utterances, so it
// must outlive the synthesizer unless it is reset first.
void EspeakSpeechSynthesizer::setDelegate(SpeechSynthesizerDelegate* delegate) { d_->delegate = delegate; }

void EspeakSpeechSynthesizer::setSinkObserver(std::function<void(double)> observer) {
    std::lock_guard lock(d_->sinkObserverMutex);
    d_->sinkObserver = std::move(observer);
}

void EspeakSpeechSynthesizer::speak(const SpeechUtterance& utterance) {
    {
        std::lock_guard lock(d_->mutex);
        d_->queue.push_back({utterance, d_->stopGeneration});
    }
    d_->wake.notify_all();
}

// Returns at once; the cancels are reported later by the worker. With nothing queued or spoken it
// has no effect on later utterances.
void EspeakSpeechSynthesizer::stopSpeaking() {
    {
        std::lock_guard lock(d_->mutex);
        ++d_->stopGeneration;
    }
    d_->wake.notify_all();
}

// Turns espeak-ng's word position, counted in code points from 1, into a UTF-16 offset and length.
// In a text of "a", one surrogate pair and "b", position 2 with length 1 gives {1, 2}, and
// position 3 gives {3, 1}.
std::pair<std::uint64_t, std::uint64_t> EspeakSpeechSynthesizer::utf16Range(const QString& text, int position,
                                                                            int length) {
    // Code point index -> UTF-16 offset.
    std::uint64_t start = 0, end = 0;
    const int first = std::max(0, position - 1);
    const int last = first + std::max(0, length);
    int codePoint = 0;
    qsizetype i = 0;
    const qsizetype n = text.size();
    bool startSet = false;
    // Runs up to and including n, so a range that ends exactly at the end of the text is still
    // matched.
    while (i <= n) {
        if (codePoint == first && !startSet) {
            start = std::uint64_t(i);
            startSet = true;
        }
        if (codePoint == last) {
            end = std::uint64_t(i);
            break;
        }
        // A range that reaches past the text is cut off at its end.
        if (i == n) {
            end = std::uint64_t(n);
            break;
        }
        // Only a complete surrogate pair advances by two; a lone surrogate counts as one code
        // point.
        i += (text.at(i).isHighSurrogate() && i + 1 < n && text.at(i + 1).isLowSurrogate()) ? 2 : 1;
        ++codePoint;
    }
    // The position lies beyond the text: the empty range makes the callback skip the word.
    if (!startSet)
        return {std::uint64_t(n), 0};
    return {start, end > start ? end - start : 0};
}

}  // namespace corvanel
