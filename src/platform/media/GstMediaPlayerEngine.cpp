#include "platform/media/GstMediaPlayerEngine.h"

#include "platform/dispatch/AllocatorTuning.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/media/GstAudioBufferReader.h"
#include "platform/media/GstAudioEngine.h"
#include "platform/media/GstAudioOutputTap.h"
#include "platform/media/GstTimeStretch.h"
#include "platform/media/MediaByteSource.h"
#include "platform/media/OutputDeviceMonitor.h"
#include "platform/media/PodcastStreamSource.h"
#include "platform/net/ConnectionCheck.h"

#include <QCoreApplication>
#include <QPointer>
#include <gst/app/gstappsink.h>
#include <gst/audio/audio.h>
#include <gst/gst.h>
#include <gst/pbutils/missing-plugins.h>
#include <gst/video/video.h>
#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <vector>

namespace corvanel {
namespace {

constexpr guint kPlayFlagVideo = 0x1;
constexpr guint kPlayFlagText = 0x4;

// uridecodebin3 (GStreamer 1.22) starts its source while its decodebin3 is
// still on the way to paused; when the main thread is slow to get there, the
// first data meets decodebin3's flushing pads, the streaming threads stop and
// the item never prerolls. The source's pad waits here until the pipeline's
// change to paused has gone through every element.
class SourceGate {
public:
    ~SourceGate() { open(); }
    // On the thread changing the pipeline's state, as the source is made.
    void hold(GstElement* source) {
        std::lock_guard guard(lock_);
        if (open_)
            return;
        GstPad* pad = gst_element_get_static_pad(source, "src");
        if (!pad)
            return;
        const gulong id = gst_pad_add_probe(
            pad,
            GstPadProbeType(GST_PAD_PROBE_TYPE_BLOCK | GST_PAD_PROBE_TYPE_DATA_DOWNSTREAM | GST_PAD_PROBE_TYPE_PULL),
            [](GstPad*, GstPadProbeInfo*, gpointer) { return GST_PAD_PROBE_OK; }, nullptr, nullptr);
        if (id)
            held_.emplace_back(pad, id);
        else
            gst_object_unref(pad);
    }
    void open() {
        std::lock_guard guard(lock_);
        open_ = true;
        for (auto& [pad, id] : held_) {
            gst_pad_remove_probe(pad, id);
            gst_object_unref(pad);
        }
        held_.clear();
    }

private:
    std::mutex lock_;
    bool open_ = false;
    std::vector<std::pair<GstPad*, gulong>> held_;
};

// Streaming threads hand what they learn to the main thread through this,
// tagged with the item it concerns.
struct Relay {
    std::weak_ptr<GstMediaPlayerEngine::Impl> impl;
    quint64 item = 0;
    QByteArray userAgent;  // of this item; read on a streaming thread
    QByteArray referrer;   // likewise
    std::shared_ptr<MediaByteSource> byteSource;  // handed to the source element as it is made
    QByteArray registeredURI;                     // under which the element finds it
    ~Relay() {
        if (!registeredURI.isEmpty())
            PodcastStreamSource::unregisterByteSource(registeredURI);
    }
    // The newest picture not yet taken by the main thread: a frame arriving
    // while one waits replaces it, so a busy main thread never falls behind
    // by more than one frame.
    std::mutex frameLock;
    QImage frame;
    QSize frameSize;
    qint64 frameArrival = 0;   // when `frame` reached the appsink, monotonic ns
    bool frameQueued = false;  // a call to take it is on its way
    std::shared_ptr<std::atomic<quint64>> droppedFrames;  // the engine's count
    SourceGate sourceGate;
};

SerialQueue& teardownQueue() {
    static SerialQueue* queue = new SerialQueue(QStringLiteral("com.corvanel.media-player-teardown"));
    return *queue;
}

// pulsesink takes the mainloop lock of its server connection: streams are
// moved from here, never from the main thread.
SerialQueue& audioDeviceQueue() {
    static SerialQueue* queue = new SerialQueue(QStringLiteral("com.corvanel.media-player-audio-device"));
    return *queue;
}

qint64 monotonicNanoseconds() {
    // steady_clock is CLOCK_MONOTONIC here, the clock QElapsedTimer reads.
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The chosen output device, shared by the main thread (which names it), the
// threads that make the items' pulsesinks and the queue that moves running
// streams.
struct AudioDeviceChoice {
    std::mutex nameLock;  // only ever held to copy `name`
    QByteArray name;      // the sink's name; empty: the default
    std::mutex applyLock;  // orders the settings of the sinks' device

    QByteArray currentName() {
        std::lock_guard guard(nameLock);
        return name;
    }
};

bool isPulseSink(GstElement* element) {
    GstElementFactory* factory = gst_element_get_factory(element);
    return factory && g_strcmp0(GST_OBJECT_NAME(factory), "pulsesink") == 0;
}

// A pulsesink the default audio sink has just made (not yet streaming) opens
// its stream on the chosen sink; without a choice it follows the default.
void pulseSinkAdded(GstBin*, GstBin*, GstElement* element, gpointer data) {
    if (!isPulseSink(element))
        return;
    AudioDeviceChoice& choice = **static_cast<std::shared_ptr<AudioDeviceChoice>*>(data);
    std::lock_guard apply(choice.applyLock);
    const QByteArray name = choice.currentName();
    if (!name.isEmpty())
        g_object_set(element, "device", name.constData(), nullptr);
}

// Moves the running streams of `pipeline`'s pulsesinks to the chosen sink
// (the latest choice, whichever call got here first). pulsesink moves a
// stream when given a sink's name but leaves it where it is when the name is
// cleared, so the way back is the default sink's name.
void moveStreams(GstElement* pipeline, AudioDeviceChoice& choice, const QByteArray& defaultName) {
    std::lock_guard apply(choice.applyLock);
    QByteArray name = choice.currentName();
    if (name.isEmpty())
        name = defaultName;
    GstIterator* it = gst_bin_iterate_recurse(GST_BIN(pipeline));
    GValue value = G_VALUE_INIT;
    for (bool done = false; !done;) {
        switch (gst_iterator_next(it, &value)) {
            case GST_ITERATOR_OK: {
                auto* element = GST_ELEMENT(g_value_get_object(&value));
                if (isPulseSink(element))
                    g_object_set(element, "device", name.isEmpty() ? nullptr : name.constData(), nullptr);
                g_value_reset(&value);
                break;
            }
            case GST_ITERATOR_RESYNC:
                gst_iterator_resync(it);  // a sink set twice comes to no harm
                break;
            default:
                done = true;
                break;
        }
    }
    g_value_unset(&value);
    gst_iterator_free(it);
}

using FailureReason = MediaPlayerFailure::Reason;

// How long the second look at a server that gave no answer may take.
constexpr double kConnectionCheckSeconds = 5.0;

// What an error of the media framework means to the listener. `httpStatus`
// is the item's last HTTP answer (-1 when none came, 0 when the request got
// no answer); `redirected`: that answer named a next address; `played`: the
// item prerolled. None when a stream got no answer and the framework does
// not say why: the connection is checked then.
std::optional<FailureReason> errorReason(GQuark domain, int code, int httpStatus, bool redirected, bool network,
                                         bool live, bool played) {
    const bool resource = domain == GST_RESOURCE_ERROR;
    // A source that fails posts the framework's generic "Internal data stream
    // error" (and, in GStreamer 1.22, nothing else when it cannot connect).
    const bool sourceFailed = resource || (domain == GST_STREAM_ERROR && code == GST_STREAM_ERROR_FAILED);
    if (sourceFailed && network) {
        if (live && played)
            return FailureReason::streamEnded;
        // The source follows redirects on its own; one left as the last
        // answer is one it gave up on (a loop, or too many in a row).
        if (redirected && httpStatus >= 300 && httpStatus <= 399)
            return FailureReason::redirectLoop;
        if (httpStatus == 404 || httpStatus == 410)
            return FailureReason::notFound;
        if (httpStatus == 401 || httpStatus == 403 || httpStatus == 407)
            return FailureReason::accessDenied;
        if (httpStatus >= 400)
            return FailureReason::serverError;
        if (resource && code == GST_RESOURCE_ERROR_NOT_FOUND)
            return FailureReason::notFound;
        if (resource && code == GST_RESOURCE_ERROR_NOT_AUTHORIZED)
            return FailureReason::accessDenied;
        if (httpStatus <= 0)
            return std::nullopt;
        return FailureReason::connectionLost;
    }
    if (resource) {
        if (code == GST_RESOURCE_ERROR_NOT_FOUND)
            return FailureReason::notFound;
        if (code == GST_RESOURCE_ERROR_NOT_AUTHORIZED)
            return FailureReason::accessDenied;
        return FailureReason::readFailed;
    }
    if (domain == GST_STREAM_ERROR) {
        switch (code) {
            case GST_STREAM_ERROR_DECODE:
            case GST_STREAM_ERROR_DEMUX:
                return FailureReason::decodeFailed;
            case GST_STREAM_ERROR_TYPE_NOT_FOUND:
            case GST_STREAM_ERROR_WRONG_TYPE:
            case GST_STREAM_ERROR_CODEC_NOT_FOUND:
            case GST_STREAM_ERROR_FORMAT:
            case GST_STREAM_ERROR_NOT_IMPLEMENTED:
            case GST_STREAM_ERROR_DECRYPT:
            case GST_STREAM_ERROR_DECRYPT_NOKEY:
                return FailureReason::unsupportedFormat;
            default:
                break;
        }
    }
    return FailureReason::other;
}

FailureReason reasonOf(ConnectionCheckResult result) {
    switch (result) {
        case ConnectionCheckResult::refused:
            return FailureReason::connectionRefused;
        case ConnectionCheckResult::hostNotFound:
            return FailureReason::hostNotFound;
        case ConnectionCheckResult::connected:
        case ConnectionCheckResult::unreachable:
            break;
    }
    return FailureReason::cannotConnect;
}

// The host as the address names it, with its port when it names one (never
// the user information).
QString serverName(const QUrl& url) {
    QString name = url.host();
    if (name.contains(u':'))
        name = u'[' + name + u']';
    if (url.port() != -1)
        name += u':' + QString::number(url.port());
    return name;
}

bool isNetworkAddress(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

}  // namespace

// The capture handler, shared by the main thread (which sets it) and the
// streaming threads of every item's probe, which only ever try its lock.
struct AudioCaptureSlot {
    std::mutex lock;
    std::atomic<bool> installed{false};
    CapturedAudioHandler handler;
    CapturedAudioFailureHandler failure;
};

// Per item: the format of the audio path, from its caps (streaming thread).
struct AudioCaptureProbe {
    std::shared_ptr<AudioCaptureSlot> slot;
    GstAudioBufferReader reader;

    static GstPadProbeReturn run(GstPad*, GstPadProbeInfo* info, gpointer data) {
        auto* self = static_cast<AudioCaptureProbe*>(data);
        if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM) {
            self->reader.readCaps(GST_PAD_PROBE_INFO_EVENT(info));
            return GST_PAD_PROBE_OK;
        }
        const CapturedAudioFormat& format = self->reader.format();
        if (!self->slot->installed.load(std::memory_order_acquire) || !self->reader.readable() ||
            format.sampleRate <= 0)
            return GST_PAD_PROBE_OK;
        GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
        std::unique_lock guard(self->slot->lock, std::try_to_lock);
        if (!guard.owns_lock() || !self->slot->handler)
            return GST_PAD_PROBE_OK;
        // A buffer that cannot be mapped for reading (memory of a hardware
        // decoder, say) still plays; only the capture loses it.
        if (!self->reader.read(buffer, [&](const CapturedAudioBuffer& captured) { self->slot->handler(captured); }) &&
            self->slot->failure)
            self->slot->failure();
        return GST_PAD_PROBE_OK;
    }
    static void destroy(gpointer data) { delete static_cast<AudioCaptureProbe*>(data); }
};

struct GstMediaPlayerEngine::Impl {
    GstMediaPlayerEngine* owner = nullptr;
    std::weak_ptr<Impl> weakSelf;
    GstMediaPlayerEngine::Options options;
    GstElement* pipeline = nullptr;
    Relay* relay = nullptr;  // freed with its pipeline
    quint64 item = 0;
    QUrl url;  // of the item
    // The item's last HTTP answer: -1 before any, 0 when a request got none.
    int httpStatus = -1;
    bool redirected = false;  // the last answer named a next address
    bool diagnosing = false;  // an error came and its reason is being found
    std::optional<MediaPlayerFailure> failure;
    bool live = false;
    bool wantsPlaying = false;
    bool buffering = false;
    bool ready = false;
    bool seeking = false;
    // A seek asked for before the item prerolled: the pipeline has nowhere to
    // send it yet (a resumed video would start from 0), so it waits for the
    // preroll.
    std::optional<gint64> pendingSeek;
    bool failed = false;
    // Exact seeks, except for items read through a byte source: an exact seek
    // in a stream without an index (MP3) parses from the first byte, which
    // on a download means fetching everything before the target first.
    bool accurateSeeks = true;
    double rate = 1.0;         // asked for
    double appliedRate = 1.0;  // in the pipeline's segment
    double volume = 1.0;
    QSize size;
    MediaPlayerTimeControl control = MediaPlayerTimeControl::paused;
    // A live stream's buffer level says little (a station sends as fast as it
    // plays, so the level never reaches full): whether its sound reaches the
    // output says whether it plays.
    std::shared_ptr<std::atomic<quint64>> flow = std::make_shared<std::atomic<quint64>>(0);
    quint64 lastFlow = 0;
    bool flowed = false;  // sound of this item reached the output while playing was wanted
    int quietChecks = 0;
    TimerHandle flowCheck;
    std::atomic<int> queuedFrames{0};  // calls to show a frame not yet run
    std::shared_ptr<std::atomic<quint64>> droppedFrames = std::make_shared<std::atomic<quint64>>(0);
    qint64 frameArrival = 0;  // of the frame last handed to frameReady
    std::shared_ptr<AudioDeviceChoice> audioDevice = std::make_shared<AudioDeviceChoice>();
    std::shared_ptr<AudioCaptureSlot> capture = std::make_shared<AudioCaptureSlot>();
    std::shared_ptr<GstAudioOutputTap> outputTap = std::make_shared<GstAudioOutputTap>();

