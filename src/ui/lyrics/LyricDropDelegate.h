#pragma once

#include <QUrl>
#include <functional>
#include <memory>

class QMimeData;
class QObject;

namespace corvanel {

class LyricsManager;
class PlayerManager;
class Track;

// Imports a dropped ".lrc", ".srt" or ".vtt" file as the lyrics of the track
// that was current at the drop. Problems are console lines, and reach
// `onFinished` (false) when one is given.
class LyricDropDelegate {
public:
    // Told whether the import stored and showed the lyrics.
    using Completion = std::function<void(bool imported)>;

    LyricDropDelegate(PlayerManager* player, LyricsManager* lyrics, Completion onFinished = {})
        : player_(player), lyrics_(lyrics), onFinished_(std::move(onFinished)) {}

    // At least one file URL.
    static bool validateDrop(const QMimeData* data);
    // False (nothing printed) without a current track or a file URL; else
    // true, and the first URL is checked and imported from the event loop.
    bool performDrop(const QMimeData* data) const;
    // The check and import of one dropped URL for `track`; the import is
    // posted to the event loop.
    static void handleLoadedItem(const QUrl& url, const std::shared_ptr<Track>& track, LyricsManager* lyrics,
                                 Completion onFinished = {});

private:
    PlayerManager* player_;
    LyricsManager* lyrics_;
    Completion onFinished_;
};

}  // namespace corvanel
