#pragma once

#include <QString>
#include <optional>

namespace corvanel {

// One timed line of a lyrics document.
struct LyricLine {
    double timestamp = 0;  // seconds from the start of the track
    QString text;          // may be empty
    // Several translations of one line are joined with a line feed.
    std::optional<QString> translatedText;

    // Timestamps compare as numbers (NaN equals nothing), texts by canonical
    // equivalence; absent and empty translations differ.
    friend bool operator==(const LyricLine& a, const LyricLine& b);
};

}  // namespace corvanel
