#pragma once

#include <QString>
#include <optional>
#include <utility>

namespace corvanel {

// One piece of transcript, in seconds from the start of the media.
struct TimedSegment {
    TimedSegment() = default;
    // Most pieces come untranslated: the last two may be left out.
    TimedSegment(double start, double end, QString text, std::optional<QString> translation = std::nullopt,
                 std::optional<QString> translationLanguageCode = std::nullopt)
        : start(start), end(end), text(std::move(text)), translation(std::move(translation)),
          translationLanguageCode(std::move(translationLanguageCode)) {}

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
