#pragma once

#include "lyrics/Lyrics.h"

#include <QString>
#include <QUrl>
#include <optional>

namespace corvanel {

// Reads a lyrics file the user picked: ".lrc", ".srt" or ".vtt" (any case),
// a local file of at most kMaximumImportBytes. Pure: safe on a worker thread.
class LyricsFileImport {
public:
    static constexpr qint64 kMaximumImportBytes = qint64(16) << 20;

    // The parsed lyrics (not yet dated), or the console line of the failure.
    struct Result {
        std::optional<Lyrics> lyrics;
        QString failure;
    };

    static Result read(const QUrl& url, const QString& lyricsID);
};

}  // namespace corvanel
