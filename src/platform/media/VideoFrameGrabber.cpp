/*
 * Pulls one still picture out of a media file by running a short-lived GStreamer pipeline just far
 * enough to decode its first frame. The caller's thread builds filesrc and decodebin, then waits
 * on the bus, while a streaming thread reacts to each decoded pad by attaching either the video
 * branch or a discarding sink. The two sides share a Branches object on the caller's stack, so the
 * pipeline has to be stopped before that object goes away. The prerolled sample is copied into
 * plain memory, and shrunk only after teardown.
 */
#include "platform/media/VideoFrameGrabber.h"

#include "platform/media/SystemMediaProbe.h"

#include <QFile>
#include <QFileInfo>
#include <atomic>

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>

namespace corvanel {
namespace {

// Shared with the streaming thread that announces decodebin's pads.
struct Branches {
    GstElement* pipeline = nullptr;
    // Borrowed from the pipeline, which owns it; valid only until the pipeline is released.
    GstElement* appsink = nullptr;  // set once the video branch exists
    std::atomic<bool> video{false};
};

GstElement* makeVideoBranch(GstElement* pipeline, GstElement** sinkOut) {
    GstElement* bin = gst_bin_new(nullptr);
    GstElement* convert = gst_element_factory_make("videoconvert", nullptr);
    GstElement* flip = gst_element_factory_make("videoflip", nullptr);
    GstElement* scale = gst_element_factory_make("videoscale", nullptr);
    GstElement* convert2 = gst_element_factory_make("videoconvert", nullptr);
    GstElement* sink = gst_element_factory_make("appsink", nullptr);
    // Nothing is in the bin yet, so each element that was created has to be released by itself;
    // once they are added below, releasing the bin releases them too.
    if (!convert || !flip || !scale || !convert2 || !sink) {
        for (GstElement* e : {convert, flip, scale, convert2, sink})
            if (e)
                gst_object_unref(e);
        gst_object_unref(bin);
        return nullptr;
    }
    // "auto": follow the stream's image-orientation tag.
    gst_util_set_object_arg(G_OBJECT(flip), "video-direction", "auto");
    // Square pixels make videoscale stretch anamorphic video to its display shape, and RGBx fixes
    // four bytes per pixel, which the copying and scaling code relies on.
    GstCaps* caps = gst_caps_from_string("video/x-raw,format=RGBx,pixel-aspect-ratio=1/1");
    g_object_set(sink, "caps", caps, "sync", FALSE, "max-buffers", 1u, "drop", TRUE, nullptr);
    gst_caps_unref(caps);
    gst_bin_add_many(GST_BIN(bin), convert, flip, scale, convert2, sink, nullptr);
    if (!gst_element_link_many(convert, flip, scale, convert2, sink, nullptr)) {
        gst_object_unref(bin);
        return nullptr;
    }
    // A bin has no pads of its own, so the first converter's input is exposed as "sink", the name
    // onPadAdded looks up on either kind of target.
    GstPad* target = gst_element_get_static_pad(convert, "sink");
    gst_element_add_pad(bin, gst_ghost_pad_new("sink", target));
    gst_object_unref(target);
    gst_bin_add(GST_BIN(pipeline), bin);
    *sinkOut = sink;
    return bin;
}

void onPadAdded(GstElement*, GstPad* pad, gpointer data) {
    auto* branches = static_cast<Branches*>(data);
    // Current caps exist only once the pad has negotiated; otherwise the query tells what it could
    // produce. Either call returns a reference that must be released.
    GstCaps* caps = gst_pad_get_current_caps(pad);
    if (!caps)
        caps = gst_pad_query_caps(pad, nullptr);
    // The name points into the caps, so it has to be compared before they are released.
    const gchar* name =
        caps && gst_caps_get_size(caps) > 0 ? gst_structure_get_name(gst_caps_get_structure(caps, 0)) : "";
    const bool isVideo = g_str_has_prefix(name, "video/x-raw");
    if (caps)
        gst_caps_unref(caps);

    GstElement* target = nullptr;
    GstElement* sink = nullptr;
    // The test order matters: an audio pad must not claim the flag. exchange returns the old
    // value, so only the first video pad builds a branch.
    if (isVideo && !branches->video.exchange(true))
        target = makeVideoBranch(branches->pipeline, &sink);
    if (!target) {
        // Other streams (audio, a second video) run into a sink that drops them.
        target = gst_element_factory_make("fakesink", nullptr);
        if (!target)
            return;
        g_object_set(target, "sync", FALSE, nullptr);
        gst_bin_add(GST_BIN(branches->pipeline), target);
    }
    // An element added to a pipeline that is already changing state stays in NULL until synced,
    // and would not accept data.
    gst_element_sync_state_with_parent(target);
    GstPad* sinkPad = gst_element_get_static_pad(target, "sink");
    gst_pad_link(pad, sinkPad);
    gst_object_unref(sinkPad);
    if (sink)
        branches->appsink = sink;
}

// Copies the pixels out, so the result outlives the sample. Caps and buffer are borrowed from the
// sample and are not released here.
std::optional<VideoFrame> frameFromSample(GstSample* sample) {
    GstCaps* caps = gst_sample_get_caps(sample);
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstVideoInfo info;
    if (!caps || !buffer || !gst_video_info_from_caps(&info, caps))
        return std::nullopt;
    GstVideoFrame frame;
    if (!gst_video_frame_map(&frame, &info, buffer, GST_MAP_READ))
        return std::nullopt;
    VideoFrame result;
    result.width = GST_VIDEO_FRAME_WIDTH(&frame);
    result.height = GST_VIDEO_FRAME_HEIGHT(&frame);
    result.bytesPerLine = result.width * 4;
    const int stride = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0);
    const auto* pixels = static_cast<const char*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0));
    result.pixels.resize(qsizetype(result.bytesPerLine) * result.height);
    // Rows are copied one at a time because the mapped stride may be larger than width * 4; the
    // result is tightly packed.
    for (int y = 0; y < result.height; ++y)
        memcpy(result.pixels.data() + qsizetype(y) * result.bytesPerLine, pixels + qsizetype(y) * stride,
               size_t(result.bytesPerLine));
    gst_video_frame_unmap(&frame);
    if (result.width <= 0 || result.height <= 0)
        return std::nullopt;
    return result;
}

