/*
 * Supplies an engine with a sink that records what it plays, and optionally with a clock that the
 * test steps by hand. engineOptions() hands both over; the streaming thread then enters newSample,
 * which stores buffers, samples and the peak under lock_, while the test thread reads copies
 * through the accessors. With the test clock the sink waits for each buffer's time, so playback
 * moves on through advance(). Without it the sink takes buffers as fast as they arrive.
 */
#pragma once

#include "platform/media/GstAudioEngine.h"

#include <gst/app/gstappsink.h>
#include <gst/audio/audio.h>
#include <gst/check/gsttestclock.h>
#include <gst/gst.h>
#include <QDeadlineTimer>
#include <atomic>
#include <cmath>
#include <mutex>
#include <vector>

namespace corvanel::test {

// The output of an engine under test: an appsink that keeps what reaches it,
// and, for playback in pipeline time, a GstTestClock that only moves when
// the test moves it.
class PipelineTestOutput {
public:
    struct Buffer {
        double streamTime = 0;  // seconds of the item
        int frames = 0;
        float firstSample = 0;
    };

    explicit PipelineTestOutput(bool inPipelineTime) {
        // GStreamer has to be initialized before the clock object can be created.
        GstAudioEngine::ensureGStreamer();
        if (inPipelineTime)
            testClock_ = gst_test_clock_new();
        sync_ = inPipelineTime;
    }
    ~PipelineTestOutput() {
        if (testClock_)
            gst_object_unref(testClock_);
    }

    GstAudioEngine::Options engineOptions() {
        GstAudioEngine::Options options;
        // The lambda keeps a pointer to this object, and so do the sink's callbacks, so it must
        // outlive the engine and stay at the same address.
        options.makeSink = [this] { return makeSink(); };
        options.clock = testClock_;
        return options;
    }

    std::vector<Buffer> buffers() const {
        std::lock_guard<std::mutex> guard(lock_);
        return buffers_;
    }
    size_t bufferCount() const {
        std::lock_guard<std::mutex> guard(lock_);
        return buffers_.size();
    }
    std::vector<float> samples() const {
        std::lock_guard<std::mutex> guard(lock_);
        return samples_;
    }
    float peak() const {
        std::lock_guard<std::mutex> guard(lock_);
        return peak_;
    }
    void clear() {
        std::lock_guard<std::mutex> guard(lock_);
        buffers_.clear();
        samples_.clear();
        peak_ = 0;
        eos_.store(false);
    }
    bool sawEndOfStream() const { return eos_.load(); }

    // Moves pipeline time forward by `seconds`, letting the sink render
    // every buffer that falls due on the way.
    void advance(double seconds) {
        // Needs an object built for pipeline time; otherwise there is no test clock here.
        auto* clock = GST_TEST_CLOCK(testClock_);
        const GstClockTime target = gst_clock_get_time(testClock_) + GstClockTime(std::llround(seconds * GST_SECOND));
        for (;;) {
            // The sink blocks on the clock for each buffer; none waiting
            // means it is paused or has finished.
            if (!gst_test_clock_timed_wait_for_multiple_pending_ids(clock, 1, 250, nullptr))
                break;
            const GstClockTime next = gst_test_clock_get_next_entry_time(clock);
            // A buffer due exactly at the target is still played. From 1.0 s, advance(0.5)
            // releases waits for 1.2 and 1.5 s, leaves one for 1.6 s pending and ends at 1.5 s.
            if (next == GST_CLOCK_TIME_NONE || next > target)
                break;
            // A buffer may already be due, and a test clock must not be set back, so the time is
            // changed only when it moves forward.
            if (next > gst_clock_get_time(testClock_))
                gst_test_clock_set_time(clock, next);
            gst_test_clock_process_next_clock_id(clock);
        }
        if (target > gst_clock_get_time(testClock_))
            gst_test_clock_set_time(clock, target);
    }

private:
    GstElement* makeSink() {
        GstElement* sink = gst_element_factory_make("appsink", nullptr);
        GstCaps* caps =
            gst_caps_from_string("audio/x-raw, format=(string)" GST_AUDIO_NE(F32) ", layout=(string)interleaved");
        g_object_set(sink, "caps", caps, "sync", sync_ ? TRUE : FALSE, nullptr);
        gst_caps_unref(caps);
        GstAppSinkCallbacks callbacks{};
        callbacks.new_sample = &PipelineTestOutput::newSample;
        callbacks.eos = [](GstAppSink*, gpointer data) { static_cast<PipelineTestOutput*>(data)->eos_.store(true); };
        gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, this, nullptr);
        return sink;
    }

    static GstFlowReturn newSample(GstAppSink* sink, gpointer data) {
        auto* self = static_cast<PipelineTestOutput*>(data);
        // The pulled sample belongs to this function, while the buffer, segment and caps taken
        // from it are borrowed, so it is released last.
        GstSample* sample = gst_app_sink_pull_sample(sink);
        if (!sample)
            return GST_FLOW_ERROR;
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        const GstSegment* segment = gst_sample_get_segment(sample);
        GstAudioInfo info;
        gst_audio_info_from_caps(&info, gst_sample_get_caps(sample));
        // At least 1, as the frame count divides by it.
        const int channels = std::max(1, int(GST_AUDIO_INFO_CHANNELS(&info)));
        GstMapInfo map;
        if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
            // The sink's caps admit only interleaved native-endian 32-bit floats, which makes this
            // cast valid.
            const auto* f = reinterpret_cast<const float*>(map.data);
            const size_t count = map.size / sizeof(float);
            Buffer b;
            b.frames = int(count / size_t(channels));
            b.firstSample = count ? f[0] : 0.0f;
            const guint64 stream = gst_segment_to_stream_time(segment, GST_FORMAT_TIME, GST_BUFFER_PTS(buffer));
            // A timestamp outside the segment has no stream time and is stored as -1.
            b.streamTime = stream == GST_CLOCK_TIME_NONE ? -1.0 : double(stream) / double(GST_SECOND);
            std::lock_guard<std::mutex> guard(self->lock_);
            self->buffers_.push_back(b);
            for (size_t i = 0; i < count; ++i)
                self->peak_ = std::max(self->peak_, std::fabs(f[i]));
            if (self->keepSamples_)
                self->samples_.insert(self->samples_.end(), f, f + count);
            gst_buffer_unmap(buffer, &map);
        }
        gst_sample_unref(sample);
        return GST_FLOW_OK;
    }

    GstClock* testClock_ = nullptr;
    bool sync_ = false;
    bool keepSamples_ = true;
    mutable std::mutex lock_;
    std::vector<Buffer> buffers_;
    std::vector<float> samples_;
    float peak_ = 0;
    std::atomic<bool> eos_{false};
};

}  // namespace corvanel::test
