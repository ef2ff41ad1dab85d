/*
 * Plays segments of audio files through one GStreamer pipeline: decoder, converter, optional time
 * stretch, processors and sink in a row. The public methods keep the main thread's view and leave
 * building, seeking and destroying the pipeline to tasks on the serial control queue. Streaming
 * threads report back through the bus handler and pad probes, which publish the position reached,
 * the end and errors. A segment goes from pending to active in playPlayer(), is armed once its own
 * data can flow, and runs its completion at most once, whether it ends, fails, is replaced or is
 * stopped.
 */
#include "platform/media/GstAudioEngine.h"

#include "platform/dispatch/AllocatorTuning.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/media/AudioProcessor.h"
#include "platform/media/GstProcessorElement.h"
#include "platform/media/GstTimeStretch.h"

#include <QFile>
#include <QObject>
#include <QPointer>
#include <gst/audio/audio.h>
#include <gst/gst.h>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <utility>
#include <vector>

namespace corvanel {

// Caps already agreed on are preferred; before that, the pad is asked what it could produce. Only
// the first structure counts: audio/x-raw gives true, video/x-raw or empty caps give false.
bool gstPadCarriesAudio(GstPad* pad) {
    GstCaps* caps = gst_pad_get_current_caps(pad);
    if (!caps)
        caps = gst_pad_query_caps(pad, nullptr);
    const GstStructure* s = caps && gst_caps_get_size(caps) > 0 ? gst_caps_get_structure(caps, 0) : nullptr;
    const bool audio = s && g_str_has_prefix(gst_structure_get_name(s), "audio/");
    if (caps)
        gst_caps_unref(caps);
    return audio;
}

namespace {

// How long a state change may take before the segment counts as failed.
constexpr GstClockTime kStateChangeTimeout = 10 * GST_SECOND;

// One stretch of a file to play, shared by the main thread, the control queue and the streaming
// threads. The plain fields are set before it is shared; what changes later is atomic.
struct Segment {
    std::uint64_t id = 0;
    std::shared_ptr<const AudioFile> file;
    std::int64_t startFrame = 0;
    std::int64_t frameCount = 0;
    std::function<void()> completion;
    std::atomic<bool> completed{false};
    std::atomic<bool> armed{false};         // its data flows: end of stream and errors are its own
    std::atomic<bool> ended{false};         // its data stopped: played out, or ended early
    std::atomic<std::int64_t> endFrame{0};  // with `ended`: the frame its output reached

