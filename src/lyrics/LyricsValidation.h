#pragma once

namespace corvanel {

struct Lyrics;

// Where a document to validate comes from.
enum class LyricsProvenance {
    // A provider's reply or a cached copy of one.
    online,
    // A file or text the user chose; never judged by its words.
    userImport,
};

// Whether a document is accepted as synced lyrics: it needs a line with text,
// timestamps within [0, 86400) in order, and at least 3 distinct timestamps
// when it has 3 lines or more (each failure logs its reason). An online reply
// that reads like an error message ("not found", "404", ...) is refused too.
bool validateLyrics(const Lyrics& lyrics, LyricsProvenance provenance = LyricsProvenance::online);

}  // namespace corvanel
