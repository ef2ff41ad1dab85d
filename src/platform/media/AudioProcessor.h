#pragma once

namespace corvanel {

// Processing that an audio engine runs on its output, on the real-time
// streaming thread. process() and reset() never block, never take a lock and
// never allocate; prepare() runs on the same thread before the first buffer of
// a format and may allocate.
class AudioProcessor {
public:
    virtual ~AudioProcessor() = default;
    // The format that the following buffers have: 32-bit float, interleaved.
    virtual void prepare(int sampleRate, int channels) = 0;
    // Processes `frames` interleaved frames in place. The output may lag the
    // input by latencyFrames().
    virtual void process(float* interleaved, int frames) = 0;
    // Forgets everything held from earlier buffers (after a seek or flush).
    virtual void reset() = 0;
    // How many frames the output lags the input; the engine flushes that many
    // at the end of a stream.
    virtual int latencyFrames() const = 0;
};

}  // namespace corvanel
