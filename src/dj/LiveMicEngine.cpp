/*
 * Turns live audio into text: each start() makes one Session, and a serial queue builds a
 * GStreamer pipeline for it whose appsink feeds a speech stream. Samples arrive on GStreamer's
 * streaming thread, pipelines are built and torn down on the queue, and results reach the handlers
 * as work posted to context_. stop(), cancel(), a newer start(), a failing input and the
 * destructor end a session through close(), whose work is queued behind that session's build. The
 * session's flags decide which results may still be handed over.
 */
#include "dj/LiveMicEngine.h"

#include "platform/dispatch/SerialQueue.h"
#include "platform/speech/PocketSphinxEngine.h"
#include "platform/speech/SpeechEngine.h"

#include <QFile>
#include <QObject>
#include <QPointer>
#include <atomic>
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <mutex>

namespace corvanel {

struct LiveMicEngine::Session {
    // Cleared on cancel, on replacement by a newer start() and when the engine goes away; from
    // then on neither handler is called.
    std::atomic<bool> live{true};
    // Set by the first delivery of final text, so onFinal runs at most once: if start() found no
    // recognizer and already reported an empty text, a later stop() adds nothing.
    std::atomic<bool> closed{false};
    TextHandler onPartial;
    TextHandler onFinal;
    std::mutex mutex;  // the stream: the streaming thread feeds, the queue finishes
    std::unique_ptr<SpeechStream> stream;
    QString lastPartial;
    // Touched only on the queue, so it needs no lock.
    GstElement* pipeline = nullptr;
    QPointer<QObject> context;
    SerialQueue* queue = nullptr;
    std::shared_ptr<std::atomic<int>> open;

    LiveMicEngine* owner = nullptr;
    // Weak, since a strong reference to itself would keep the session alive for ever.
    std::weak_ptr<Session> self;

    // From any thread: the session closes and delivers what it has.
    void failed() {
        // One broken input can report several failures. The first one takes the session out of
        // current_, so the next finds no match and does nothing; a session already stopped or
        // replaced is passed over in the same way.
        std::weak_ptr<Session> weak = self;
        LiveMicEngine* engine = owner;
        post([weak, engine] {
            auto session = weak.lock();
            if (session && session->live && !session->closed && engine->current_ == session)
                engine->close(session, true);
        });
    }

    // Queued even when called on the context's own thread, so a handler never runs inside the call
    // that caused it. Once the context is gone the work is dropped.
    void post(std::function<void()> work) {
        if (QObject* c = context.data())
            QMetaObject::invokeMethod(c, std::move(work), Qt::QueuedConnection);
    }
};

namespace {

GstFlowReturn onSample(GstAppSink* sink, gpointer data) {
    auto* s = static_cast<LiveMicEngine::Session*>(data);
    GstSample* sample = gst_app_sink_pull_sample(sink);
    // No sample means the sink has stopped or reached its end.
    if (!sample)
        return GST_FLOW_EOS;
    QString partial;
    bool changed = false;
    if (GstBuffer* buffer = gst_sample_get_buffer(sample)) {
        GstMapInfo map;
        if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
            std::lock_guard lock(s->mutex);
            if (s->stream && s->live) {
                // The caps set in start() make this cast valid. The size is in bytes, so 3200
                // bytes are 1600 mono samples.
                s->stream->accept(reinterpret_cast<const qint16*>(map.data), map.size / sizeof(qint16));
                partial = s->stream->partialText();
                // Only new, non-empty text is posted: "play", "play", "play jazz" gives two
                // updates.
                changed = !partial.isEmpty() && partial != s->lastPartial;
                if (changed)
                    s->lastPartial = partial;
            }
            gst_buffer_unmap(buffer, &map);
        }
    }
    gst_sample_unref(sample);
    if (changed) {
        s->post([s, partial] {
            if (s->live && !s->closed && s->onPartial)
                s->onPartial(partial);
        });
    }
    // A buffer that could not be mapped is skipped without ending the stream.
    return GST_FLOW_OK;
}

}  // namespace

LiveMicEngine::LiveMicEngine(std::shared_ptr<SpeechEngine> speech, SourceFactory source, QString locale)
    : speech_(speech ? std::move(speech) : PocketSphinxEngine::shared()),
      source_(source ? std::move(source) : SourceFactory([] { return gst_element_factory_make("pulsesrc", nullptr); })),
      locale_(std::move(locale)),
      context_(std::make_unique<QObject>()),
      open_(std::make_shared<std::atomic<int>>(0)),
      queue_(std::make_unique<SerialQueue>(QStringLiteral("com.corvanel.dj-mic"))) {
    if (!gst_is_initialized())
        gst_init(nullptr, nullptr);
}

LiveMicEngine::~LiveMicEngine() {
    // The input closes and recognition ends with us.
    if (current_) {
        current_->live = false;
        close(std::move(current_), false);
    }
    // Ended while context_ still exists, because work on the queue may post to it.
    queue_.reset();
}

int LiveMicEngine::openPipelines() const { return open_->load(); }

LiveMicEngine::SourceFactory LiveMicEngine::wavFileSource(const QString& path) {
    const QByteArray location = QFile::encodeName(path);
    return [location]() -> GstElement* {
        // gst-launch's own delayed linking joins wavparse's late pad; the
        // path goes in as a property, never into the description.
        GError* error = nullptr;
        // TRUE gives the bin a ghost pad for audioconvert's free output, so start() can link it
        // like a single source element.
        GstElement* bin = gst_parse_bin_from_description("filesrc name=file ! wavparse ! audioconvert", TRUE, &error);
        if (error) {
            // The parser can report an error and still return an element, which then has to be
            // released. The null result makes start() end the session with an empty text.
            g_error_free(error);
            if (bin)
                gst_object_unref(bin);
            return nullptr;
        }
        GstElement* file = gst_bin_get_by_name(GST_BIN(bin), "file");
        g_object_set(file, "location", location.constData(), nullptr);
        gst_object_unref(file);
        return bin;
    };
}