    static void post(Relay* relay, std::function<void(Impl&)> fn) {
        auto weak = relay->impl;
        const quint64 item = relay->item;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [weak, item, fn = std::move(fn)] {
                if (auto self = weak.lock(); self && self->item == item && self->pipeline)
                    fn(*self);
            },
            Qt::QueuedConnection);
    }

    void setControl(MediaPlayerTimeControl next) {
        if (control == next)
            return;
        control = next;
        Q_EMIT owner->timeControlChanged(next);
    }

    static constexpr double kFlowCheckInterval = 0.25;
    static constexpr int kQuietChecksForStall = 2;

    // Watches a live item's sound while playing is wanted: flowing, it plays;
    // quiet for two checks after it flowed, it waits for data.
    void watchFlow() {
        if (!live || !wantsPlaying || !owner || flowCheck.isValid())
            return;
        lastFlow = flow->load(std::memory_order_relaxed);
        quietChecks = 0;
        scheduleFlowCheck();
    }
    void scheduleFlowCheck() {
        std::weak_ptr<Impl> weak = weakSelf;
        const quint64 forItem = item;
        flowCheck = Clock::shared().schedule(kFlowCheckInterval, owner, [weak, forItem] {
            if (auto impl = weak.lock(); impl && impl->item == forItem)
                impl->checkFlow();
        });
    }
    void stopFlowWatch() {
        flowCheck.cancel();
        flowCheck = {};
    }
    void checkFlow() {
        flowCheck = {};
        if (!pipeline || !live || !wantsPlaying || failed)
            return;
        const quint64 now = flow->load(std::memory_order_relaxed);
        if (now != lastFlow) {
            lastFlow = now;
            quietChecks = 0;
            flowed = true;
            setControl(MediaPlayerTimeControl::playing);
        } else if (flowed && ++quietChecks >= kQuietChecksForStall) {
            setControl(MediaPlayerTimeControl::waitingToPlay);
        }
        scheduleFlowCheck();
    }

