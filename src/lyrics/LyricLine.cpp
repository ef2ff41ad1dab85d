/*
 * Compares two lines by exact time and by canonically equivalent text, so composed and decomposed
 * accents count as equal.
 */
#include "lyrics/LyricLine.h"

#include "transcription/UnicodeText.h"

namespace corvanel {

bool operator==(const LyricLine& a, const LyricLine& b) {
    return a.timestamp == b.timestamp && text::canonicallyEqual(a.text, b.text) &&
           text::canonicallyEqual(a.translatedText, b.translatedText);
}

}  // namespace corvanel
