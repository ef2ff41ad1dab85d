#pragma once

#include <functional>

namespace corvanel {

// The layout of captured samples, as the stream described them.
struct CapturedAudioFormat {
    enum class Sample { s16, s32, f32, f64, other };
    Sample sample = Sample::other;
    int channels = 0;
    double sampleRate = 0;
    bool interleaved = true;
};

// One buffer of a played item's audio, on the streaming thread: `planes`
// holds one pointer for interleaved samples, one per channel for planar ones
// (a pointer may be null). Valid only during the call.
struct CapturedAudioBuffer {
    const void* const* planes = nullptr;
    int planeCount = 0;
    int frames = 0;
    CapturedAudioFormat format;
};

// Receives every buffer of the item's audio path on the streaming thread;
// must not block or take a lock it could wait for.
using CapturedAudioHandler = std::function<void(const CapturedAudioBuffer& buffer)>;

// Told on the streaming thread that a buffer of the item's audio could not be
// read for the capture (the audio itself plays on); must not block either.
using CapturedAudioFailureHandler = std::function<void()>;

}  // namespace corvanel
