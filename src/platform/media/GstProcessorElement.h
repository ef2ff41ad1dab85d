#pragma once

#include <memory>
#include <vector>

typedef struct _GstElement GstElement;

namespace corvanel {

class AudioProcessor;

// A GStreamer element (32-bit float interleaved in and out) that runs its
// AudioProcessors one after the other on every buffer in place, resets them
// on flushes and pushes their delayed tail before the end of the stream.
// One element for all of our stages: the buffer is mapped and handed on once.
// Null stages are left out. Returns a floating reference.
GstElement* makeProcessorElement(std::vector<std::shared_ptr<AudioProcessor>> stages);

}  // namespace corvanel
