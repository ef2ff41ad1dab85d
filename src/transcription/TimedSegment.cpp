/*
 * Equality for transcript segments: the numeric times are tested first, so the Unicode comparison
 * of the three texts runs only when both times match.
 */
#include "transcription/TimedSegment.h"

#include "transcription/UnicodeText.h"

namespace corvanel {

bool operator==(const TimedSegment& a, const TimedSegment& b) {
    return a.start == b.start && a.end == b.end && text::canonicallyEqual(a.text, b.text) &&
           text::canonicallyEqual(a.translation, b.translation) &&
           text::canonicallyEqual(a.translationLanguageCode, b.translationLanguageCode);
}

}  // namespace corvanel