    // Several paths may finish the same segment, such as the end of the stream and a stop right
    // after it; the exchange lets just one of them run the completion.
    void complete() {
        if (!completed.exchange(true) && completion)
            completion();
    }
};

// Example: 22050 frames at 44100 Hz are 500000000 ns. A zero or negative frame count or rate gives
// 0.
GstClockTime framesToTime(std::int64_t frames, double sampleRate) {
    if (sampleRate <= 0 || frames <= 0)
        return 0;
    return GstClockTime(std::llround(double(frames) * double(GST_SECOND) / sampleRate));
}

double clampedRate(double rate) {
    // NaN needs its own test, since it would pass through both comparisons unchanged. A rate of
    // 0.25 becomes 0.5, and 4 becomes 3.
    if (std::isnan(rate) || rate < 0.5)
        return 0.5;
    return std::min(rate, 3.0);
}

// Receives output buffers for the tap; format and segment from the events
// before them. Lives on the streaming thread once the probe is added.
struct TapState {
    AudioEngine::OutputTap tap;
    const std::atomic<bool>* open;  // closed while a segment prerolls before its seek
    int rate = 0;
    int channels = 0;
    GstSegment segment;
    // Starts true and is cleared only when a buffer is delivered, so the first one after a closed
    // gate or a new segment is marked.
    bool discontinuous = true;
};

// Stream time is the position in the file, whatever the playback rate. NaN stands for a missing
// timestamp, a segment not in time format, or a time outside the segment.
double streamSeconds(const GstSegment& segment, GstClockTime time) {
    if (segment.format != GST_FORMAT_TIME || time == GST_CLOCK_TIME_NONE)
        return std::nan("");
    const guint64 stream = gst_segment_to_stream_time(&segment, GST_FORMAT_TIME, time);
    return stream == GST_CLOCK_TIME_NONE ? std::nan("") : double(stream) / double(GST_SECOND);
}

// Sees the events and buffers that leave the processor element. Caps and segment events come ahead
// of the data they describe, so they are stored for the buffers that follow. It returns OK in
// every case: playback goes on even when the tap gets nothing.
GstPadProbeReturn tapProbe(GstPad*, GstPadProbeInfo* info, gpointer data) {
    auto* state = static_cast<TapState*>(data);
    if (info->type & (GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM | GST_PAD_PROBE_TYPE_EVENT_FLUSH)) {
        GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
        switch (GST_EVENT_TYPE(event)) {
            case GST_EVENT_CAPS: {
                GstCaps* caps = nullptr;
                gst_event_parse_caps(event, &caps);
                GstAudioInfo audio;
                if (caps && gst_audio_info_from_caps(&audio, caps)) {
                    state->rate = GST_AUDIO_INFO_RATE(&audio);
                    state->channels = GST_AUDIO_INFO_CHANNELS(&audio);
                }
                state->discontinuous = true;
                break;
            }
            case GST_EVENT_SEGMENT:
                gst_event_copy_segment(event, &state->segment);
                state->discontinuous = true;
                break;
            case GST_EVENT_FLUSH_STOP:
                state->discontinuous = true;
                break;
            default:
                break;
        }
        return GST_PAD_PROBE_OK;
    }
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    // Without a known format the bytes can't be turned into frames, and a closed gate hides the
    // preroll. The discontinuity mark stays set for the next buffer that is delivered.
    if (!buffer || state->channels <= 0 || state->rate <= 0 || !state->tap || !state->open->load())
        return GST_PAD_PROBE_OK;
    GstMapInfo map;
    if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        AudioOutputTapBuffer out;
        out.samples = reinterpret_cast<const float*>(map.data);
        out.frames = int(map.size / (sizeof(float) * size_t(state->channels)));
        out.channels = state->channels;
        out.sampleRate = state->rate;
        const GstClockTime pts = GST_BUFFER_PTS(buffer);
        out.streamTime = streamSeconds(state->segment, pts);
        // A missing duration is worked out from the frame count: 512 frames at 48000 Hz give
        // 10666666 ns.
        const GstClockTime duration = GST_BUFFER_DURATION_IS_VALID(buffer)
                                          ? GST_BUFFER_DURATION(buffer)
                                          : gst_util_uint64_scale_int(guint64(out.frames), GST_SECOND, state->rate);
        out.streamEndTime = pts == GST_CLOCK_TIME_NONE ? std::nan("") : streamSeconds(state->segment, pts + duration);
        out.discontinuous = state->discontinuous || GST_BUFFER_IS_DISCONT(buffer);
        state->discontinuous = false;
        state->tap(out);
        gst_buffer_unmap(buffer, &map);
    }
    return GST_PAD_PROBE_OK;
}

}  // namespace

// State shared by the public methods, the control queue's tasks and the streaming callbacks,
// grouped by thread. linkDecodedPad() also reads pipeline and convert from a streaming thread;
// destroyPipeline() stops the data before it clears them.
struct GstAudioEngine::Impl {
    explicit Impl(Options o) : options(std::move(o)) {}

    Options options;
    SerialQueue control{QStringLiteral("com.corvanel.audio-engine")};

    // Main thread.
    bool running = false;
    bool playerPlaying = false;
    AudioEngineChain chain;
    std::shared_ptr<Segment> pending;
    std::uint64_t nextSegmentID = 0;

    // Any thread.
    std::atomic<double> rate{1.0};
    std::atomic<bool> failed{false};  // the pipeline reported an error: rebuild before using it
    mutable std::mutex lock;          // guards the next three; never held while calling GStreamer
    std::shared_ptr<Segment> active;
    // Holds a reference of its own, so that a position query on another thread can take one too
    // while the control queue drops the pipeline.
    GstElement* queryPipeline = nullptr;
    GstElement* querySink = nullptr;  // the output element, for its own position
    QString lastError;

    // Control queue.
    AudioEngineChain desiredChain;
    std::shared_ptr<AudioProcessor> processor;
    std::shared_ptr<AudioProcessor> equalizerProcessor;
    AudioEngine::OutputTap tap;
    GstElement* pipeline = nullptr;
    GstElement* convert = nullptr;
    GstElement* processorElement = nullptr;
    gulong tapProbeID = 0;
    // Stream time (ns) that the output has reached; -1 before the first
    // buffer of a segment. Written by the streaming thread, read anywhere.
    std::atomic<gint64> renderedEnd{-1};
    // The tap sees only what is played: not the buffer a new file prerolls
    // at its start before the seek to the segment.
    std::atomic<bool> tapOpen{true};
    GstSegment renderSegment;  // streaming thread
    GstElement* fileSource = nullptr;
    GstElement* decoder = nullptr;
    std::mutex extraLock;  // decodebin adds sinks for extra streams from a streaming thread
    std::vector<GstElement*> extraSinks;
    std::shared_ptr<const AudioFile> builtFile;

