/*
 * Turns one frame of a captured buffer into a single float by averaging its channels. accepts() is
 * the gate: callers check a buffer once with it and then call mono() per frame, which reads each
 * channel through sampleAt().
 */
#include "stage/LiveStreamAudioSamples.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace corvanel {

bool LiveStreamAudioSamples::accepts(const CapturedAudioBuffer& b) {
    using S = CapturedAudioFormat::Sample;
    if (b.frames < 1 || b.format.channels < 1 || !b.planes || b.planeCount < 1)
        return false;
    return b.format.sample == S::s16 || b.format.sample == S::s32 || b.format.sample == S::f32 ||
           b.format.sample == S::f64;
}

namespace {

// The index counts samples, not bytes or frames. It is 64 bits wide so that the byte offset cannot
// overflow an int, and memcpy allows planes that are not aligned for their sample type.
float sampleAt(const void* plane, CapturedAudioFormat::Sample kind, std::int64_t index) {
    using S = CapturedAudioFormat::Sample;
    float v = 0;
    switch (kind) {
    case S::s16: {
        std::int16_t s;
        std::memcpy(&s, static_cast<const char*>(plane) + index * 2, 2);
        v = float(s) / 32767.0f;
        break;
    }
    case S::s32: {
        std::int32_t s;
        std::memcpy(&s, static_cast<const char*>(plane) + index * 4, 4);
        // Scaled in double, since a float cannot hold every 32-bit integer; -2147483648 becomes
        // exactly -1.
        v = float(double(s) * (1.0 / 2147483648.0));
        break;
    }
    case S::f32:
        std::memcpy(&v, static_cast<const char*>(plane) + index * 4, 4);
        break;
    case S::f64: {
        double d;
        std::memcpy(&d, static_cast<const char*>(plane) + index * 8, 8);
        v = float(d);
        break;
    }
    case S::other:
        break;
    }
    return std::isfinite(v) ? v : 0.0f;
}

}  // namespace

// The frame is not range-checked, so callers must keep it from 0 to frames - 1.
float LiveStreamAudioSamples::mono(const CapturedAudioBuffer& b, int frame) {
    const auto kind = b.format.sample;
    if (!b.format.interleaved) {
        const int n = std::min(b.planeCount, b.format.channels);
        if (n < 1)
            return 0;
        float sum = 0;
        // A null plane adds nothing but stays in the divisor: 0.5 beside a missing second plane
        // gives 0.25.
        for (int c = 0; c < n; ++c)
            if (b.planes[c])
                sum += sampleAt(b.planes[c], kind, frame);
        return sum / float(n);
    }
    const int n = b.format.channels;
    if (n < 1 || !b.planes[0])
        return 0;
    // Channels lie side by side, so frame 3 of a stereo buffer averages samples 6 and 7.
    float sum = 0;
    for (int c = 0; c < n; ++c)
        sum += sampleAt(b.planes[0], kind, std::int64_t(frame) * n + c);
    return sum / float(n);
}

}  // namespace corvanel
