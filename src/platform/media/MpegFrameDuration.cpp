#include "platform/media/MpegFrameDuration.h"

#include <QIODevice>
#include <array>

namespace corvanel {

namespace {

// kbps by [version is MPEG 1][layer - 1][index]
constexpr std::array<std::array<std::array<int, 15>, 3>, 2> kBitrates{{
    {{// MPEG 2 and 2.5
      {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
      {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
      {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}}},
    {{// MPEG 1
      {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
      {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
      {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}}},
}};

constexpr std::array<int, 3> kMpeg1Rates{44100, 48000, 32000};

// Enough frames to tell a variable bitrate, few enough to cost nothing on a
// constant one.
constexpr int kSampledFrames = 24;

}  // namespace

std::optional<MpegFrameHeader> MpegFrameHeader::parse(const unsigned char* b) {
    if (b[0] != 0xFF || (b[1] & 0xE0) != 0xE0)
        return std::nullopt;
    const int version = (b[1] >> 3) & 3;    // 0: 2.5, 2: 2, 3: 1
    const int layerBits = (b[1] >> 1) & 3;  // 3: I, 2: II, 1: III
    const int bitrateIndex = b[2] >> 4;
    const int rateIndex = (b[2] >> 2) & 3;
    if (version == 1 || layerBits == 0 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3)
        return std::nullopt;
    const bool mpeg1 = version == 3;
    const int layer = 4 - layerBits;
    MpegFrameHeader header;
    header.bitrateKbps = kBitrates[mpeg1 ? 1 : 0][layer - 1][bitrateIndex];
    header.sampleRate = kMpeg1Rates[rateIndex] / (mpeg1 ? 1 : version == 2 ? 2 : 4);
    const int padding = (b[2] >> 1) & 1;
    const int bitsPerSecond = header.bitrateKbps * 1000;
    if (layer == 1) {
        header.samplesPerFrame = 384;
        header.length = (12 * bitsPerSecond / header.sampleRate + padding) * 4;
    } else {
        header.samplesPerFrame = layer == 3 && !mpeg1 ? 576 : 1152;
        header.length = header.samplesPerFrame / 8 * bitsPerSecond / header.sampleRate + padding;
    }
    return header;
}

namespace {

struct FrameRun {
    int frames = 0;
    qint64 samples = 0;
    int sampleRate = 0;
    int firstBitrate = 0;
    bool varies = false;
};

std::optional<MpegFrameHeader> headerAt(QIODevice& file, qint64 position) {
    std::array<unsigned char, 4> bytes{};
    if (!file.seek(position) || file.read(reinterpret_cast<char*>(bytes.data()), 4) != 4)
        return std::nullopt;
    return MpegFrameHeader::parse(bytes.data());
}

// Follows frames from `position` until `limit` frames (0: no limit), the end,
// or a byte that starts no frame of the run's rate; returns where it stopped.
qint64 walk(QIODevice& file, qint64 position, qint64 end, int limit, FrameRun& run) {
    for (int walked = 0; (limit == 0 || walked < limit) && position + 4 <= end; ++walked) {
        const std::optional<MpegFrameHeader> header = headerAt(file, position);
        if (!header || (run.sampleRate && header->sampleRate != run.sampleRate))
            return position;
        run.sampleRate = header->sampleRate;
        if (run.frames == 0)
            run.firstBitrate = header->bitrateKbps;
        else if (header->bitrateKbps != run.firstBitrate)
            run.varies = true;
        ++run.frames;
        run.samples += header->samplesPerFrame;
        position += header->length;
    }
    return position;
}

// The first offset at or after `from` where two frames of the rate follow
// each other; -1 when none within a few kilobytes.
qint64 resync(QIODevice& file, qint64 from, qint64 end, int sampleRate) {
    constexpr qint64 kWindow = 16 * 1024;
    for (qint64 at = from; at + 4 <= end && at < from + kWindow; ++at) {
        const std::optional<MpegFrameHeader> first = headerAt(file, at);
        if (!first || first->sampleRate != sampleRate)
            continue;
        const std::optional<MpegFrameHeader> second = headerAt(file, at + first->length);
        if (second && second->sampleRate == sampleRate)
            return at;
    }
    return -1;
}

}  // namespace

std::optional<double> variableBitrateMpegDuration(QIODevice& file, qint64 audioStart, qint64 audioEnd) {
    if (audioStart < 0 || audioEnd <= audioStart)
        return std::nullopt;
    // A look at the start and the middle: a quiet intro is often all one
    // bitrate in a variable bitrate file.
    FrameRun sample;
    walk(file, audioStart, audioEnd, kSampledFrames, sample);
    if (sample.frames == 0)
        return std::nullopt;
    if (!sample.varies) {
        const qint64 middle = resync(file, audioStart + (audioEnd - audioStart) / 2, audioEnd, sample.sampleRate);
        if (middle >= 0)
            walk(file, middle, audioEnd, kSampledFrames, sample);
    }
    if (!sample.varies)
        return std::nullopt;
    // A damaged frame costs its own length, not the rest of the file.
    FrameRun all;
    qint64 position = audioStart;
    while (true) {
        position = walk(file, position, audioEnd, 0, all);
        if (position + 4 > audioEnd || all.sampleRate == 0)
            break;
        position = resync(file, position + 1, audioEnd, all.sampleRate);
        if (position < 0)
            break;
    }
    return double(all.samples) / all.sampleRate;
}

}  // namespace corvanel