    std::shared_ptr<Segment> activeSegment() const {
        std::lock_guard<std::mutex> guard(lock);
        return active;
    }
    bool isActive(const std::shared_ptr<Segment>& segment) const { return activeSegment() == segment; }
    void setLastError(const QString& text) {
        std::lock_guard<std::mutex> guard(lock);
        lastError = text;
    }
    QString takeLastError() {
        std::lock_guard<std::mutex> guard(lock);
        QString text = lastError;
        lastError.clear();
        return text;
    }

    // Called straight from the thread that posts, so an error raised inside a state change has set
    // lastError by the time the change returns. Dropping every message also keeps the unread bus
    // from growing.
    static GstBusSyncReply busSync(GstBus*, GstMessage* message, gpointer data) {
        static_cast<Impl*>(data)->handleMessage(message);
        // A dropped message is the handler's to free (it holds its element).
        gst_message_unref(message);
        return GST_BUS_DROP;
    }

    void handleMessage(GstMessage* message) {
        switch (GST_MESSAGE_TYPE(message)) {
            case GST_MESSAGE_EOS: {
                const auto segment = activeSegment();
                // A segment not armed yet belongs to a start still under way; an end of stream at
                // that point comes from what played before and must not finish it.
                if (segment && segment->armed.load()) {
                    // The end frame is stored before the completion runs, so code that the
                    // completion wakes can read the final position.
                    markEnded(*segment);
                    segment->complete();
                }
                break;
            }
            case GST_MESSAGE_ERROR: {
                GError* error = nullptr;
                gchar* debug = nullptr;
                gst_message_parse_error(message, &error, &debug);
                setLastError(error ? QString::fromUtf8(error->message) : QStringLiteral("Unknown GStreamer error"));
                if (error)
                    g_error_free(error);
                g_free(debug);
                failed.store(true);
                // Data that stops with an error has ended early; before the
                // segment flows, the state change reports the failure instead.
                const auto segment = activeSegment();
                if (segment && segment->armed.load()) {
                    markEnded(*segment);
                    segment->complete();
                }
                break;
            }
            default:
                break;
        }
    }

    // Where the segment's output stopped: the end of the last buffer that
    // went to the output (all of it is played when the sink reports the end).
    void markEnded(Segment& segment) {
        // Example: at 44100 Hz an end of 2000000000 ns is frame 88200. If no buffer has gone out
        // (-1) the start frame is used, which counts as zero frames played.
        const gint64 end = renderedEnd.load();
        const double sr = segment.file->sampleRate;
        const std::int64_t frame = end >= 0 ? std::llround(double(end) * sr / double(GST_SECOND)) : segment.startFrame;
        // endFrame is written before ended because playerSampleTime() checks ended first and then
        // relies on endFrame.
        segment.endFrame.store(std::clamp(frame, segment.startFrame, segment.startFrame + segment.frameCount));
        segment.ended.store(true);
    }

    // Turns the end of each buffer leaving the processor element into stream time, which
    // markEnded() later converts to a frame. A buffer without a duration counts by its start.
    static GstPadProbeReturn trackRendered(GstPad*, GstPadProbeInfo* info, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        if (info->type & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM) {
            GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
            if (GST_EVENT_TYPE(event) == GST_EVENT_SEGMENT)
                gst_event_copy_segment(event, &self->renderSegment);
            return GST_PAD_PROBE_OK;
        }
        GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
        if (buffer && GST_BUFFER_PTS_IS_VALID(buffer) && self->renderSegment.format == GST_FORMAT_TIME) {
            const GstClockTime end =
                GST_BUFFER_PTS(buffer) + (GST_BUFFER_DURATION_IS_VALID(buffer) ? GST_BUFFER_DURATION(buffer) : 0);
            const guint64 stream = gst_segment_to_stream_time(&self->renderSegment, GST_FORMAT_TIME, end);
            if (stream != GST_CLOCK_TIME_NONE)
                self->renderedEnd.store(gint64(stream));
        }
        return GST_PAD_PROBE_OK;
    }

    static void padAdded(GstElement*, GstPad* pad, gpointer data) { static_cast<Impl*>(data)->linkDecodedPad(pad); }

