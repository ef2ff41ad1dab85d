/*
 * Takes the audio format from a pad's caps event and keeps it for the buffers that follow, so the
 * event has to be handled before read() is used.
 */
#include "platform/media/GstAudioBufferReader.h"

namespace corvanel {
namespace {

CapturedAudioFormat::Sample sampleOf(const GstAudioInfo& info) {
    switch (GST_AUDIO_INFO_FORMAT(&info)) {
        case GST_AUDIO_FORMAT_S16:
            return CapturedAudioFormat::Sample::s16;
        case GST_AUDIO_FORMAT_S32:
            return CapturedAudioFormat::Sample::s32;
        case GST_AUDIO_FORMAT_F32:
            return CapturedAudioFormat::Sample::f32;
        case GST_AUDIO_FORMAT_F64:
            return CapturedAudioFormat::Sample::f64;
        default:
            return CapturedAudioFormat::Sample::other;  // S24, U8, big-endian...: not read
    }
}

}  // namespace

bool GstAudioBufferReader::readCaps(GstEvent* event) {
    if (GST_EVENT_TYPE(event) != GST_EVENT_CAPS)
        return false;
    GstCaps* caps = nullptr;
    gst_event_parse_caps(event, &caps);
    // Caps that can't be parsed clear hasInfo_, which makes readable() false; format_ then keeps
    // its earlier values.
    hasInfo_ = caps && gst_audio_info_from_caps(&info_, caps);
    if (hasInfo_) {
        format_.sample = sampleOf(info_);
        format_.channels = GST_AUDIO_INFO_CHANNELS(&info_);
        format_.sampleRate = GST_AUDIO_INFO_RATE(&info_);
        format_.interleaved = GST_AUDIO_INFO_LAYOUT(&info_) == GST_AUDIO_LAYOUT_INTERLEAVED;
    }
    // True means that this was a caps event, not that its format can be read; readable() tells
    // that.
    return true;
}

}  // namespace corvanel
