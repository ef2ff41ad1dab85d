/*
 * Plain data for making vocabulary cards: a word with its sentence goes in, definitions and an
 * optional example come out.
 */
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace corvanel {

struct VocabCardRequest {
    QString word;
    QString sentence;  // where the word occurred
};

struct VocabCardResponse {
    QStringList definitions;
    std::optional<QString> exampleSentence;

    friend bool operator==(const VocabCardResponse&, const VocabCardResponse&) = default;
};

}  // namespace corvanel
