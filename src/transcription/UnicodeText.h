#pragma once
// Text rules shared by the lyric and subtitle readers: canonical equivalence,
// the white-space and newline sets, splitting at line breaks.

#include <QString>
#include <QStringList>
#include <QStringView>
#include <optional>

namespace corvanel::text {

// NFC form of `s` (ICU); returns `s` itself when it is already NFC.
QString nfc(const QString& s);
// Equality by Unicode canonical equivalence.
bool canonicallyEqual(const QString& a, const QString& b);
// Absent equals only absent; present texts compare by canonical equivalence.
bool canonicallyEqual(const std::optional<QString>& a, const std::optional<QString>& b);
// Order of Unicode scalar values (not UTF-16 code units).
int compareScalars(QStringView a, QStringView b);
// Scalar order of the NFC forms: the ordinary order of equivalent texts.
int compareCanonical(const QString& a, const QString& b);

// Line breaks: U+000A to U+000D, U+0085, U+2028, U+2029.
inline bool isNewline(char16_t c) { return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029; }
// Horizontal white space: tab and the space separators.
bool isHorizontalSpace(char16_t c);

// Trimmed of white space and line breaks (the Unicode White_Space set).
inline QString trimmed(const QString& s) { return s.trimmed(); }
// Trimmed of horizontal white space only; line breaks stay.
QString trimmedHorizontal(const QString& s);
bool isBlank(QStringView s);

// Pieces between line breaks. Every break character separates, so CR LF
// leaves an empty piece between; `keepEmpty` false drops empty pieces.
QStringList splitAtNewlines(const QString& s, bool keepEmpty);
// As above, but CR LF counts as one break.
QStringList splitLines(const QString& s, bool keepEmpty);

// Digits as \d matches them (any decimal digit), read as a number, and the
// same digits read as the fraction after a decimal point ("5" → 0.5).
double digitsValue(QStringView digits);
double fractionValue(QStringView digits);

}  // namespace corvanel::text