    // Called when decodebin exposes a stream. The first audio pad gets the converter's input; each
    // of the others gets a sink that discards its data, because an unlinked pad would report a
    // not-linked result back to the decoder.
    void linkDecodedPad(GstPad* pad) {
        const bool audio = gstPadCarriesAudio(pad);
        GstPad* target = gst_element_get_static_pad(convert, "sink");
        const bool free = target && !gst_pad_is_linked(target);
        if (audio && free) {
            gst_pad_link(pad, target);
            gst_object_unref(target);
            return;
        }
        if (target)
            gst_object_unref(target);
        // Further streams (video, a second audio track) go nowhere.
        GstElement* sink = gst_element_factory_make("fakesink", nullptr);
        if (!sink)
            return;
        // With async off the sink does not hold up the preroll, which a sparse stream could
        // otherwise do for long; with sync off it discards data without waiting for the clock.
        g_object_set(sink, "sync", FALSE, "async", FALSE, nullptr);
        gst_bin_add(GST_BIN(pipeline), sink);
        // The pipeline is already changing state, and a newly added element does not follow on its
        // own.
        gst_element_sync_state_with_parent(sink);
        GstPad* sinkPad = gst_element_get_static_pad(sink, "sink");
        gst_pad_link(pad, sinkPad);
        gst_object_unref(sinkPad);
        std::lock_guard<std::mutex> guard(extraLock);
        extraSinks.push_back(sink);
    }

    // Control queue from here on.

    std::optional<QString> build() {
        // Builds the chain from converter to output without a source; replaceSource() adds the
        // file's part later. An error is returned as text, with whatever was made already torn
        // down.
        pipeline = gst_pipeline_new("corvanel-audio-engine");
        if (options.clock)
            gst_pipeline_use_clock(GST_PIPELINE(pipeline), options.clock);
        GstBus* bus = gst_pipeline_get_bus(GST_PIPELINE(pipeline));
        gst_bus_set_sync_handler(bus, &Impl::busSync, this, nullptr);
        gst_object_unref(bus);

        std::vector<std::pair<const char*, GstElement*>> chainElements;
        auto make = [&](const char* factory) {
            GstElement* e = gst_element_factory_make(factory, nullptr);
            chainElements.emplace_back(factory, e);
            return e;
        };
        convert = make("audioconvert");
        GstElement* floatCaps = make("capsfilter");
        if (floatCaps) {
            GstCaps* caps =
                gst_caps_from_string("audio/x-raw, format=(string)" GST_AUDIO_NE(F32) ", layout=(string)interleaved");
            g_object_set(floatCaps, "caps", caps, nullptr);
            gst_caps_unref(caps);
        }
        if (desiredChain.timePitch)
            chainElements.emplace_back("scaletempo", makeTimeStretchElement());
        // The equalizer and the output stage share one element, in the
        // float format negotiated once above.
        std::vector<std::shared_ptr<AudioProcessor>> stages;
        if (desiredChain.equalizer)
            stages.push_back(equalizerProcessor);
        stages.push_back(processor);
        processorElement = makeProcessorElement(std::move(stages));
        chainElements.emplace_back("processor", processorElement);
        make("audioconvert");
        make("audioresample");
        GstElement* sink = options.makeSink ? options.makeSink() : gst_element_factory_make("autoaudiosink", nullptr);
        chainElements.emplace_back("audio sink", sink);

        for (auto& [name, element] : chainElements) {
            if (!element) {
                const QString missing = QString::fromLatin1(name);
                for (auto& [n, e] : chainElements)
                    if (e)
                        gst_object_unref(gst_object_ref_sink(e));
                convert = processorElement = nullptr;
                destroyPipeline();
                return QStringLiteral("Missing GStreamer element: ") + missing;
            }
        }
        for (auto& [name, element] : chainElements)
            gst_bin_add(GST_BIN(pipeline), element);
        for (size_t i = 1; i < chainElements.size(); ++i) {
            if (!gst_element_link(chainElements[i - 1].second, chainElements[i].second)) {
                const QString from = QString::fromLatin1(chainElements[i - 1].first);
                destroyPipeline();
                return QStringLiteral("Could not link the audio chain after ") + from;
            }
        }
        // A rebuilt pipeline has new pads, so a tap set earlier is attached again here.
        installTap();
        gst_segment_init(&renderSegment, GST_FORMAT_TIME);
        GstPad* processorOut = gst_element_get_static_pad(processorElement, "src");
        gst_pad_add_probe(processorOut,
                          GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
                          &Impl::trackRendered, this, nullptr);
        gst_object_unref(processorOut);
        std::lock_guard<std::mutex> guard(lock);
        queryPipeline = GST_ELEMENT(gst_object_ref(pipeline));
        querySink = GST_ELEMENT(gst_object_ref(sink));
        return std::nullopt;
    }