    void fail(const QString& message, FailureReason reason = FailureReason::other) {
        MediaPlayerFailure reported;
        reported.reason = reason;
        reported.message = message;
        fail(reported);
    }
    void fail(const MediaPlayerFailure& reported) {
        if (failed)
            return;
        failed = true;
        diagnosing = false;
        wantsPlaying = false;
        failure = reported;
        setControl(MediaPlayerTimeControl::paused);
        Q_EMIT owner->failed(reported.message);
    }

    // The first error of an item names its failure; those that follow it
    // (the generic ones each element posts as the pipeline stops) do not.
    void handleError(GQuark domain, int code, const QString& message) {
        if (failed || diagnosing)
            return;
        MediaPlayerFailure reported;
        reported.message = message;
        reported.server = serverName(url);
        reported.httpStatus = std::max(httpStatus, 0);
        const bool network = isNetworkAddress(url);
        if (const auto reason = errorReason(domain, code, httpStatus, redirected, network, live, ready)) {
            reported.reason = *reason;
            fail(reported);
            return;
        }
        // No answer and no word why: a second attempt tells refused from unknown.
        diagnosing = true;
        const quint16 port = quint16(url.port(url.scheme().toLower() == QLatin1String("https") ? 443 : 80));
        std::weak_ptr<Impl> weak = weakSelf;
        const quint64 forItem = item;
        checkConnection(url.host(), port, owner, kConnectionCheckSeconds,
                        [weak, forItem, reported](ConnectionCheckResult result) mutable {
                            auto self = weak.lock();
                            if (!self || self->item != forItem || !self->pipeline || !self->owner)
                                return;
                            reported.reason = reasonOf(result);
                            self->fail(reported);
                        });
    }

