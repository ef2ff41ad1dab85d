/*
 * Wraps a list of AudioProcessors in one in-place GstBaseTransform, registered as a GObject type
 * in C style. makeProcessorElement hands over the stages, caps negotiation then prepares them for
 * a rate and channel count, and buffers are mapped once and passed through the stages in order.
 * nextTimestamp links the buffers to the end of the stream: they move it on, and it then dates the
 * extra buffer that drains the stages' delay. A flush clears both the stages and that time.
 */
#include "platform/media/GstProcessorElement.h"

#include "platform/media/AudioProcessor.h"

#include <gst/audio/audio.h>
#include <gst/base/gstbasetransform.h>
#include <cstring>
#include <vector>

namespace {

using corvanel::AudioProcessor;
using Stages = std::vector<std::shared_ptr<AudioProcessor>>;

struct CorvanelProcessor {
    GstBaseTransform parent;
    // A plain pointer, because GObject allocates this struct as raw memory and runs no C++
    // constructor on it; finalize deletes the list.
    Stages* stages;  // in order; none is null
    int rate;
    int channels;
    // The end of the last buffer that had both a time and a duration; GST_CLOCK_TIME_NONE before
    // the first one and after a flush.
    GstClockTime nextTimestamp;
};

struct CorvanelProcessorClass {
    GstBaseTransformClass parent_class;
};

GType corvanel_processor_get_type();
// Defines corvanel_processor_get_type and the corvanel_processor_parent_class that sinkEvent and
// finalize chain up to. It finds the class_init and init functions by their names, so these must
// keep the prefix.
G_DEFINE_TYPE(CorvanelProcessor, corvanel_processor, GST_TYPE_BASE_TRANSFORM)

#define CORVANEL_PROCESSOR(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), corvanel_processor_get_type(), CorvanelProcessor))

const char* const kCaps = "audio/x-raw, format=(string)" GST_AUDIO_NE(F32) ", layout=(string)interleaved, "
                          "rate=(int)[1, MAX], channels=(int)[1, MAX]";

bool hasStages(const CorvanelProcessor* self) { return self->stages && !self->stages->empty(); }

gboolean setCaps(GstBaseTransform* trans, GstCaps* incaps, GstCaps*) {
    auto* self = CORVANEL_PROCESSOR(trans);
    GstAudioInfo info;
    if (!gst_audio_info_from_caps(&info, incaps))
        return FALSE;
    self->rate = GST_AUDIO_INFO_RATE(&info);
    self->channels = GST_AUDIO_INFO_CHANNELS(&info);
    // The stages learn the format here, before the first buffer, and again whenever new caps are
    // set.
    if (self->stages)
        for (const auto& p : *self->stages)
            p->prepare(self->rate, self->channels);
    return TRUE;
}

GstFlowReturn transformInPlace(GstBaseTransform* trans, GstBuffer* buffer) {
    auto* self = CORVANEL_PROCESSOR(trans);
    // Noted even when there is nothing to process.
    if (GST_BUFFER_PTS_IS_VALID(buffer) && GST_BUFFER_DURATION_IS_VALID(buffer))
        self->nextTimestamp = GST_BUFFER_PTS(buffer) + GST_BUFFER_DURATION(buffer);
    if (!hasStages(self) || self->channels <= 0)
        return GST_FLOW_OK;
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READWRITE))
        return GST_FLOW_ERROR;
    // A frame is one sample per channel: 4096 bytes of stereo floats are 4096 / (4 * 2) = 512
    // frames. The check above keeps the divisor from being zero.
    const int frames = int(map.size / (sizeof(float) * size_t(self->channels)));
    // Every stage over the buffer while it is mapped and warm in the cache.
    for (const auto& p : *self->stages)
        p->process(reinterpret_cast<float*>(map.data), frames);
    gst_buffer_unmap(buffer, &map);
    return GST_FLOW_OK;
}

