#pragma once

#include <memory>

typedef struct _GstElement GstElement;

namespace corvanel {

class AudioProcessor;

// A GStreamer element (32-bit float interleaved in and out) that runs an
// AudioProcessor on every buffer in place, resets it on flushes and pushes
// its delayed tail before the end of the stream. Returns a floating reference.
GstElement* makeProcessorElement(std::shared_ptr<AudioProcessor> processor);

}  // namespace corvanel