    // Returns to the state before build(), and also works with no pipeline. The chain, processors
    // and tap are kept for the next build.
    void destroyPipeline() {
        if (pipeline) {
            // NULL comes first: it ends the streaming threads, so that no probe or callback still
            // uses the fields cleared below.
            gst_element_set_state(pipeline, GST_STATE_NULL);
            GstBus* bus = gst_pipeline_get_bus(GST_PIPELINE(pipeline));
            gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
            gst_object_unref(bus);
            GstElement* old = nullptr;
            GstElement* oldSink = nullptr;
            {
                std::lock_guard<std::mutex> guard(lock);
                old = queryPipeline;
                queryPipeline = nullptr;
                oldSink = std::exchange(querySink, nullptr);
            }
            if (old)
                gst_object_unref(old);
            if (oldSink)
                gst_object_unref(oldSink);
            gst_object_unref(pipeline);
        }
        pipeline = convert = processorElement = fileSource = decoder = nullptr;
        tapProbeID = 0;
        {
            std::lock_guard<std::mutex> guard(extraLock);
            extraSinks.clear();
        }
        builtFile.reset();
        failed.store(false);
    }

    // Replaces the tap's probe on the processor's output, or just removes it when tap is empty.
    // Called by build() for a new pad and by setOutputTap() for one that may be streaming.
    void installTap() {
        if (!processorElement)
            return;
        GstPad* pad = gst_element_get_static_pad(processorElement, "src");
        if (tapProbeID != 0) {
            gst_pad_remove_probe(pad, tapProbeID);
            tapProbeID = 0;
        }
        if (tap) {
            auto* state = new TapState{tap, &tapOpen, 0, 0, {}, true};
            gst_segment_init(&state->segment, GST_FORMAT_UNDEFINED);
            // Added while playing: the segment in force is the pad's sticky one.
            if (GstEvent* sticky = gst_pad_get_sticky_event(pad, GST_EVENT_SEGMENT, 0)) {
                gst_event_copy_segment(sticky, &state->segment);
                gst_event_unref(sticky);
            }
            // The same goes for the caps: a pad that has already negotiated may not send them
            // again, and without rate and channels tapProbe() delivers nothing.
            GstCaps* caps = gst_pad_get_current_caps(pad);
            GstAudioInfo audio;
            if (caps && gst_audio_info_from_caps(&audio, caps)) {
                state->rate = GST_AUDIO_INFO_RATE(&audio);
                state->channels = GST_AUDIO_INFO_CHANNELS(&audio);
            }
            if (caps)
                gst_caps_unref(caps);
            // Flush events are not part of the downstream event mask and have to be asked for;
            // tapProbe() uses them to mark the break after a seek.
            tapProbeID =
                gst_pad_add_probe(pad,
                                  GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM |
                                                  GST_PAD_PROBE_TYPE_EVENT_FLUSH),
                                  tapProbe, state, [](gpointer data) { delete static_cast<TapState*>(data); });
        }
        gst_object_unref(pad);
    }

    // A failed pipeline is rebuilt only when it is needed again. Errors arrive on threads that
    // can't tear down the pipeline they run in, so those only set failed.
    std::optional<QString> ensurePipeline() {
        if (pipeline && failed.load())
            destroyPipeline();
        if (!pipeline)
            return build();
        return std::nullopt;
    }

    std::optional<QString> startOutput() {
        if (auto error = ensurePipeline())
            return error;
        takeLastError();
        // READY is where a sink opens its device, so an output that can't be opened shows here,
        // before a file is involved.
        if (gst_element_set_state(pipeline, GST_STATE_READY) == GST_STATE_CHANGE_FAILURE) {
            QString error = takeLastError();
            destroyPipeline();
            return error.isEmpty() ? QStringLiteral("The audio output could not be opened") : error;
        }
        return std::nullopt;
    }

    // Swaps only the file source and decoder and keeps the chain after them. builtFile stays empty
    // on failure, so the next start tries again.
    bool replaceSource(const std::shared_ptr<const AudioFile>& file) {
        gst_element_set_state(pipeline, GST_STATE_READY);
        std::vector<GstElement*> old;
        {
            std::lock_guard<std::mutex> guard(extraLock);
            old.swap(extraSinks);
        }
        if (fileSource)
            old.push_back(fileSource);
        if (decoder)
            old.push_back(decoder);
        for (GstElement* e : old) {
            // An element has to be in NULL before it is freed, and the bin may hold its last
            // reference: e must not be used after the removal.
            gst_element_set_state(e, GST_STATE_NULL);
            gst_bin_remove(GST_BIN(pipeline), e);
        }
        fileSource = decoder = nullptr;
        builtFile.reset();
        fileSource = gst_element_factory_make("filesrc", nullptr);
        decoder = gst_element_factory_make("decodebin", nullptr);
        if (!fileSource || !decoder) {
            setLastError(QStringLiteral("Missing GStreamer element: decodebin"));
            return false;
        }
        g_object_set(fileSource, "location", QFile::encodeName(file->path).constData(), nullptr);
        gst_bin_add_many(GST_BIN(pipeline), fileSource, decoder, nullptr);
        if (!gst_element_link(fileSource, decoder))
            return false;
        g_signal_connect(decoder, "pad-added", G_CALLBACK(&Impl::padAdded), this);
        builtFile = file;
        return true;
    }

    bool waitForState() {
        return gst_element_get_state(pipeline, nullptr, nullptr, kStateChangeTimeout) != GST_STATE_CHANGE_FAILURE;
    }

    // Example: startFrame 44100 and frameCount 88200 at 44100 Hz put the stop at 3 s. The accurate
    // flag lands on the exact time and not on a nearby key unit; the flush throws away what was
    // queued. from is held to stop, so the range is never reversed.
    bool seekSegment(const Segment& segment, GstClockTime from, double playbackRate) {
        const double sr = segment.file->sampleRate;
        const GstClockTime stop = framesToTime(segment.startFrame + segment.frameCount, sr);
        return gst_element_seek(pipeline, playbackRate, GST_FORMAT_TIME,
                                GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE), GST_SEEK_TYPE_SET,
                                gint64(std::min(from, stop)), GST_SEEK_TYPE_SET, gint64(stop));
    }

    // Completes the segment so that its owner is not left waiting, and marks the pipeline for a
    // rebuild before its next use.
    void failSegment(const std::shared_ptr<Segment>& segment) {
        failed.store(true);
        segment->complete();
    }

    // Takes a segment through pipeline, source, preroll and seek to playing. The order matters:
    // the seek needs a prerolled pipeline, and playing before it would sound the start of the
    // file.
    void startSegment(const std::shared_ptr<Segment>& segment) {
        // The main thread may have stopped or replaced it while this task was queued; the task
        // queued by that call completes it.
        if (!isActive(segment))
            return;
        // scaletempo crashes when the stream's format changes under it (a
        // 44.1 kHz file, then a 22.05 kHz one): a file of another format
        // gets a fresh pipeline.
        if (pipeline && desiredChain.timePitch && builtFile && builtFile != segment->file &&
            (builtFile->sampleRate != segment->file->sampleRate ||
             builtFile->channelCount != segment->file->channelCount))
            destroyPipeline();
        if (ensurePipeline())
            return failSegment(segment);
        // Compared by object, not by path: segments that share one AudioFile reuse the decoder and
        // only seek.
        if (builtFile != segment->file && !replaceSource(segment->file))
            return failSegment(segment);
        tapOpen.store(false);
        if (gst_element_set_state(pipeline, GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE || !waitForState())
            return failSegment(segment);
        const double playbackRate = desiredChain.timePitch ? clampedRate(rate.load()) : 1.0;
        const GstClockTime from = framesToTime(segment->startFrame, segment->file->sampleRate);
        // Prerolled, the streaming thread waits in the sink: nothing passes
        // until the seek's flush, after which everything is the segment's.
        renderedEnd.store(-1);
        tapOpen.store(true);
        if (!seekSegment(*segment, from, playbackRate) || !waitForState())
            return failSegment(segment);
        if (!isActive(segment))
            return;
        // Armed before playing: a very short segment can end almost at once, and handleMessage()
        // ignores an end that comes while unarmed.
        segment->armed.store(true);
        if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
            failSegment(segment);
    }

    // The rate is part of a seek, so a change seeks to the current position with the same stop. A
    // segment not armed yet gets the new rate from startSegment(), and an ended one is not started
    // again.
    void changeRate() {
        const auto segment = activeSegment();
        if (!pipeline || !segment || !segment->armed.load() || segment->ended.load() || !desiredChain.timePitch)
            return;
        gint64 position = 0;
        if (!gst_element_query_position(pipeline, GST_FORMAT_TIME, &position) || position < 0)
            return;
        seekSegment(*segment, GstClockTime(position), clampedRate(rate.load()));
    }

    void pausePipeline() {
        if (!pipeline)
            return;
        // With a timeout of 0 this only looks. A pipeline in READY or NULL stays there, since
        // PAUSED would set it prerolling.
        GstState state = GST_STATE_NULL;
        gst_element_get_state(pipeline, &state, nullptr, 0);
        if (state >= GST_STATE_PAUSED)
            gst_element_set_state(pipeline, GST_STATE_PAUSED);
    }
};

