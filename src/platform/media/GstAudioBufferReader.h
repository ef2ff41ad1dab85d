#pragma once

#include "platform/media/CapturedAudio.h"

#include <gst/audio/audio.h>
#include <gst/gst.h>
#include <cstdint>

namespace corvanel {

// The raw audio a pad carries, for its probe on the streaming thread: the
// format from the pad's caps event, and its buffers mapped for reading.
// S16, S32, F32 and F64 are read; any other sample type is `other`.
class GstAudioBufferReader {
public:
    GstAudioBufferReader() { gst_audio_info_init(&info_); }

    // Takes the format from a caps event; false for any other event.
    bool readCaps(GstEvent* event);
    // A format came and its samples are of a kind `sample` reads.
    bool readable() const { return hasInfo_ && format_.sample != CapturedAudioFormat::Sample::other; }
    const CapturedAudioFormat& format() const { return format_; }

    // Maps `buffer`, hands it to `use` and unmaps it; false when it could not
    // be mapped. The planes are valid only during the call.
    template <typename Use>
    bool read(GstBuffer* buffer, Use&& use) const {
        GstAudioBuffer audio;
        if (!buffer || !gst_audio_buffer_map(&audio, &info_, buffer, GST_MAP_READ))
            return false;
        CapturedAudioBuffer captured;
        captured.planes = const_cast<const void* const*>(audio.planes);
        captured.planeCount = audio.n_planes;
        captured.frames = int(audio.n_samples);
        captured.format = format_;
        use(captured);
        gst_audio_buffer_unmap(&audio);
        return true;
    }

    // The sample of `channel` at `frame`, scaled to -1...1 for integers
    // (not checked for being finite); 0 for a sample type not read.
    static float sample(const CapturedAudioBuffer& buffer, int channel, std::int64_t frame) {
        const bool interleaved = buffer.format.interleaved;
        const void* plane = interleaved ? buffer.planes[0] : buffer.planes[channel];
        const std::int64_t index = interleaved ? frame * buffer.format.channels + channel : frame;
        switch (buffer.format.sample) {
            case CapturedAudioFormat::Sample::s16:
                return float(static_cast<const gint16*>(plane)[index]) / 32767.0f;
            case CapturedAudioFormat::Sample::s32:
                return float(double(static_cast<const gint32*>(plane)[index]) / 2147483648.0);
            case CapturedAudioFormat::Sample::f64:
                return float(static_cast<const double*>(plane)[index]);
            case CapturedAudioFormat::Sample::f32:
                return static_cast<const float*>(plane)[index];
            case CapturedAudioFormat::Sample::other:
                break;
        }
        return 0.0f;
    }

private:
    GstAudioInfo info_;
    bool hasInfo_ = false;
    CapturedAudioFormat format_;
};

}  // namespace corvanel
