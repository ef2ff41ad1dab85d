/*
 * Copies the audio passing a pad to a tap function and lets the stream go on unchanged. A pad
 * probe follows caps and segment events to learn the format and times, then mixes each buffer it
 * can tap down to mono pieces. The tap and the pipeline reference share one mutex; the volume and
 * the installed flag are atomics, so the streaming thread reads them without locking.
 */
#include "platform/media/GstAudioOutputTap.h"

#include "platform/media/GstAudioBufferReader.h"

#include <gst/audio/audio.h>
#include <gst/gst.h>
#include <algorithm>
#include <cmath>
#include <vector>

namespace corvanel {

// Per item: what leaves the stretch, as mono float at stream times, scaled
// by the player's volume, which playbin applies only after it.
struct GstAudioOutputTap::Probe {
    static constexpr int kMaxFrames = 8192;
    std::shared_ptr<GstAudioOutputTap> slot;
    std::shared_ptr<std::atomic<quint64>> flow;  // buffers of this item that reached the output
    GstAudioBufferReader reader;
    GstSegment segment;
    // Stays set until a piece is handed over, so a break that arrives while no tap is installed is
    // still reported with the next piece.
    bool discontinuous = true;
    std::vector<float> mono = std::vector<float>(kMaxFrames);  // made once, with the item

    static double streamSeconds(const GstSegment& segment, GstClockTime pts) {
        // NaN stands for an unknown time and carries through the arithmetic on the piece times.
        if (!GST_CLOCK_TIME_IS_VALID(pts) || segment.format != GST_FORMAT_TIME)
            return std::nan("");
        const guint64 t = gst_segment_to_stream_time(&segment, GST_FORMAT_TIME, pts);
        return GST_CLOCK_TIME_IS_VALID(t) ? double(t) / GST_SECOND : std::nan("");
    }

    // Hands the mapped buffer to the tap as mono pieces of at most kMaxFrames.
    void tapBuffer(GstBuffer* buffer, CapturedAudioBuffer audio) {
        const int channels = std::max(1, audio.format.channels);
        audio.format.channels = channels;
        const int rate = int(audio.format.sampleRate);
        const int total = audio.frames;
        const float volume = slot->volume_.load(std::memory_order_relaxed);
        double start = streamSeconds(segment, GST_BUFFER_PTS(buffer));
        const double end = GST_BUFFER_DURATION_IS_VALID(buffer)
                               ? streamSeconds(segment, GST_BUFFER_PTS(buffer) + GST_BUFFER_DURATION(buffer))
                               : start + (rate > 0 ? double(total) / rate : 0.0);
        for (int first = 0; first < total && rate > 0; first += kMaxFrames) {
            const int frames = std::min(kMaxFrames, total - first);
            for (int f = 0; f < frames; ++f) {
                float sum = 0;
                for (int ch = 0; ch < channels; ++ch)
                    sum += GstAudioBufferReader::sample(audio, ch, first + f);
                const float v = sum / float(channels) * volume;
                // A mix that is not finite becomes silence, so the tap sees finite samples only.
                mono[size_t(f)] = std::isfinite(v) ? v : 0.0f;
            }
            // Piece times are shared out by frame position. With 20000 frames at 48000 Hz and
            // plain playback, the pieces hold 8192, 8192 and 3616 frames, and the second starts
            // 20000 / 48000 * 8192 / 20000 = 0.1707 s after the buffer.
            const double pieceStart = start + (end - start) * double(first) / total;
            const double pieceEnd = start + (end - start) * double(first + frames) / total;
            AudioOutputTapBuffer out;
            out.samples = mono.data();
            out.frames = frames;
            out.channels = 1;
            out.sampleRate = rate;
            out.streamTime = pieceStart;
            out.streamEndTime = pieceEnd;
            out.discontinuous = discontinuous;
            discontinuous = false;
            slot->tap_(out);
        }
    }