    void teardown() {
        if (!pipeline)
            return;
        GstElement* old = pipeline;
        Relay* oldRelay = relay;
        outputTap->setPipeline(nullptr);
        pipeline = nullptr;
        relay = nullptr;
        teardownQueue().async([old, oldRelay] {
            gst_element_set_state(old, GST_STATE_NULL);
            GstBus* bus = gst_pipeline_get_bus(GST_PIPELINE(old));
            gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
            gst_object_unref(bus);
            gst_object_unref(old);
            delete oldRelay;
            // The decoders' frames are freed now; their pages go back too.
            releaseFreedMemory();
        });
    }

    static GstBusSyncReply busSync(GstBus*, GstMessage* message, gpointer data) {
        auto* relay = static_cast<Relay*>(data);
        switch (GST_MESSAGE_TYPE(message)) {
            case GST_MESSAGE_ERROR: {
                GError* error = nullptr;
                gst_message_parse_error(message, &error, nullptr);
                const QString text = error ? QString::fromUtf8(error->message) : QStringLiteral("Video playback failed");
                const GQuark domain = error ? error->domain : 0;
                const int code = error ? error->code : 0;
                if (error)
                    g_error_free(error);
                post(relay, [text, domain, code](Impl& self) { self.handleError(domain, code, text); });
                break;
            }
            case GST_MESSAGE_ELEMENT:
                if (gst_is_missing_plugin_message(message)) {
                    gchar* what = gst_missing_plugin_message_get_description(message);
                    const QString text = QStringLiteral("Missing plugin: ") + QString::fromUtf8(what ? what : "");
                    g_free(what);
                    post(relay, [text](Impl& self) { self.fail(text, FailureReason::unsupportedFormat); });
                } else if (const GstStructure* fields = gst_message_get_structure(message);
                           fields && gst_structure_has_name(fields, "http-headers")) {
                    // The HTTP source's answer, posted before any error it leads to.
                    guint status = 0;
                    const bool redirected = gst_structure_has_field(fields, "redirection-uri");
                    if (gst_structure_get_uint(fields, "http-status-code", &status))
                        post(relay, [status, redirected](Impl& self) {
                            self.httpStatus = int(status);
                            self.redirected = redirected;
                        });
                }
                break;
            case GST_MESSAGE_EOS:
                post(relay, [](Impl& self) {
                    self.wantsPlaying = false;
                    self.setControl(MediaPlayerTimeControl::paused);
                    Q_EMIT self.owner->playedToEnd();
                });
                break;
            case GST_MESSAGE_BUFFERING: {
                gint percent = 100;
                gst_message_parse_buffering(message, &percent);
                post(relay, [percent](Impl& self) { self.handleBuffering(percent); });
                break;
            }
            case GST_MESSAGE_STATE_CHANGED: {
                GstState next = GST_STATE_NULL;
                gst_message_parse_state_changed(message, nullptr, &next, nullptr);
                if (GST_IS_PIPELINE(GST_MESSAGE_SRC(message)))
                    post(relay, [next](Impl& self) { self.handleState(next); });
                break;
            }
            case GST_MESSAGE_ASYNC_DONE:
                post(relay, [](Impl& self) { self.handleAsyncDone(); });
                break;
            case GST_MESSAGE_STREAM_COLLECTION: {
                GstStreamCollection* collection = nullptr;
                gst_message_parse_stream_collection(message, &collection);
                MediaPlayerStreams streams;
                if (collection) {
                    for (guint i = 0; i < gst_stream_collection_get_size(collection); ++i) {
                        const GstStreamType type = gst_stream_get_stream_type(gst_stream_collection_get_stream(collection, i));
                        if (type & GST_STREAM_TYPE_VIDEO)
                            ++streams.video;
                        if (type & GST_STREAM_TYPE_AUDIO)
                            ++streams.audio;
                    }
                    gst_object_unref(collection);
                }
                post(relay, [streams](Impl& self) { Q_EMIT self.owner->streamsFound(streams); });
                break;
            }
            default:
                break;
        }
        // A dropped message is the handler's to free: each holds its element,
        // and through it the whole pipeline.
        gst_message_unref(message);
        return GST_BUS_DROP;
    }

