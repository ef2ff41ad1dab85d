#pragma once

#include <QUrl>
#include <memory>

class QMimeData;
class QObject;

namespace corvanel {

class LyricsManager;
class PlayerManager;
class Track;

// Imports a dropped ".lrc", ".srt" or ".vtt" file as the lyrics of the track
// that was current at the drop. Problems are console lines only.
class LyricDropDelegate {
public:
    LyricDropDelegate(PlayerManager* player, LyricsManager* lyrics) : player_(player), lyrics_(lyrics) {}

    // At least one file URL.
    static bool validateDrop(const QMimeData* data);
    // False (nothing printed) without a current track or a file URL; else
    // true, and the first URL is checked and imported from the event loop.
    bool performDrop(const QMimeData* data) const;
    // The check and import of one dropped URL for `track`; the import is
    // posted to the event loop.
    static void handleLoadedItem(const QUrl& url, const std::shared_ptr<Track>& track, LyricsManager* lyrics);

private:
    PlayerManager* player_;
    LyricsManager* lyrics_;
};

}  // namespace corvanel
