#pragma once
// Short stretches of a file's audio at chosen places, found by seeking rather
// than decoding everything before them: 16 kHz mono float samples. Blocks:
// call it on a worker thread.

#include "platform/dispatch/Cancellation.h"

#include <QString>
#include <optional>
#include <vector>

namespace corvanel {

class AudioSpanSampler {
public:
    static constexpr int kSampleRate = 16000;

    struct Result {
        double duration = 0;
        std::vector<std::vector<float>> spans;  // one per fraction, possibly short at the end
    };
    // `length` seconds starting at each fraction of the duration. Nothing
    // when the file cannot be decoded, has no audio or no known duration, or
    // `token` is cancelled; gives up after `timeLimit` seconds.
    static std::optional<Result> read(const QString& path, const std::vector<double>& fractions, double length,
                                      const CancellationToken& token, double timeLimit = 10);
};

}  // namespace corvanel