    void handleBuffering(int percent) {
        if (percent < 100) {
            buffering = true;
            // A live stream cannot be held back: it plays on while it fills.
            if (!live && wantsPlaying)
                gst_element_set_state(pipeline, GST_STATE_PAUSED);
            if (wantsPlaying && !(live && flowed))
                setControl(MediaPlayerTimeControl::waitingToPlay);
        } else if (buffering) {
            buffering = false;
            if (wantsPlaying) {
                gst_element_set_state(pipeline, GST_STATE_PLAYING);
                // A live stream was never paused: no state change will say it plays again.
                GstState current = GST_STATE_NULL;
                GstState pending = GST_STATE_VOID_PENDING;
                if (gst_element_get_state(pipeline, &current, &pending, 0) == GST_STATE_CHANGE_SUCCESS &&
                    current == GST_STATE_PLAYING)
                    setControl(MediaPlayerTimeControl::playing);
            }
        }
    }

    void handleState(GstState state) {
        if (state == GST_STATE_PLAYING && wantsPlaying && !buffering)
            setControl(MediaPlayerTimeControl::playing);
        else if (state == GST_STATE_PAUSED)
            setControl(wantsPlaying ? MediaPlayerTimeControl::waitingToPlay : MediaPlayerTimeControl::paused);
    }

    void handleAsyncDone() {
        if (!ready) {
            ready = true;
            applyRate();
            const auto at = std::exchange(pendingSeek, std::nullopt);
            const bool seekStarted = at && gst_element_seek(pipeline, appliedRate, GST_FORMAT_TIME, seekFlags(),
                                                            GST_SEEK_TYPE_SET, *at, GST_SEEK_TYPE_NONE, -1);
            Q_EMIT owner->readyToPlay();
            if (seekStarted)
                return;  // its own preroll ends the seek
        }
        if (seeking) {
            seeking = false;
            Q_EMIT owner->seekFinished();
        }
    }

    GstSeekFlags seekFlags() const {
        return GstSeekFlags(GST_SEEK_FLAG_FLUSH | (accurateSeeks ? GST_SEEK_FLAG_ACCURATE : 0));
    }

    // Rate changes are a seek from where the item is, with the new rate.
    void applyRate() {
        const double wanted = live ? 1.0 : rate;
        if (!pipeline || !ready || std::fabs(wanted - appliedRate) < 1e-6)
            return;
        gint64 position = 0;
        if (!gst_element_query_position(pipeline, GST_FORMAT_TIME, &position) || position < 0)
            position = 0;
        if (gst_element_seek(pipeline, wanted, GST_FORMAT_TIME, seekFlags(),
                             GST_SEEK_TYPE_SET, position, GST_SEEK_TYPE_NONE, -1))
            appliedRate = wanted;
    }

    static void sourceSetup(GstElement*, GstElement* source, gpointer data) {
        auto* relay = static_cast<Relay*>(data);
        relay->sourceGate.hold(source);
        if (relay->byteSource && PodcastStreamSource::isInstance(source))
            PodcastStreamSource::setByteSource(source, relay->byteSource);
        const QByteArray& agent = relay->userAgent;
        if (!agent.isEmpty() && g_object_class_find_property(G_OBJECT_GET_CLASS(source), "user-agent"))
            g_object_set(source, "user-agent", agent.constData(), nullptr);
        const QByteArray& referrer = relay->referrer;
        if (!referrer.isEmpty() && g_object_class_find_property(G_OBJECT_GET_CLASS(source), "extra-headers")) {
            GstStructure* headers = gst_structure_new("extra-headers", "Referer", G_TYPE_STRING, referrer.constData(),
                                                      nullptr);
            g_object_set(source, "extra-headers", headers, nullptr);
            gst_structure_free(headers);
        }
    }

