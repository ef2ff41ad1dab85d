/*
 * Runs a short-lived GStreamer pipeline that turns an audio file into interleaved 32-bit float
 * frames for the caller's handlers. The decoder's pads appear only once the file is being parsed,
 * so signal callbacks finish the wiring on GStreamer's threads, while the decode loop pulls
 * samples and runs the handlers on the calling thread. Both sides share a DecodeGraph on the
 * stack, which the pipeline must not outlive. Failures come back as text, an empty result meaning
 * that none was found.
 */
#include "platform/media/AudioFileDecoder.h"

#include "platform/media/GstAudioEngine.h"

#include <QFile>
#include <algorithm>
#include <cmath>
#include <gst/app/gstappsink.h>
#include <gst/audio/audio.h>
#include <gst/gst.h>

namespace corvanel {
namespace {

// noAudio is atomic since a GStreamer thread sets it while the decode loop reads it.
struct DecodeGraph {
    GstElement* pipeline = nullptr;
    GstElement* convert = nullptr;
    std::atomic<bool> noAudio{false};
};

// Every stream is known and none reached the converter: a file without audio,
// whose converter would otherwise wait for data forever.
void checkAudioLinked(GstElement*, gpointer data) {
    auto* graph = static_cast<DecodeGraph*>(data);
    GstPad* target = gst_element_get_static_pad(graph->convert, "sink");
    if (!gst_pad_is_linked(target))
        graph->noAudio.store(true);
    gst_object_unref(target);
}

// Called for each pad the decoder exposes. The first audio pad finds the converter free and takes
// it; with two audio tracks and a video track, the second audio pad and the video pad each get a
// fakesink of their own.
void linkDecodedPad(GstElement*, GstPad* pad, gpointer data) {
    auto* graph = static_cast<DecodeGraph*>(data);
    const bool audio = gstPadCarriesAudio(pad);
    GstPad* target = gst_element_get_static_pad(graph->convert, "sink");
    if (audio && !gst_pad_is_linked(target)) {
        gst_pad_link(pad, target);
    } else {
        // Only the first audio stream is decoded; the others are dropped.
        GstElement* sink = gst_element_factory_make("fakesink", nullptr);
        g_object_set(sink, "sync", FALSE, "async", FALSE, nullptr);
        gst_bin_add(GST_BIN(graph->pipeline), sink);
        // An element added to a running pipeline does not take over its state by itself; until it
        // is raised, it would refuse the data.
        gst_element_sync_state_with_parent(sink);
        GstPad* sinkPad = gst_element_get_static_pad(sink, "sink");
        gst_pad_link(pad, sinkPad);
        gst_object_unref(sinkPad);
    }
    gst_object_unref(target);
}

// Takes the next error off the bus without waiting; nothing means none is queued. Other messages
// ahead of it are discarded.
std::optional<QString> popError(GstElement* pipeline) {
    GstBus* bus = gst_element_get_bus(pipeline);
    GstMessage* message = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR);
    gst_object_unref(bus);
    if (!message)
        return std::nullopt;
    GError* error = nullptr;
    gst_message_parse_error(message, &error, nullptr);
    QString text = error ? QString::fromUtf8(error->message) : QStringLiteral("The file could not be decoded");
    if (error)
        g_error_free(error);
    gst_message_unref(message);
    return text;
}

}  // namespace

std::optional<QString> AudioFileDecoder::decode(const QString& path, const FormatHandler& onFormat,
                                                const SamplesHandler& onSamples, const std::atomic<bool>* cancelled) {
    return decode(path, Options{}, onFormat, onSamples, cancelled);
}