// Nearest-neighbour would alias badly; a box filter over whole source pixels
// is enough for a still and needs no extra library.
VideoFrame scaledToFit(const VideoFrame& frame, const QSize& maxSize) {
    // An invalid size, such as a default QSize, means no limit. Smaller frames are never enlarged.
    if (!maxSize.isValid() || (frame.width <= maxSize.width() && frame.height <= maxSize.height()))
        return frame;
    // The tighter side decides: 1920x1080 into 320x320 gives min(0.167, 0.296), hence 320x180.
    const double factor = std::min(double(maxSize.width()) / frame.width, double(maxSize.height()) / frame.height);
    VideoFrame out;
    out.width = std::max(1, int(std::lround(frame.width * factor)));
    out.height = std::max(1, int(std::lround(frame.height * factor)));
    out.bytesPerLine = out.width * 4;
    out.pixels.resize(qsizetype(out.bytesPerLine) * out.height);
    const auto* src = reinterpret_cast<const uchar*>(frame.pixels.constData());
    auto* dst = reinterpret_cast<uchar*>(out.pixels.data());
    for (int y = 0; y < out.height; ++y) {
        // Each output row averages source rows y0 up to but excluding y1. From 1080 to 180 rows,
        // row 1 covers 6 to 11. The 64-bit product avoids overflow, and at least one row keeps the
        // divisor above zero.
        const int y0 = int(qint64(y) * frame.height / out.height);
        const int y1 = std::max(y0 + 1, int(qint64(y + 1) * frame.height / out.height));
        for (int x = 0; x < out.width; ++x) {
            const int x0 = int(qint64(x) * frame.width / out.width);
            const int x1 = std::max(x0 + 1, int(qint64(x + 1) * frame.width / out.width));
            quint64 sum[4] = {0, 0, 0, 0};
            for (int sy = y0; sy < y1; ++sy) {
                const uchar* row = src + qsizetype(sy) * frame.bytesPerLine;
                for (int sx = x0; sx < x1; ++sx)
                    for (int c = 0; c < 4; ++c)
                        sum[c] += row[sx * 4 + c];
            }
            const quint64 count = quint64(y1 - y0) * quint64(x1 - x0);
            uchar* px = dst + qsizetype(y) * out.bytesPerLine + x * 4;
            for (int c = 0; c < 4; ++c)
                px[c] = uchar(sum[c] / count);
        }
    }
    return out;
}

}  // namespace