    static GstFlowReturn newSample(GstAppSink* sink, gpointer data) {
        deliver(gst_app_sink_pull_sample(sink), static_cast<Relay*>(data));
        return GST_FLOW_OK;
    }
    static GstFlowReturn newPreroll(GstAppSink* sink, gpointer data) {
        deliver(gst_app_sink_pull_preroll(sink), static_cast<Relay*>(data));
        return GST_FLOW_OK;
    }
    // The picture is the sample's own memory, mapped until the last copy of
    // the image is gone: no copy of the frame is made.
    struct MappedFrame {
        GstSample* sample;
        GstVideoFrame frame;
    };
    static void releaseFrame(void* data) {
        auto* mapped = static_cast<MappedFrame*>(data);
        gst_video_frame_unmap(&mapped->frame);
        gst_sample_unref(mapped->sample);
        delete mapped;
    }

    static void deliver(GstSample* sample, Relay* relay) {
        if (!sample)
            return;
        const qint64 arrived = monotonicNanoseconds();
        GstVideoInfo info;
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        auto* mapped = new MappedFrame{sample, {}};
        if (!gst_video_info_from_caps(&info, gst_sample_get_caps(sample)) || !buffer ||
            !gst_video_frame_map(&mapped->frame, &info, buffer, GST_MAP_READ)) {
            delete mapped;
            gst_sample_unref(sample);
            return;
        }
        const int width = GST_VIDEO_INFO_WIDTH(&info);
        const int height = GST_VIDEO_INFO_HEIGHT(&info);
        // BGRx bytes in memory are Qt's RGB32 words on a little-endian
        // machine. The mapped frame's stride (its video meta's, when the
        // decoder pads rows) rather than width * 4.
        QImage image(static_cast<const uchar*>(GST_VIDEO_FRAME_PLANE_DATA(&mapped->frame, 0)), width, height,
                     GST_VIDEO_FRAME_PLANE_STRIDE(&mapped->frame, 0), QImage::Format_RGB32, &releaseFrame, mapped);
        // The picture's shape as shown: pixels that are not square widen it.
        const int shown = info.par_d > 0 ? int(std::lround(double(width) * info.par_n / info.par_d)) : width;
        bool queue = false;
        {
            std::lock_guard lock(relay->frameLock);
            relay->frame.swap(image);
            relay->frameSize = QSize(shown, height);
            relay->frameArrival = arrived;
            queue = !std::exchange(relay->frameQueued, true);
        }
        // `image` now holds the replaced frame, released here outside the lock.
        if (!image.isNull())
            relay->droppedFrames->fetch_add(1, std::memory_order_relaxed);
        if (!queue)
            return;
        auto weak = relay->impl;
        const quint64 item = relay->item;
        if (auto self = weak.lock())
            self->queuedFrames.fetch_add(1);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [weak, item] {
                if (auto self = weak.lock()) {
                    self->queuedFrames.fetch_sub(1);
                    if (self->item == item && self->pipeline)
                        self->showFrame();
                }
            },
            Qt::QueuedConnection);
    }

    void showFrame() {
        QImage image;
        QSize shape;
        qint64 arrived = 0;
        {
            std::lock_guard lock(relay->frameLock);
            image.swap(relay->frame);
            shape = relay->frameSize;
            arrived = relay->frameArrival;
            relay->frameQueued = false;
        }
        if (image.isNull())
            return;
        if (size != shape) {
            size = shape;
            Q_EMIT owner->presentationSizeChanged(shape);
        }
        frameArrival = arrived;
        Q_EMIT owner->frameReady(image);
    }
};

GstMediaPlayerEngine::GstMediaPlayerEngine(QObject* parent) : GstMediaPlayerEngine(Options{}, parent) {}

GstMediaPlayerEngine::GstMediaPlayerEngine(Options options, QObject* parent)
    : MediaPlayerEngine(parent), d(std::make_shared<Impl>()) {
    d->owner = this;
    d->weakSelf = d;
    d->options = std::move(options);
    GstAudioEngine::ensureGStreamer();
    PodcastStreamSource::ensureRegistered();
}

GstMediaPlayerEngine::~GstMediaPlayerEngine() {
    d->owner = nullptr;
    d->teardown();
}

void GstMediaPlayerEngine::setItem(const QUrl& url, const QString& userAgent, bool isLiveStream) {
    MediaPlayerItem item;
    item.url = url;
    item.userAgent = userAgent;
    item.isLiveStream = isLiveStream;
    installItem(item);
}

