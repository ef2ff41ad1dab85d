#pragma once

namespace corvanel {

// One covered stretch of a track, in seconds; usable only when start < end.
struct TranscribedRange {
    double start = 0;
    double end = 0;
    friend bool operator==(const TranscribedRange&, const TranscribedRange&) = default;
};

}  // namespace corvanel
