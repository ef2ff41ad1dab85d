/*
 * Turns a picked file into lyrics marked as a manual import, through the LRC parser or the
 * subtitle parser depending on its extension. An unreadable .lrc gives a failure text, whereas an
 * unreadable or undecodable .srt or .vtt gives lyrics without lines, which the caller has to
 * judge.
 */
#include "lyrics/LyricsFileImport.h"

#include "lyrics/LyricsFileText.h"
#include "lyrics/LyricsTextParser.h"
#include "platform/files/RegularFile.h"
#include "transcription/SidecarSubtitleParser.h"

#include <QFileInfo>

namespace corvanel {

LyricsFileImport::Result LyricsFileImport::read(const QUrl& url, const QString& lyricsID) {
    // The suffix is what follows the last dot, so "song.live.LRC" gives "LRC" and is accepted in
    // lower case.
    const QString extension = QFileInfo(url.path()).suffix();
    const QString lowered = extension.toLower();
    if (lowered != QLatin1String("lrc") && lowered != QLatin1String("srt") && lowered != QLatin1String("vtt"))
        return {std::nullopt, QStringLiteral("Invalid file type, expected .lrc/.srt/.vtt")};
    if (!url.isLocalFile())
        return {std::nullopt, QStringLiteral("Failed to import lyrics: not a local file")};
    const QString path = url.toLocalFile();
    Lyrics lyrics;
    if (lowered == QLatin1String("lrc")) {
        QString error;
        const auto text = readLyricsFileText(path, kMaximumImportBytes, &error);
        if (!text)
            return {std::nullopt, QStringLiteral("Failed to import lyrics: ") + error};
        // The origin is set after parsing, so it replaces whatever origin the parser arrived at
        // from the text.
        lyrics = LyricsTextParser::parseLyricsText(*text, QStringLiteral("Manual Import"), lyricsID)
                     .withOrigin(Lyrics::Origin::manualImport);
    } else {
        QList<LyricLine> lines;
        if (const auto data = RegularFile::read(path, kMaximumImportBytes)) {
            if (const auto text = SidecarSubtitleParser::decodeSubtitleData(*data)) {
                for (const TimedSubtitleLine& line : SidecarSubtitleParser::parseSubtitleFileText(*text, extension))
                    lines << LyricLine{line.start, line.text, line.translatedText};
            }
        }
        lyrics.id = lyricsID;
        lyrics.lines = std::move(lines);
        lyrics.source = QStringLiteral("User");
        lyrics = lyrics.withOrigin(Lyrics::Origin::manualImport);
    }
    return {std::move(lyrics), QString()};
}

}  // namespace corvanel