void GstMediaPlayerEngine::installItem(const MediaPlayerItem& item) {
    const QUrl& url = item.url;
    const bool isLiveStream = item.isLiveStream;
    clearItem();
    GstElement* pipeline = gst_element_factory_make("playbin3", nullptr);
    if (!pipeline) {
        d->fail(QStringLiteral("Missing GStreamer element: playbin3"));
        return;
    }
    ++d->item;
    d->pipeline = GST_ELEMENT(gst_object_ref_sink(pipeline));
    d->relay = new Relay;
    d->relay->impl = d;
    d->relay->item = d->item;
    d->relay->userAgent = item.userAgent.toUtf8();
    d->relay->referrer = item.referrer.toUtf8();
    d->relay->byteSource = item.byteSource;
    d->relay->droppedFrames = d->droppedFrames;
    d->accurateSeeks = !item.byteSource;
    d->live = isLiveStream;
    d->url = url;
    d->httpStatus = -1;
    d->redirected = false;
    d->failure.reset();
    d->wantsPlaying = d->buffering = d->ready = d->seeking = d->failed = d->diagnosing = false;
    d->pendingSeek.reset();
    d->appliedRate = 1.0;
    d->size = QSize();
    d->control = MediaPlayerTimeControl::paused;
    d->stopFlowWatch();
    d->flow = std::make_shared<std::atomic<quint64>>(0);
    d->lastFlow = 0;
    d->flowed = false;

    guint flags = 0;
    g_object_get(pipeline, "flags", &flags, nullptr);
    flags &= ~kPlayFlagText;
    if (item.audioOnly)
        flags &= ~kPlayFlagVideo;
    g_object_set(pipeline, "flags", flags, "volume", d->volume, nullptr);
    QByteArray uri = url.toEncoded();
    if (item.byteSource) {
        uri = PodcastStreamSource::registerByteSource(uri, item.byteSource);
        d->relay->registeredURI = uri;
    }
    g_object_set(pipeline, "uri", uri.constData(), nullptr);

    if (d->options.makeAudioSink) {
        if (GstElement* audioSink = d->options.makeAudioSink())
            g_object_set(pipeline, "audio-sink", audioSink, nullptr);
    }
    GstElement* sink = item.audioOnly ? nullptr : makeVideoFrameSink();
    if (sink) {
        GstAppSinkCallbacks callbacks{};
        callbacks.new_sample = &Impl::newSample;
        callbacks.new_preroll = &Impl::newPreroll;
        gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, d->relay, nullptr);
        g_object_set(pipeline, "video-sink", sink, nullptr);
        if (GstElement* flip = makeVideoFilter())
            g_object_set(pipeline, "video-filter", flip, nullptr);
    }
    if (GstElement* stretch = makeTimeStretchElement()) {
        // Captured where the audio enters the stretch: the item's own samples,
        // before the rate change and playbin's volume.
        if (GstPad* pad = gst_element_get_static_pad(stretch, "sink")) {
            auto* probe = new AudioCaptureProbe;
            probe->slot = d->capture;
            gst_pad_add_probe(pad, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
                              &AudioCaptureProbe::run, probe, &AudioCaptureProbe::destroy);
            gst_object_unref(pad);
        }
        // The analyzer's tap where the audio leaves it, at stream times.
        if (GstPad* pad = gst_element_get_static_pad(stretch, "src")) {
            GstAudioOutputTap::attach(d->outputTap, pad, d->flow);
            gst_object_unref(pad);
        }
        g_object_set(pipeline, "audio-filter", stretch, nullptr);
    }
    g_signal_connect(pipeline, "source-setup", G_CALLBACK(&Impl::sourceSetup), d->relay);
    // The default audio sink makes its pulsesink only as it starts.
    g_signal_connect_data(
        pipeline, "deep-element-added", G_CALLBACK(&pulseSinkAdded),
        new std::shared_ptr<AudioDeviceChoice>(d->audioDevice),
        [](gpointer data, GClosure*) { delete static_cast<std::shared_ptr<AudioDeviceChoice>*>(data); },
        GConnectFlags(0));
    d->outputTap->setPipeline(pipeline);
    GstBus* bus = gst_pipeline_get_bus(GST_PIPELINE(pipeline));
    gst_bus_set_sync_handler(bus, &Impl::busSync, d->relay, nullptr);
    gst_object_unref(bus);
    const GstStateChangeReturn opened = gst_element_set_state(pipeline, GST_STATE_PAUSED);
    d->relay->sourceGate.open();
    if (opened == GST_STATE_CHANGE_FAILURE)
        d->fail(QStringLiteral("The item could not be opened"));
}

GstElement* GstMediaPlayerEngine::makeVideoFrameSink() {
    GstElement* sink = gst_element_factory_make("appsink", nullptr);
    if (!sink)
        return nullptr;
    GstCaps* caps = gst_caps_from_string("video/x-raw, format=(string)BGRx");
    g_object_set(sink, "caps", caps, "drop", TRUE, "max-buffers", 1u, "sync", TRUE, nullptr);
    gst_caps_unref(caps);
    return sink;
}

GstElement* GstMediaPlayerEngine::makeVideoFilter() {
    GstElement* flip = gst_element_factory_make("videoflip", nullptr);
    // "auto" turns by the tag and passes untagged pictures through.
    if (flip)
        gst_util_set_object_arg(G_OBJECT(flip), "video-direction", "auto");
    return flip;
}

void GstMediaPlayerEngine::clearItem() {
    ++d->item;
    d->stopFlowWatch();
    d->flowed = false;
    d->teardown();
    d->wantsPlaying = d->buffering = d->ready = d->seeking = d->diagnosing = false;
    d->pendingSeek.reset();
    d->failure.reset();
    d->httpStatus = -1;
    d->redirected = false;
    d->size = QSize();
    d->control = MediaPlayerTimeControl::paused;
}

