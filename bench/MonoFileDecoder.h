/*
 * Pulls decoded buffers out of a filesrc, decodebin, audioconvert and appsink pipeline and
 * averages the channels of each frame into one sample. The caller must have initialised GStreamer
 * first. The call blocks until the stream ends and holds the whole result in memory.
 */
#pragma once
// Decodes a whole audio file to mono float samples for the stage tools.

#include <QFile>
#include <QString>
#include <algorithm>
#include <gst/app/gstappsink.h>
#include <gst/audio/audio.h>
#include <gst/gst.h>
#include <vector>

namespace corvanel::bench {

// The whole file as mono float samples and its rate; empty on failure.
inline std::vector<float> decodeMono(const QString& path, int& rate) {
    GstElement* pipeline = gst_pipeline_new("replay");
    GstElement* source = gst_element_factory_make("filesrc", nullptr);
    GstElement* decoder = gst_element_factory_make("decodebin", nullptr);
    GstElement* convert = gst_element_factory_make("audioconvert", nullptr);
    GstElement* sink = gst_element_factory_make("appsink", nullptr);
    if (!pipeline || !source || !decoder || !convert || !sink)
        return {};
    g_object_set(source, "location", QFile::encodeName(path).constData(), nullptr);
    // Native-endian interleaved floats let the mapped bytes be read directly as float. Rate and
    // channel count stay open, so the file's own come through.
    GstCaps* caps = gst_caps_from_string("audio/x-raw, format=(string)" GST_AUDIO_NE(F32) ", layout=(string)interleaved");
    // Without sync the sink does not wait for the clock, so decoding runs faster than playback.
    g_object_set(sink, "caps", caps, "sync", FALSE, nullptr);
    gst_caps_unref(caps);
    // The bin takes ownership of the elements, so releasing the pipeline at the end releases them
    // too.
    gst_bin_add_many(GST_BIN(pipeline), source, decoder, convert, sink, nullptr);
    gst_element_link(source, decoder);
    gst_element_link(convert, sink);
    // decodebin adds its output pads only once it knows the stream, so this link has to wait for
    // the signal. After one pad is linked, further streams are ignored.
    g_signal_connect(decoder, "pad-added", G_CALLBACK(+[](GstElement*, GstPad* pad, gpointer data) {
                         GstPad* target = gst_element_get_static_pad(GST_ELEMENT(data), "sink");
                         if (!gst_pad_is_linked(target))
                             gst_pad_link(pad, target);
                         gst_object_unref(target);
                     }),
                     convert);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    std::vector<float> mono;
    rate = 0;
    // Blocks for the next buffer and returns null at the end of the stream, which ends the loop.
    while (GstSample* sample = gst_app_sink_pull_sample(GST_APP_SINK(sink))) {
        GstAudioInfo info;
        if (gst_audio_info_from_caps(&info, gst_sample_get_caps(sample))) {
            rate = GST_AUDIO_INFO_RATE(&info);
            const int channels = std::max(1, int(GST_AUDIO_INFO_CHANNELS(&info)));
            GstMapInfo map;
            GstBuffer* buffer = gst_sample_get_buffer(sample);
            if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
                const auto* f = reinterpret_cast<const float*>(map.data);
                // A frame is one sample per channel: 4096 bytes of stereo make 4096 / 4 / 2 = 512
                // frames.
                const size_t frames = map.size / sizeof(float) / size_t(channels);
                for (size_t i = 0; i < frames; ++i) {
                    float sum = 0;
                    for (int c = 0; c < channels; ++c)
                        sum += f[i * size_t(channels) + size_t(c)];
                    mono.push_back(sum / float(channels));
                }
                gst_buffer_unmap(buffer, &map);
            }
        }
        gst_sample_unref(sample);
    }
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return mono;
}

}  // namespace corvanel::bench