// Blocks until preroll finishes, fails or times out, and returns nullopt when no frame was
// obtained.
std::optional<VideoFrame> VideoFrameGrabber::firstFrame(const QString& path, const QSize& maxSize,
                                                        double timeoutSeconds) {
    if (!SystemMediaProbe::ensureGStreamer() || !QFileInfo(path).isFile())
        return std::nullopt;
    GstElement* pipeline = gst_pipeline_new(nullptr);
    GstElement* source = gst_element_factory_make("filesrc", nullptr);
    GstElement* decode = gst_element_factory_make("decodebin", nullptr);
    if (!pipeline || !source || !decode) {
        for (GstElement* e : {pipeline, source, decode})
            if (e)
                gst_object_unref(e);
        return std::nullopt;
    }
    const QByteArray location = QFile::encodeName(path);
    g_object_set(source, "location", location.constData(), nullptr);
    gst_bin_add_many(GST_BIN(pipeline), source, decode, nullptr);
    // decodebin has no output pads until it has recognised the streams, so the rest is linked from
    // the pad-added handler.
    gst_element_link(source, decode);

    Branches branches;
    branches.pipeline = pipeline;
    const gulong handler = g_signal_connect(decode, "pad-added", G_CALLBACK(onPadAdded), &branches);

    std::optional<VideoFrame> result;
    GstBus* bus = gst_element_get_bus(pipeline);
    // PAUSED is enough: sinks preroll by holding their first buffer, and nothing plays on.
    if (gst_element_set_state(pipeline, GST_STATE_PAUSED) != GST_STATE_CHANGE_FAILURE) {
        // Clamped because converting a negative double to the unsigned nanosecond count is
        // undefined; 2.5 becomes 2500000000.
        const GstClockTime timeout = GstClockTime(std::max(0.0, timeoutSeconds) * GST_SECOND);
        const auto types = GstMessageType(GST_MESSAGE_ASYNC_DONE | GST_MESSAGE_ERROR | GST_MESSAGE_EOS);
        if (GstMessage* message = gst_bus_timed_pop_filtered(bus, timeout, types)) {
            if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ASYNC_DONE && branches.appsink) {
                // Preroll is already complete at this point, hence the zero wait.
                if (GstSample* sample = gst_app_sink_try_pull_preroll(GST_APP_SINK(branches.appsink), 0)) {
                    result = frameFromSample(sample);
                    gst_sample_unref(sample);
                }
            }
            gst_message_unref(message);
        }
    }
    // Going to NULL stops the streaming threads, so the handler can no longer touch branches. The
    // disconnect comes before the pipeline's release because the pipeline owns decode.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    g_signal_handler_disconnect(decode, handler);
    gst_object_unref(bus);
    gst_object_unref(pipeline);
    if (result)
        result = scaledToFit(*result, maxSize);
    return result;
}

}  // namespace corvanel