void LiveMicEngine::start(TextHandler onPartial, TextHandler onFinal) {
    if (current_) {
        // Silenced before it is closed, so results of the old session already posted do not reach
        // its handlers.
        current_->live = false;
        close(std::move(current_), false);
    }
    auto session = std::make_shared<Session>();
    session->onPartial = std::move(onPartial);
    session->onFinal = std::move(onFinal);
    session->context = context_.get();
    session->queue = queue_.get();
    session->open = open_;
    session->owner = this;
    session->self = session;
    current_ = session;
    // The queued work uses copies of these, not the engine's members.
    auto speech = speech_;
    auto source = source_;
    const QString locale = locale_;
    queue_->async([this, session, speech, source, locale] {
        // Cancelled or replaced before its turn came: no device is opened.
        if (!session->live || session->closed)
            return;
        std::unique_ptr<SpeechStream> stream;
        try {
            // A recognizer that throws is treated like one that is missing: stream stays null and
            // the input is not opened.
            stream = speech->makeStream(locale);
        } catch (const std::exception&) {
        }
        GstElement* src = stream ? source() : nullptr;
        GstElement* pipeline = src ? gst_pipeline_new("dj-mic") : nullptr;
        if (!pipeline) {
            if (src)
                gst_object_unref(src);
            // No recognizer or no input: the session ends with no text.
            session->post([session] {
                if (session->live && !session->closed.exchange(true) && session->onFinal)
                    session->onFinal(QString());
            });
            return;
        }
        {
            // The stream is in place before the pipeline plays, so the first sample already finds
            // it.
            std::lock_guard lock(session->mutex);
            session->stream = std::move(stream);
        }
        GstElement* convert = gst_element_factory_make("audioconvert", nullptr);
        GstElement* resample = gst_element_factory_make("audioresample", nullptr);
        GstElement* sink = gst_element_factory_make("appsink", nullptr);
        // The bin takes over the floating references, so releasing the pipeline releases these
        // elements too.
        gst_bin_add_many(GST_BIN(pipeline), src, convert, resample, sink, nullptr);
        GstCaps* caps = gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, "S16LE", "rate", G_TYPE_INT,
                                            speech::kSampleRate, "channels", G_TYPE_INT, 1, "layout", G_TYPE_STRING,
                                            "interleaved", nullptr);
        const bool linked =
            gst_element_link_many(src, convert, resample, nullptr) && gst_element_link_filtered(resample, sink, caps);
        gst_caps_unref(caps);
        // A file stands in for the microphone at the microphone's pace.
        g_object_set(sink, "sync", TRUE, "max-buffers", 50u, "drop", FALSE, nullptr);
        GstAppSinkCallbacks callbacks{};
        callbacks.new_sample = &onSample;
        gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, session.get(), nullptr);
        session->pipeline = pipeline;
        ++*session->open;
        GstBus* bus = gst_element_get_bus(pipeline);
        // A failing input (not audio, device gone) ends the session with what was heard.
        gst_bus_set_sync_handler(
            bus,
            [](GstBus*, GstMessage* message, gpointer data) -> GstBusSyncReply {
                // This runs on whichever thread posted the message, which is why failed() only
                // posts. End of stream is not an error: after a file's last sample the session
                // stays open until it is stopped or cancelled.
                if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR)
                    static_cast<Session*>(data)->failed();
                return GST_BUS_PASS;
            },
            session.get(), nullptr);
        gst_object_unref(bus);
        // The pipeline is already stored and counted, so the close that follows failed() can
        // release it like a running one.
        if (!linked || gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
            session->failed();
    });
}

void LiveMicEngine::stop() {
    if (current_)
        close(std::move(current_), true);
}

void LiveMicEngine::cancel() {
    if (!current_)
        return;
    current_->live = false;
    close(std::move(current_), false);
}

void LiveMicEngine::close(std::shared_ptr<Session> session, bool deliver) {
    // Callers that moved current_ out have emptied it already; this serves failed(), which passes
    // a copy.
    if (current_ == session)
        current_.reset();
    queue_->async([session, deliver] {
        // Queued after the build, so a stop() right after start() still finds the pipeline. It is
        // null when nothing was built.
        if (session->pipeline) {
            // Must happen before the mutex is taken: going to NULL waits for the streaming thread,
            // which may itself be waiting for that mutex in onSample.
            gst_element_set_state(session->pipeline, GST_STATE_NULL);
            gst_object_unref(session->pipeline);
            session->pipeline = nullptr;
            --*session->open;
        }
        QString text;
        {
            std::lock_guard lock(session->mutex);
            if (session->stream) {
                text = session->stream->finish();
                session->stream.reset();
            }
            // The last pass can drop what a cut-off utterance showed; the
            // listener keeps the words they saw.
            if (text.trimmed().isEmpty())
                text = session->lastPartial;
        }
        // Recognition is finished either way; only the text is withheld.
        if (!deliver)
            return;
        session->post([session, text] {
            if (session->live && !session->closed.exchange(true) && session->onFinal)
                session->onFinal(text);
        });
    });
}

}  // namespace corvanel
