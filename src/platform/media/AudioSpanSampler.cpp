/*
 * Cuts short mono stretches out of an audio file with a private GStreamer pipeline that ends in an
 * appsink. read() prerolls the pipeline, waits until a duration is known, then makes one flushing
 * seek per fraction and pulls samples until the span is full or the stream ends. The waits for
 * state and samples last a tenth of a second at a time, so cancellation, the time limit and bus
 * errors are noticed in between. A failure at any stage gives up the whole result, spans already
 * read included.
 */
#include "platform/media/AudioSpanSampler.h"

#include "platform/media/GstAudioEngine.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <gst/app/gstappsink.h>
#include <gst/audio/audio.h>
#include <gst/gst.h>

namespace corvanel {
namespace {

// Bounds the search for a duration: after 200 rounds without one, read() gives up even if time is
// left.
constexpr int kMostPullsForTheLength = 200;

// Owns the pipeline for the length of read(), so that every return path shuts it down. convert is
// only borrowed for linkPad; once added, the bin owns it.
struct Graph {
    GstElement* pipeline = nullptr;
    GstElement* convert = nullptr;
    ~Graph() {
        // Going to NULL stops the streaming threads before the reference is dropped; a running
        // pipeline must not be freed, and linkPad holds a pointer to this object.
        if (pipeline) {
            gst_element_set_state(pipeline, GST_STATE_NULL);
            gst_object_unref(pipeline);
        }
    }
};

// Called for each stream the decoder finds. The first audio pad takes the converter's input; later
// audio pads and other streams stay unlinked.
void linkPad(GstElement*, GstPad* pad, gpointer data) {
    auto* graph = static_cast<Graph*>(data);
    const bool audio = gstPadCarriesAudio(pad);
    GstPad* target = gst_element_get_static_pad(graph->convert, "sink");
    if (audio && !gst_pad_is_linked(target))
        gst_pad_link(pad, target);
    gst_object_unref(target);
}

// Popping with a filter also discards other messages queued ahead of an error, so they don't pile
// up during the polling loops.
bool hasError(GstElement* pipeline) {
    GstBus* bus = gst_element_get_bus(pipeline);
    GstMessage* message = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR);
    gst_object_unref(bus);
    if (!message)
        return false;
    gst_message_unref(message);
    return true;
}

}  // namespace