// Runs until the stream or the span ends, the caller cancels or an error turns up. onFormat comes
// once, ahead of the first onSamples; a stream that ends with neither a buffer nor an error
// returns no failure and calls neither handler.
std::optional<QString> AudioFileDecoder::decode(const QString& path, const Options& options,
                                                const FormatHandler& onFormat, const SamplesHandler& onSamples,
                                                const std::atomic<bool>* cancelled) {
    if (!GstAudioEngine::ensureGStreamer())
        return QStringLiteral("GStreamer is not available");
    DecodeGraph graph;
    graph.pipeline = gst_pipeline_new("corvanel-decode");
    GstElement* source = gst_element_factory_make("filesrc", nullptr);
    GstElement* decoder = gst_element_factory_make("decodebin", nullptr);
    graph.convert = gst_element_factory_make("audioconvert", nullptr);
    GstElement* resample = gst_element_factory_make("audioresample", nullptr);
    GstElement* sink = gst_element_factory_make("appsink", nullptr);
    if (!source || !decoder || !graph.convert || !resample || !sink) {
        // Not yet in a bin, the new elements hold only a floating reference; sinking it first
        // gives a real one to release.
        for (GstElement* e : {source, decoder, graph.convert, resample, sink})
            if (e)
                gst_object_unref(gst_object_ref_sink(e));
        gst_object_unref(graph.pipeline);
        return QStringLiteral("Missing GStreamer elements for decoding");
    }
    g_object_set(source, "location", QFile::encodeName(path).constData(), nullptr);
    GstCaps* caps =
        gst_caps_from_string("audio/x-raw, format=(string)" GST_AUDIO_NE(F32) ", layout=(string)interleaved");
    if (options.sampleRate > 0)
        gst_caps_set_simple(caps, "rate", G_TYPE_INT, options.sampleRate, nullptr);
    if (options.mono)
        gst_caps_set_simple(caps, "channels", G_TYPE_INT, 1, nullptr);
    // A short queue keeps memory bounded: the decoder waits for the reader.
    g_object_set(sink, "caps", caps, "sync", FALSE, "max-buffers", 8u, "drop", FALSE, nullptr);
    gst_caps_unref(caps);
    gst_bin_add_many(GST_BIN(graph.pipeline), source, decoder, graph.convert, resample, sink, nullptr);
    gst_element_link(source, decoder);
    gst_element_link_many(graph.convert, resample, sink, nullptr);
    g_signal_connect(decoder, "pad-added", G_CALLBACK(linkDecodedPad), &graph);
    g_signal_connect(decoder, "no-more-pads", G_CALLBACK(checkAudioLinked), &graph);

    // The span in frames of the output; decoded frames before it are dropped.
    const double spanStart = std::isfinite(options.spanStart) && options.spanStart > 0 ? options.spanStart : 0.0;
    const double spanEnd = std::isfinite(options.spanEnd) && options.spanEnd > 0 ? options.spanEnd : -1.0;
    std::int64_t position = 0;
    std::int64_t firstFrame = 0;
    std::int64_t endFrame = -1;

    std::optional<QString> failure;
    if (gst_element_set_state(graph.pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        failure = popError(graph.pipeline).value_or(QStringLiteral("The file could not be decoded"));
    } else {
        bool formatKnown = false;
        int channels = 0;
        for (;;) {
            if (cancelled && cancelled->load()) {
                failure = QStringLiteral("Cancelled");
                break;
            }
            if (endFrame >= 0 && position >= endFrame)
                break;
            // Waits at most a quarter of a second, so that cancellation, a missing audio stream
            // and bus errors are noticed even when no data comes. A null sample means either the
            // end of the stream or a timeout.
            GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), GST_SECOND / 4);
            if (!sample) {
                if (gst_app_sink_is_eos(GST_APP_SINK(sink)))
                    break;
                if (graph.noAudio.load() && !formatKnown) {
                    failure = QStringLiteral("The file has no audio");
                    break;
                }
                if (auto error = popError(graph.pipeline)) {
                    failure = error;
                    break;
                }
                continue;
            }
            if (!formatKnown) {
                GstAudioInfo info;
                GstCaps* sampleCaps = gst_sample_get_caps(sample);
                if (!sampleCaps || !gst_audio_info_from_caps(&info, sampleCaps)) {
                    gst_sample_unref(sample);
                    failure = QStringLiteral("Invalid audio buffer format");
                    break;
                }
                channels = GST_AUDIO_INFO_CHANNELS(&info);
                const int rate = GST_AUDIO_INFO_RATE(&info);
                if (channels < 1 || rate < 1) {
                    gst_sample_unref(sample);
                    failure = QStringLiteral("Invalid audio buffer format");
                    break;
                }
                // The start rounds down and the end up, which keeps partly covered frames: at
                // 44100 Hz, 1.5 s gives frame 66150 and 2.00001 s (88200.441) gives 88201.
                firstFrame = std::int64_t(std::floor(spanStart * rate));
                if (spanEnd > 0)
                    endFrame = std::int64_t(std::ceil(spanEnd * rate));
                if (onFormat)
                    onFormat(rate, channels);
                formatKnown = true;
            }
            GstBuffer* buffer = gst_sample_get_buffer(sample);
            GstMapInfo map;
            if (buffer && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
                const std::int64_t frames = std::int64_t(map.size / (sizeof(float) * size_t(channels)));
                // Cuts the buffer to the span, counted from the buffer's own first frame. With
                // firstFrame 66150 and no end, a 1024-frame buffer at position 65536 gives from
                // 614 and to 1024, so 410 frames are handed on; in the next one, at 66560, from
                // clamps to 0.
                std::int64_t from = std::clamp<std::int64_t>(firstFrame - position, 0, frames);
                std::int64_t to = endFrame >= 0 ? std::clamp<std::int64_t>(endFrame - position, 0, frames) : frames;
                if (onSamples && to > from)
                    onSamples(reinterpret_cast<const float*>(map.data) + from * channels, to - from);
                position += frames;
                // The pointer given to onSamples is dead from here on; a handler that needs the
                // samples later must copy them.
                gst_buffer_unmap(buffer, &map);
            }
            gst_sample_unref(sample);
        }
        // Ended without a single buffer: an empty stream, or an error.
        if (!failure && !formatKnown)
            failure = popError(graph.pipeline);
    }
    // Stops the streaming threads, even one waiting on the full appsink queue, before the pipeline
    // and the graph they use go away.
    gst_element_set_state(graph.pipeline, GST_STATE_NULL);
    gst_object_unref(graph.pipeline);
    return failure;
}

}  // namespace corvanel
