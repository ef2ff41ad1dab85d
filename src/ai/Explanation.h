#pragma once

#include "platform/text/JsonDecoding.h"

#include <QString>
#include <QStringList>

namespace corvanel {

// A model's explanation of a line or a song.
struct Explanation {
    QString breakdown;
    QString culturalContext;  // empty when there is none
    QStringList keyPhrases;

    friend bool operator==(const Explanation&, const Explanation&) = default;
};

// One element of a streamed explanation: the whole reply so far and its
// sectioned reading; exactly one final update ends a successful stream.
struct ExplanationStreamUpdate {
    QString rawText;
    Explanation explanation;
    bool isFinal = false;

    friend bool operator==(const ExplanationStreamUpdate&, const ExplanationStreamUpdate&) = default;
};

// Any JSON value read as text; never fails (numbers, Booleans, arrays and
// word/gloss objects become readable text, null the empty text).
QString lenientString(const json::Json& value);

// Always writes all three keys.
json::Json encodeExplanation(const Explanation& explanation);
// Lenient: missing or oddly typed fields read as empty. Only a top level that
// is not an object fails (DecodingError).
Explanation decodeExplanation(const json::Json& value);

}  // namespace corvanel
