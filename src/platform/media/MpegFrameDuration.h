#pragma once

#include <QByteArray>
#include <optional>

class QIODevice;

namespace corvanel {

// One MPEG audio frame header (layers I-III, MPEG 1, 2 and 2.5).
struct MpegFrameHeader {
    int bitrateKbps = 0;
    int sampleRate = 0;
    int samplesPerFrame = 0;
    int length = 0;  // bytes, header included

    // None when the four bytes are no valid header (free-format frames included).
    static std::optional<MpegFrameHeader> parse(const unsigned char* bytes);
};

// The duration of a variable bitrate MP3 that carries no Xing or VBRI header,
// where an estimate from the first frame's bitrate can be off many times over:
// counted frame by frame between the audio's first and last byte. None when
// the first frames share one bitrate (a constant bitrate file, whose estimate
// is exact) or no run of frames is found.
std::optional<double> variableBitrateMpegDuration(QIODevice& file, qint64 audioStart, qint64 audioEnd);

}  // namespace corvanel
