#pragma once
// The comparison key of recognised, stored and lyric texts: only letters,
// marks and digits of every script count, so punctuation, spacing, symbols and
// emoji never make two texts differ.

#include <QString>

namespace corvanel {

// The scalars of `text` whose Unicode general category is L, M or N, in order.
QString keepAlphanumericScalars(const QString& text);

// `start` plus the number of such scalars in `text`.
qsizetype alphanumericScalarCount(qsizetype start, const QString& text);

}  // namespace corvanel
