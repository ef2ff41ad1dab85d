/*
 * Decides from a track's tags, its artwork and the lyrics cache whether it counts as music, and
 * remembers each answer under the track's id. classify() looks in the cache first and runs
 * decide() only on a miss, while questions to other subsystems go through the replaceable
 * functions behind sources(). Setting new sources leaves remembered answers as they are, so
 * resetCache() has to follow if tracks are to be judged again.
 */
#include "library/ImportedMusicLibraryClassification.h"

#include "model/TextSanitizers.h"
#include "model/Track.h"

#include <QHash>

namespace corvanel {
namespace {

using Cached = ImportedMusicLibraryClassification::CachedEvidence;
using Evidence = ImportedMusicLibraryClassification::Evidence;

ImportedMusicLibraryClassification::Sources& sources() {
    static ImportedMusicLibraryClassification::Sources s;
    return s;
}

QHash<QUuid, Cached>& cache() {
    static QHash<QUuid, Cached> answers;
    return answers;
}

bool hasCachedLyrics(const Track& track) {
    if (track.title().isNull() || !sources().lyricsCacheFileNames)
        return false;
    const QString artist = track.artist().isNull() ? QStringLiteral("Unknown") : track.artist();
    return sources().lyricsCacheFileNames().contains(lyricsFileName(artist, track.title()));
}

Cached decide(const Track& track) {
    if (track.isMusicLibraryTrack() || track.isPodcastEpisode())
        return std::nullopt;
    const std::optional<QUrl> url = track.fileURL();
    if (!url || !url->isLocalFile())
        return std::nullopt;
    if (track.album().trimmed().isEmpty() || track.artist().trimmed().isEmpty())
        return std::nullopt;
    if (sources().isListeningPracticeContent && sources().isListeningPracticeContent(track))
        return std::nullopt;
    // Genre is asked before artwork, so a track with both is answered as genre and the lyrics
    // cache is not consulted.
    if (sources().isLikelyMusicByGenre && sources().isLikelyMusicByGenre(track))
        return Evidence::genre;
    if (!track.artworkData().isEmpty())
        return hasCachedLyrics(track) ? Evidence::lyrics : Evidence::artwork;
    return std::nullopt;
}

}  // namespace

Cached ImportedMusicLibraryClassification::classify(const Track& track) {
    const QUuid id = track.id();
    if (!id.isNull()) {
        if (auto it = cache().constFind(id); it != cache().constEnd())
            return *it;
    }
    // An empty answer is stored as well, so a track found not classifiable stays so even if its
    // tags change later.
    const Cached answer = decide(track);
    if (!id.isNull())
        cache().insert(id, answer);
    return answer;
}

void ImportedMusicLibraryClassification::setSources(Sources s) { sources() = std::move(s); }

void ImportedMusicLibraryClassification::resetCache() { cache().clear(); }

}  // namespace corvanel