bool GstAudioEngine::ensureGStreamer() {
    static const bool ok = [] {
        GError* error = nullptr;
        const bool initialised = gst_init_check(nullptr, nullptr, &error);
        if (error)
            g_error_free(error);
        return initialised;
    }();
    return ok;
}

GstAudioEngine::GstAudioEngine() : GstAudioEngine(Options{}) {}

GstAudioEngine::GstAudioEngine(Options options) : d(std::make_shared<Impl>(std::move(options))) { ensureGStreamer(); }

GstAudioEngine::~GstAudioEngine() {
    // The queue's tasks hold a bare pointer to Impl. This one runs after those queued before it,
    // so none of them is left when d goes.
    Impl* impl = d.get();
    impl->control.sync([impl] { impl->destroyPipeline(); });
}

// An error reported by the pipeline makes this false at once; it can turn true again when a
// rebuild clears failed.
bool GstAudioEngine::isRunning() const { return d->running && !d->failed.load(); }

std::optional<QString> GstAudioEngine::start() {
    std::optional<QString> error;
    Impl* impl = d.get();
    impl->control.sync([impl, &error] { error = impl->startOutput(); });
    d->running = !error.has_value();
    return error;
}

void GstAudioEngine::stop() {
    // The completions are queued ahead of the shutdown, so they run before the device is given up.
    // The pipeline object is kept for a later start.
    stopPlayer();
    d->running = false;
    Impl* impl = d.get();
    impl->control.async([impl] {
        if (impl->pipeline)
            gst_element_set_state(impl->pipeline, GST_STATE_NULL);
        // Nothing plays: what the session freed (frames, scenes, buffers) goes back.
        releaseFreedMemory();
    });
}

