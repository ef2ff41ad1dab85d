#pragma once

#include "platform/media/MediaProbe.h"

namespace corvanel {

// The real probe: TagLib reads tags and pictures of MP3, MP4/M4A/MOV, FLAC,
// WAV, AIFF and APE files (the format told by the file's first bytes, not its
// name); GStreamer's discoverer gives the duration when TagLib has none and
// reads what TagLib cannot (ADTS AAC, other containers); libavformat reads
// what GStreamer cannot demux (CAF). Frames come from a GStreamer pipeline.
class SystemMediaProbe final : public MediaProbe {
public:
    ProbedMedia probe(const QString& path) override;
    std::optional<VideoFrame> firstVideoFrame(const QString& path, const QSize& maxSize) override;

    // Makes sure GStreamer is initialised; false when it cannot be.
    static bool ensureGStreamer();
};

}  // namespace corvanel