// Pushes what the stages still hold, so the end of the stream is heard.
void pushTail(CorvanelProcessor* self) {
    if (!hasStages(self) || self->channels <= 0 || self->rate <= 0)
        return;
    // Delays in series add up: stages of 100 and 50 frames hold back 150 frames together.
    int frames = 0;
    for (const auto& p : *self->stages)
        frames += p->latencyFrames();
    if (frames <= 0)
        return;
    const gsize size = gsize(frames) * gsize(self->channels) * sizeof(float);
    GstBuffer* buffer = gst_buffer_new_allocate(nullptr, size, nullptr);
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_WRITE)) {
        gst_buffer_unref(buffer);
        return;
    }
    // Silence goes in and pushes out what the stages hold; as many frames come out as were
    // delayed.
    std::memset(map.data, 0, size);
    for (const auto& p : *self->stages)
        p->process(reinterpret_cast<float*>(map.data), frames);
    gst_buffer_unmap(buffer, &map);
    GST_BUFFER_PTS(buffer) = self->nextTimestamp;
    // 480 frames at 48000 Hz last 10 ms. The scaling helper keeps the product of frames and
    // nanoseconds from overflowing.
    GST_BUFFER_DURATION(buffer) = gst_util_uint64_scale_int(GstClockTime(frames), GST_SECOND, self->rate);
    gst_pad_push(GST_BASE_TRANSFORM_SRC_PAD(&self->parent), buffer);
}

gboolean sinkEvent(GstBaseTransform* trans, GstEvent* event) {
    auto* self = CORVANEL_PROCESSOR(trans);
    switch (GST_EVENT_TYPE(event)) {
        case GST_EVENT_FLUSH_STOP:
            if (self->stages)
                for (const auto& p : *self->stages)
                    p->reset();
            self->nextTimestamp = GST_CLOCK_TIME_NONE;
            break;
        case GST_EVENT_EOS:
            // The tail has to go out before the parent class forwards the event, since pads take
            // no more data after the end of the stream.
            pushTail(self);
            break;
        default:
            break;
    }
    return GST_BASE_TRANSFORM_CLASS(corvanel_processor_parent_class)->sink_event(trans, event);
}

void finalize(GObject* object) {
    auto* self = CORVANEL_PROCESSOR(object);
    delete self->stages;
    self->stages = nullptr;
    // The parent's finalize comes last, once our own member is released.
    G_OBJECT_CLASS(corvanel_processor_parent_class)->finalize(object);
}

void corvanel_processor_class_init(CorvanelProcessorClass* klass) {
    auto* objectClass = G_OBJECT_CLASS(klass);
    auto* elementClass = GST_ELEMENT_CLASS(klass);
    auto* transClass = GST_BASE_TRANSFORM_CLASS(klass);
    objectClass->finalize = finalize;
    GstCaps* caps = gst_caps_from_string(kCaps);
    gst_element_class_add_pad_template(elementClass, gst_pad_template_new("sink", GST_PAD_SINK, GST_PAD_ALWAYS, caps));
    gst_element_class_add_pad_template(elementClass, gst_pad_template_new("src", GST_PAD_SRC, GST_PAD_ALWAYS, caps));
    gst_caps_unref(caps);
    gst_element_class_set_static_metadata(elementClass, "Corvanel output processing", "Filter/Effect/Audio",
                                          "Equalizer, volume and peak limiting of the audio backend", "Corvanel");
    transClass->set_caps = setCaps;
    transClass->transform_ip = transformInPlace;
    transClass->sink_event = sinkEvent;
    // With equal caps on both sides the base class would otherwise switch to passthrough, where a
    // buffer need not be writable.
    transClass->passthrough_on_same_caps = FALSE;
}

void corvanel_processor_init(CorvanelProcessor* self) {
    self->stages = nullptr;
    self->rate = 0;
    self->channels = 0;
    self->nextTimestamp = GST_CLOCK_TIME_NONE;
    // In place, the base class makes the buffer writable before it calls transform_ip.
    gst_base_transform_set_in_place(GST_BASE_TRANSFORM(self), TRUE);
}

}  // namespace

namespace corvanel {

GstElement* makeProcessorElement(std::vector<std::shared_ptr<AudioProcessor>> stages) {
    auto* self = CORVANEL_PROCESSOR(g_object_new(corvanel_processor_get_type(), nullptr));
    // The loops over the stages call through the pointers unchecked and rely on this.
    std::erase(stages, nullptr);
    self->stages = new Stages(std::move(stages));
    return GST_ELEMENT(self);
}

}  // namespace corvanel