void GstAudioEngine::setChain(const AudioEngineChain& chain) {
    // The main thread's copy answers chain() at once, while the queue's copy decides the next
    // build. An equal chain leaves the running pipeline alone.
    d->chain = chain;
    Impl* impl = d.get();
    impl->control.async([impl, chain] {
        if (impl->desiredChain == chain)
            return;
        impl->desiredChain = chain;
        impl->destroyPipeline();
    });
}

AudioEngineChain GstAudioEngine::chain() const { return d->chain; }

void GstAudioEngine::setEqualizerProcessor(std::shared_ptr<AudioProcessor> processor) {
    Impl* impl = d.get();
    impl->control.async([impl, processor] {
        if (impl->equalizerProcessor == processor)
            return;
        impl->equalizerProcessor = processor;
        if (impl->desiredChain.equalizer)
            impl->destroyPipeline();
    });
}

void GstAudioEngine::setOutputProcessor(std::shared_ptr<AudioProcessor> processor) {
    Impl* impl = d.get();
    impl->control.async([impl, processor] {
        impl->processor = processor;
        impl->destroyPipeline();
    });
}

// The rate is stored as given and clamped on use. With no playing player or no time-stretch stage
// nothing is queued, and startSegment() reads the value later.
void GstAudioEngine::setTimePitchRate(double rate) {
    if (d->rate.exchange(rate) == rate)
        return;
    if (!d->playerPlaying || !d->chain.timePitch)
        return;
    Impl* impl = d.get();
    impl->control.async([impl] { impl->changeRate(); });
}

// Only sets the segment aside; playPlayer() starts it. A negative start or count becomes 0.
void GstAudioEngine::scheduleSegment(std::shared_ptr<const AudioFile> file, std::int64_t startFrame,
                                     std::int64_t frameCount, std::function<void()> completion) {
    auto segment = std::make_shared<Segment>();
    segment->id = ++d->nextSegmentID;
    segment->file = std::move(file);
    segment->startFrame = std::max<std::int64_t>(startFrame, 0);
    segment->frameCount = std::max<std::int64_t>(frameCount, 0);
    segment->completion = std::move(completion);
    if (d->pending) {
        // One segment at a time: a newer one replaces what was waiting.
        Impl* impl = d.get();
        // Its completion runs on the control queue and not inside this call, so the caller is not
        // re-entered.
        auto replaced = d->pending;
        impl->control.async([replaced] { replaced->complete(); });
    }
    d->pending = std::move(segment);
}

