#pragma once
// Word pieces of a text by ICU's word break rules.

#include <QList>
#include <QString>

namespace corvanel {

struct TextPiece {
    qsizetype start = 0;
    qsizetype length = 0;
};

// The pieces between word boundaries, without those made only of white
// space (line breaks, U+3000 included) or control characters. Punctuation
// stays, one piece per mark.
QList<TextPiece> wordPieces(const QString& text);

// `text` cut into slices of at most `maxLength` UTF-16 units, at white space
// where there is some (else at a code point boundary). Offsets of the slices.
QList<TextPiece> textSlices(const QString& text, qsizetype maxLength);

}  // namespace corvanel
