#pragma once

#include "platform/media/MediaProbe.h"

namespace corvanel {

// Decodes the first frame of a file's video through a GStreamer pipeline,
// turned upright by the stream's orientation tag and scaled to fit `maxSize`.
// Blocking (bounded by `timeoutSeconds`); any thread.
class VideoFrameGrabber {
public:
    static std::optional<VideoFrame> firstFrame(const QString& path, const QSize& maxSize,
                                                double timeoutSeconds = 10.0);
};

}  // namespace corvanel