std::optional<AudioSpanSampler::Result> AudioSpanSampler::read(const QString& path,
                                                               const std::vector<double>& fractions, double length,
                                                               const CancellationToken& token, double timeLimit) {
    const QFileInfo info(path);
    if (!info.isFile() || !info.isReadable() || !(length > 0) || !GstAudioEngine::ensureGStreamer())
        return std::nullopt;
    QElapsedTimer clock;
    clock.start();
    const auto overTime = [&] { return token.isCancelled() || double(clock.elapsed()) / 1000.0 > timeLimit; };

    Graph graph;
    graph.pipeline = gst_pipeline_new("corvanel-span-sampler");
    GstElement* source = gst_element_factory_make("filesrc", nullptr);
    GstElement* decoder = gst_element_factory_make("decodebin", nullptr);
    graph.convert = gst_element_factory_make("audioconvert", nullptr);
    GstElement* resample = gst_element_factory_make("audioresample", nullptr);
    GstElement* sink = gst_element_factory_make("appsink", nullptr);
    if (!source || !decoder || !graph.convert || !resample || !sink) {
        // Elements not yet in the bin have floating references: sinking one and then dropping it
        // frees it. The pipeline itself is left to Graph.
        for (GstElement* e : {source, decoder, graph.convert, resample, sink})
            if (e)
                gst_object_unref(gst_object_ref_sink(e));
        return std::nullopt;
    }
    g_object_set(source, "location", QFile::encodeName(path).constData(), nullptr);
    GstCaps* caps = gst_caps_from_string("audio/x-raw, format=(string)" GST_AUDIO_NE(F32)
                                         ", layout=(string)interleaved, channels=(int)1, rate=(int)16000");
    // At most 8 buffers wait in the sink. With drop off the decoder then blocks instead of losing
    // samples, and with sync off buffers come as fast as they are decoded.
    g_object_set(sink, "caps", caps, "sync", FALSE, "max-buffers", 8u, "drop", FALSE, nullptr);
    gst_caps_unref(caps);
    gst_bin_add_many(GST_BIN(graph.pipeline), source, decoder, graph.convert, resample, sink, nullptr);
    gst_element_link(source, decoder);
    gst_element_link_many(graph.convert, resample, sink, nullptr);
    g_signal_connect(decoder, "pad-added", G_CALLBACK(linkPad), &graph);

    if (gst_element_set_state(graph.pipeline, GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE)
        return std::nullopt;
    // Preroll, a little at a time so that cancellation is seen.
    for (;;) {
        GstState state = GST_STATE_NULL;
        const GstStateChangeReturn r = gst_element_get_state(graph.pipeline, &state, nullptr, GST_SECOND / 10);
        if (r == GST_STATE_CHANGE_FAILURE || hasError(graph.pipeline) || overTime())
            return std::nullopt;
        if (r == GST_STATE_CHANGE_SUCCESS || r == GST_STATE_CHANGE_NO_PREROLL)
            break;
    }
    if (gst_element_set_state(graph.pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
        return std::nullopt;
    // A bare MP3 stream has no header with its length: the parser estimates it
    // from the frames it has read, so some are decoded (and dropped) first.
    gint64 nanos = 0;
    for (int pulls = 0; !gst_element_query_duration(graph.pipeline, GST_FORMAT_TIME, &nanos) || nanos <= 0; ++pulls) {
        if (pulls == kMostPullsForTheLength || overTime() || hasError(graph.pipeline) ||
            gst_app_sink_is_eos(GST_APP_SINK(sink)))
            return std::nullopt;
        if (GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), GST_SECOND / 10))
            gst_sample_unref(sample);
    }
    Result result;
    result.duration = double(nanos) / double(GST_SECOND);

    // Example: a length of 2.5 seconds is 2.5 · 16000 = 40000 samples.
    const std::size_t wanted = std::size_t(std::llround(length * kSampleRate));
    for (double fraction : fractions) {
        // A fraction that is not finite counts as 0 and others are held to 0...1; 0.25 of a 200
        // second file seeks to 50 s.
        const double at = std::clamp(std::isfinite(fraction) ? fraction : 0.0, 0.0, 1.0) * result.duration;
        if (!gst_element_seek_simple(graph.pipeline, GST_FORMAT_TIME,
                                     GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
                                     gint64(at * double(GST_SECOND))))
            return std::nullopt;
        std::vector<float> span;
        span.reserve(wanted);
        while (span.size() < wanted) {
            if (overTime() || hasError(graph.pipeline))
                return std::nullopt;
            GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), GST_SECOND / 10);
            if (!sample) {
                // The end of the stream leaves a short, possibly empty, span and is not a failure.
                if (gst_app_sink_is_eos(GST_APP_SINK(sink)))
                    break;
                continue;
            }
            GstBuffer* buffer = gst_sample_get_buffer(sample);
            GstMapInfo map;
            if (buffer && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
                // Buffers from before the seek landed are skipped.
                const GstClockTime pts = GST_BUFFER_PTS(buffer);
                const std::size_t frames = map.size / sizeof(float);
                std::size_t from = 0;
                if (GST_CLOCK_TIME_IS_VALID(pts)) {
                    const double ptsSeconds = double(pts) / double(GST_SECOND);
                    // With at = 10 s, a buffer of 1600 frames stamped 9.9375 s loses its first
                    // 0.0625 · 16000 = 1000 frames; one that ends before 9.95 s is dropped whole.
                    if (ptsSeconds + double(frames) / kSampleRate < at - 0.05)
                        from = frames;
                    else if (ptsSeconds < at)
                        from = std::min(frames, std::size_t((at - ptsSeconds) * kSampleRate));
                }
                const auto* data = reinterpret_cast<const float*>(map.data);
                const std::size_t take = std::min(frames - from, wanted - span.size());
                span.insert(span.end(), data + from, data + from + take);
                gst_buffer_unmap(buffer, &map);
            }
            gst_sample_unref(sample);
        }
        // A NaN or infinite sample becomes silence, so that it can't spoil sums made over the
        // span.
        for (float& s : span)
            if (!std::isfinite(s))
                s = 0.0f;
        result.spans.push_back(std::move(span));
    }
    return result;
}

}  // namespace corvanel
