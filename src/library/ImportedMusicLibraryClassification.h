#pragma once

#include <QSet>
#include <QString>
#include <QUuid>
#include <functional>
#include <optional>

namespace corvanel {

class Track;

// Whether an imported track can be taken for music, from evidence in its
// own tags and in the lyrics cache. Answers are kept per track id for the
// life of the process. Main thread.
class ImportedMusicLibraryClassification {
public:
    enum class Evidence { genre, artwork, lyrics };
    // An evidence kind (music), or nothing: not classifiable.
    using CachedEvidence = std::optional<Evidence>;

    static CachedEvidence classify(const Track& track);

    // What the decision asks of the transcription and lyrics subsystems;
    // unset questions answer false and an empty lyrics cache.
    struct Sources {
        std::function<bool(const Track&)> isListeningPracticeContent;
        std::function<bool(const Track&)> isLikelyMusicByGenre;
        std::function<QSet<QString>()> lyricsCacheFileNames;  // any thread
    };
    static void setSources(Sources sources);
    // Forgets every answer (tests).
    static void resetCache();
};

}  // namespace corvanel
