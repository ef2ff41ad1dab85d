#pragma once

#include <optional>

namespace corvanel {

// How far a running transcription of one track has come: the seconds of the
// track transcribed (stored coverage and what the running job has heard so
// far), the track's length, and the time still needed at the pace so far.
struct TranscriptionProgress {
    double covered = 0;
    double duration = 0;
    std::optional<double> secondsLeft;

    // Share covered, in [0, 1].
    double fraction() const {
        if (!(duration > 0))
            return 0;
        const double f = covered / duration;
        return f < 0 ? 0 : f > 1 ? 1 : f;
    }
    friend bool operator==(const TranscriptionProgress&, const TranscriptionProgress&) = default;
};

}  // namespace corvanel
