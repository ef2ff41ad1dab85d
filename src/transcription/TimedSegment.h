#pragma once

#include <QString>
#include <optional>

namespace corvanel {

// One piece of transcript, in seconds from the start of the media.
struct TimedSegment {
    double start = 0;
    double end = 0;
    QString text;
    std::optional<QString> translation;
    std::optional<QString> translationLanguageCode;

    // Times compare as numbers (NaN equals nothing), texts by canonical
    // equivalence; an absent text equals only an absent one.
    friend bool operator==(const TimedSegment& a, const TimedSegment& b);
};

}  // namespace corvanel