    static GstPadProbeReturn run(GstPad*, GstPadProbeInfo* info, gpointer data) {
        auto* self = static_cast<Probe*>(data);
        if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM) {
            GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
            if (self->reader.readCaps(event)) {
                self->discontinuous = true;
            } else if (GST_EVENT_TYPE(event) == GST_EVENT_SEGMENT) {
                const GstSegment* s = nullptr;
                gst_event_parse_segment(event, &s);
                if (s)
                    gst_segment_copy_into(s, &self->segment);
                self->discontinuous = true;
            } else if (GST_EVENT_TYPE(event) == GST_EVENT_FLUSH_STOP) {
                self->discontinuous = true;
            }
            return GST_PAD_PROBE_OK;
        }
        // Counted before any check on the tap, so the count also grows when nothing is tapped.
        self->flow->fetch_add(1, std::memory_order_relaxed);
        if (!self->slot->installed_.load(std::memory_order_acquire) || !self->reader.readable())
            return GST_PAD_PROBE_OK;
        GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
        // The streaming thread must not wait here: if another thread holds the lock, this buffer
        // skips the tap and plays on. The lock is kept while the tap runs, so the tap must not
        // call setTap, setPipeline or streamTime, which take the same mutex.
        std::unique_lock guard(self->slot->lock_, std::try_to_lock);
        if (!guard.owns_lock() || !self->slot->tap_ || !buffer)
            return GST_PAD_PROBE_OK;
        self->reader.read(buffer, [&](const CapturedAudioBuffer& mapped) { self->tapBuffer(buffer, mapped); });
        return GST_PAD_PROBE_OK;
    }
    static void destroy(gpointer data) { delete static_cast<Probe*>(data); }
};

GstAudioOutputTap::~GstAudioOutputTap() { setPipeline(nullptr); }

void GstAudioOutputTap::setTap(AudioOutputTapSource::OutputTap tap) {
    // Waits for a running tap call to end, so the old tap is not called once this returns.
    std::lock_guard guard(lock_);
    installed_.store(bool(tap), std::memory_order_release);
    tap_ = std::move(tap);
}

void GstAudioOutputTap::setPipeline(GstElement* pipeline) {
    GstElement* old = nullptr;
    {
        std::lock_guard guard(lock_);
        old = pipeline_;
        pipeline_ = pipeline ? GST_ELEMENT(gst_object_ref(pipeline)) : nullptr;
    }
    // Released outside the lock, because dropping the last reference can tear down the whole
    // pipeline.
    if (old)
        gst_object_unref(old);
}

std::optional<double> GstAudioOutputTap::streamTime() const {
    GstElement* pipeline = nullptr;
    {
        std::lock_guard guard(lock_);
        // The extra reference keeps the pipeline alive if setPipeline replaces it during the
        // query, and lets the query run unlocked, so streaming threads do not lose buffers to it.
        if (pipeline_)
            pipeline = GST_ELEMENT(gst_object_ref(pipeline_));
    }
    if (!pipeline)
        return std::nullopt;
    gint64 position = -1;
    const bool known = gst_element_query_position(pipeline, GST_FORMAT_TIME, &position) && position >= 0;
    gst_object_unref(pipeline);
    if (!known)
        return std::nullopt;
    return double(position) / GST_SECOND;
}

void GstAudioOutputTap::attach(const std::shared_ptr<GstAudioOutputTap>& tap, GstPad* pad,
                               std::shared_ptr<std::atomic<quint64>> flow) {
    auto* probe = new Probe;
    probe->slot = tap;
    probe->flow = std::move(flow);
    // Until a segment event arrives the format stays undefined, and stream times come out as NaN.
    gst_segment_init(&probe->segment, GST_FORMAT_UNDEFINED);
    // The pad owns the probe from here and deletes it through destroy. Flush events need their own
    // flag, since the downstream event flag does not include them.
    gst_pad_add_probe(pad,
                      GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM |
                                      GST_PAD_PROBE_TYPE_EVENT_FLUSH),
                      &Probe::run, probe, &Probe::destroy);
}

}  // namespace corvanel
