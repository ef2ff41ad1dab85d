#pragma once

#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>

namespace corvanel {

// Decodes a local audio file to 32-bit float interleaved samples at the
// file's own sample rate and channel count, buffer by buffer, holding only a
// few buffers at a time. Blocks until the end: run it on a worker thread.
class AudioFileDecoder {
public:
    // Called before the first samples, with the decoded format.
    using FormatHandler = std::function<void(int sampleRate, int channels)>;
    // Called for each decoded buffer.
    using SamplesHandler = std::function<void(const float* samples, std::int64_t frames)>;

    // Nothing when the whole file was decoded; otherwise the failure's
    // description. Stops early (with a failure) when `cancelled` becomes true.
    static std::optional<QString> decode(const QString& path, const FormatHandler& onFormat,
                                         const SamplesHandler& onSamples, const std::atomic<bool>* cancelled = nullptr);

    // What to deliver: a span of the file (seconds; an end that is not a
    // positive finite number means the end of the file) and, when set, one
    // sample rate and one mixed-down channel.
    struct Options {
        double spanStart = 0;
        double spanEnd = 0;
        int sampleRate = 0;  // 0: the file's own
        bool mono = false;
    };
    // As above, delivering only the frames of the span in the requested
    // format. A file without an audio stream is a failure.
    static std::optional<QString> decode(const QString& path, const Options& options, const FormatHandler& onFormat,
                                         const SamplesHandler& onSamples, const std::atomic<bool>* cancelled = nullptr);
};

}  // namespace corvanel
