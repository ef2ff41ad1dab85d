/*
 * Suggests a file name for a track's lyrics and writes their LRC text to a given path, with
 * failure told by the return value.
 */
#include "ui/lyrics/LyricExport.h"

#include "lyrics/Lyrics.h"
#include "model/TextSanitizers.h"
#include "model/Track.h"
#include "platform/files/RegularFile.h"
#include "platform/notify/Console.h"

namespace corvanel {

QString LyricExport::proposedFileName(const Track& track, const QString& unknownTitle) {
    // Trimming serves only the test: a tag of nothing but spaces counts as missing, while other
    // text goes to lyricsFileName untrimmed.
    const QString artist = track.artist().trimmed().isEmpty() ? QStringLiteral("Unknown") : track.artist();
    const QString title = track.title().trimmed().isEmpty() ? unknownTitle : track.title();
    return lyricsFileName(artist, title);
}

bool LyricExport::write(const Lyrics& lyrics, const QString& path) {
    QString error;
    if (!RegularFile::writeAtomically(path, lyrics.lrcText().toUtf8(), &error)) {
        Console::print(QStringLiteral("Failed to export lyrics: ") + error);
        return false;
    }
    Console::print(QStringLiteral("Successfully exported lyrics to: ") + path);
    return true;
}

}  // namespace corvanel
