#pragma once

#include "platform/text/JsonDecoding.h"

#include <QList>
#include <QString>
#include <optional>

namespace corvanel {

// One compared word of a dictation.
struct DictationWord {
    qint64 index = 0;
    QString expected;
    std::optional<QString> received;  // nothing when the learner wrote nothing there
    QString match;                    // "correct", "wrong", "missing", "extra" or any text
    std::optional<QString> errorCategory;

    friend bool operator==(const DictationWord&, const DictationWord&) = default;
};

struct DictationDiff {
    QList<DictationWord> words;

    friend bool operator==(const DictationDiff&, const DictationDiff&) = default;
};

// Strict: "index", "expected" and "match" are required (DecodingError).
DictationDiff decodeDictationDiff(const json::Json& value);
// Optional keys are left out when they hold nothing.
json::Json encodeDictationDiff(const DictationDiff& diff);

}  // namespace corvanel