bool GstMediaPlayerEngine::hasItem() const { return d->pipeline != nullptr; }

std::optional<MediaPlayerFailure> GstMediaPlayerEngine::failure() const { return d->failure; }

void GstMediaPlayerEngine::play(double rate) {
    if (!d->pipeline)
        return;
    d->rate = std::isfinite(rate) && rate > 0 ? rate : 1.0;
    d->wantsPlaying = true;
    d->applyRate();
    if (!d->buffering || d->live)
        gst_element_set_state(d->pipeline, GST_STATE_PLAYING);
    d->setControl(MediaPlayerTimeControl::waitingToPlay);
    d->watchFlow();
}

void GstMediaPlayerEngine::pause() {
    if (!d->pipeline)
        return;
    d->wantsPlaying = false;
    d->stopFlowWatch();
    gst_element_set_state(d->pipeline, GST_STATE_PAUSED);
    d->setControl(MediaPlayerTimeControl::paused);
}

MediaPlayerTimeControl GstMediaPlayerEngine::timeControl() const { return d->control; }

void GstMediaPlayerEngine::seek(double seconds) {
    if (!d->pipeline || !std::isfinite(seconds))
        return;
    const gint64 at = gint64(std::llround(std::max(seconds, 0.0) * double(GST_SECOND)));
    if (!d->ready && !d->failed) {
        d->pendingSeek = at;
        d->seeking = true;
        return;
    }
    d->seeking = gst_element_seek(d->pipeline, d->appliedRate, GST_FORMAT_TIME, d->seekFlags(), GST_SEEK_TYPE_SET, at,
                                  GST_SEEK_TYPE_NONE, -1);
    if (!d->seeking) {
        QPointer<GstMediaPlayerEngine> self(this);
        QMetaObject::invokeMethod(
            this, [self] { if (self) Q_EMIT self->seekFinished(); }, Qt::QueuedConnection);
    }
}

double GstMediaPlayerEngine::currentTime() const {
    // A seek waiting for the preroll is where the item is going: the position
    // the pipeline may already give is its start.
    if (d->pendingSeek)
        return double(*d->pendingSeek) / double(GST_SECOND);
    gint64 position = 0;
    if (!d->pipeline || !gst_element_query_position(d->pipeline, GST_FORMAT_TIME, &position) || position < 0)
        return std::nan("");
    return double(position) / double(GST_SECOND);
}

std::optional<double> GstMediaPlayerEngine::duration() const {
    gint64 length = 0;
    if (!d->pipeline || !gst_element_query_duration(d->pipeline, GST_FORMAT_TIME, &length) || length <= 0)
        return std::nullopt;
    return double(length) / double(GST_SECOND);
}

double GstMediaPlayerEngine::volume() const { return d->volume; }

void GstMediaPlayerEngine::setOutputTap(OutputTap tap) { d->outputTap->setTap(std::move(tap)); }

std::optional<double> GstMediaPlayerEngine::outputStreamTime() const { return d->outputTap->streamTime(); }

bool GstMediaPlayerEngine::setAudioCapture(CapturedAudioHandler handler, CapturedAudioFailureHandler failure) {
    std::lock_guard guard(d->capture->lock);
    d->capture->installed.store(bool(handler), std::memory_order_release);
    d->capture->failure = handler ? std::move(failure) : CapturedAudioFailureHandler();
    d->capture->handler = std::move(handler);
    return true;
}

void GstMediaPlayerEngine::setVolume(double volume) {
    d->volume = std::isfinite(volume) ? std::clamp(volume, 0.0, 1.0) : 0.0;
    d->outputTap->setVolume(float(d->volume));
    if (d->pipeline)
        g_object_set(d->pipeline, "volume", d->volume, nullptr);
}

QSize GstMediaPlayerEngine::presentationSize() const { return d->size; }

int GstMediaPlayerEngine::queuedFrameCount() const { return d->queuedFrames.load(); }

quint64 GstMediaPlayerEngine::droppedFrameCount() const { return d->droppedFrames->load(std::memory_order_relaxed); }

qint64 GstMediaPlayerEngine::frameArrivalNanoseconds() const { return d->frameArrival; }

void GstMediaPlayerEngine::setAudioOutputDevice(const QString& sinkName) {
    const QByteArray name = sinkName.toUtf8();
    {
        std::lock_guard guard(d->audioDevice->nameLock);
        d->audioDevice->name = name;
    }
    if (!d->pipeline)
        return;
    QByteArray defaultName;
    // A sink of the caller's own (tests) is no server's: no monitor is started for it.
    if (name.isEmpty() && (d->options.outputDevices || !d->options.makeAudioSink)) {
        OutputDeviceMonitor& monitor =
            d->options.outputDevices ? *d->options.outputDevices : OutputDeviceMonitor::system();
        defaultName = monitor.defaultOutputDevice().name.toUtf8();
    }
    auto* pipeline = GST_ELEMENT(gst_object_ref(d->pipeline));
    audioDeviceQueue().async([pipeline, choice = d->audioDevice, defaultName] {
        moveStreams(pipeline, *choice, defaultName);
        gst_object_unref(pipeline);
    });
}

}  // namespace corvanel