void GstAudioEngine::playPlayer() {
    d->playerPlaying = true;
    if (!d->pending || !d->pending->file)
        return;
    auto segment = std::move(d->pending);
    d->pending.reset();
    std::shared_ptr<Segment> previous;
    {
        // The switch is made before the task runs, so a late end of the old segment finds the new,
        // unarmed one and is ignored; the task then completes the old one.
        std::lock_guard<std::mutex> guard(d->lock);
        previous = d->active;
        d->active = segment;
    }
    Impl* impl = d.get();
    impl->control.async([impl, segment, previous] {
        if (previous)
            previous->complete();
        impl->startSegment(segment);
    });
}

// Clears active at once, so that positions and late messages no longer refer to it, then pauses
// and completes on the control queue. A segment that was scheduled but not played is completed
// too.
void GstAudioEngine::stopPlayer() {
    d->playerPlaying = false;
    std::shared_ptr<Segment> stopped;
    {
        std::lock_guard<std::mutex> guard(d->lock);
        stopped.swap(d->active);
    }
    auto dropped = std::move(d->pending);
    d->pending.reset();
    Impl* impl = d.get();
    impl->control.async([impl, stopped, dropped] {
        impl->pausePipeline();
        if (stopped)
            stopped->complete();
        if (dropped)
            dropped->complete();
    });
}

bool GstAudioEngine::isPlayerPlaying() const { return d->playerPlaying; }

// Counts frames from the segment's start, at the file's own rate. Nothing is returned before the
// segment is armed, as the pipeline could still answer for what played before.
std::optional<AudioEngineSampleTime> GstAudioEngine::playerSampleTime() const {
    if (!d->playerPlaying)
        return std::nullopt;
    std::shared_ptr<Segment> segment;
    GstElement* pipeline = nullptr;
    {
        std::lock_guard<std::mutex> guard(d->lock);
        segment = d->active;
        if (d->queryPipeline)
            pipeline = GST_ELEMENT(gst_object_ref(d->queryPipeline));
    }
    std::optional<AudioEngineSampleTime> result;
    if (segment && segment->file && segment->file->sampleRate > 0) {
        const double sr = segment->file->sampleRate;
        if (segment->ended.load()) {
            result = AudioEngineSampleTime{segment->endFrame.load() - segment->startFrame, sr};
        } else if (segment->armed.load() && pipeline) {
            gint64 position = 0;
            if (gst_element_query_position(pipeline, GST_FORMAT_TIME, &position) && position >= 0) {
                // Example: 1.5 s at 44100 Hz is frame 66150; with a start at 44100 the result is
                // 22050.
                const std::int64_t frame = std::llround(double(position) * sr / double(GST_SECOND));
                result = AudioEngineSampleTime{
                    std::clamp<std::int64_t>(frame - segment->startFrame, 0, segment->frameCount), sr};
            }
        }
    }
    if (pipeline)
        gst_object_unref(pipeline);
    return result;
}

// An empty tap removes the probe. Without a pipeline the tap is just kept, and build() installs
// it.
void GstAudioEngine::setOutputTap(OutputTap tap) {
    Impl* impl = d.get();
    impl->control.async([impl, tap = std::move(tap)] {
        impl->tap = tap;
        impl->installTap();
    });
}

std::optional<double> GstAudioEngine::outputStreamTime() const {
    GstElement* sink = nullptr;
    {
        std::lock_guard<std::mutex> guard(d->lock);
        if (d->querySink)
            sink = GST_ELEMENT(gst_object_ref(d->querySink));
    }
    if (!sink)
        return std::nullopt;
    // The sink's own answer: a pipeline answers with the largest of its
    // sinks, and decodebin's extra streams end in unsynced sinks that run ahead.
    gint64 position = -1;
    const bool known = gst_element_query_position(sink, GST_FORMAT_TIME, &position) && position >= 0;
    gst_object_unref(sink);
    if (!known)
        return std::nullopt;
    return double(position) / double(GST_SECOND);
}

bool GstAudioEngine::hasOutputTapProbe() {
    bool installed = false;
    Impl* impl = d.get();
    // A tap waiting for a pipeline counts as installed, since build() adds its probe. Going
    // through the queue lets earlier setOutputTap() calls take effect first.
    impl->control.sync([impl, &installed] { installed = impl->tapProbeID != 0 || (impl->tap && !impl->pipeline); });
    return installed;
}

void GstAudioEngine::waitUntilIdle() {
    // An empty task that is waited for: what was queued earlier has run by the time it returns.
    d->control.sync([] {});
}

}  // namespace corvanel
