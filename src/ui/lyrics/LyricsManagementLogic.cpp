/*
 * Small stateless decisions about a track's lyrics: which files can be imported, how a plain-text
 * file becomes lines, and what label, preview and save origin fit a snapshot. Missing values fall
 * through to a default or an empty result.
 */
#include "ui/lyrics/LyricsManagementLogic.h"

#include "lyrics/LyricsFileImport.h"
#include "lyrics/LyricsFileText.h"
#include "model/Track.h"
#include "podcasts/RSSParser.h"
#include "transcription/SidecarSubtitleParser.h"

#include <cmath>

namespace corvanel::LyricsManagementLogic {

QStringList importContentTypes() {
    return {QStringLiteral("lrc"), QStringLiteral("srt"), QStringLiteral("vtt"), QStringLiteral("txt"),
            QStringLiteral("text")};
}

bool isPlainTextExtension(const QString& extension) {
    const QString lowered = extension.toLower();
    return lowered == QLatin1String("txt") || lowered == QLatin1String("text");
}

std::optional<double> positiveDuration(const Track* track) {
    // The finite check also turns away infinity, which would pass the comparison with 0.
    if (track && std::isfinite(track->duration()) && track->duration() > 0)
        return track->duration();
    return std::nullopt;
}

QList<TimedSubtitleLine> readPlainTextLines(const QString& path, std::optional<double> duration) {
    const auto text = readLyricsFileText(path, LyricsFileImport::kMaximumImportBytes, nullptr);
    if (!text)
        return {};
    return SidecarSubtitleParser::parseSubtitleText(*text, duration);
}

bool canClearLyrics(const LyricsSourceSnapshot& snapshot) {
    // No cached origin at all also means nothing to clear, even when the snapshot shows embedded
    // lines.
    return snapshot.cachedOrigin && *snapshot.cachedOrigin != Lyrics::Origin::online;
}

Lyrics::Origin editorOrigin(const LyricsSourceSnapshot& snapshot) {
    // An empty cachedOrigin compares unequal here, so it needs no check of its own.
    if (snapshot.kind == LyricsSourceSnapshot::Kind::transcript ||
        snapshot.cachedOrigin == Lyrics::Origin::correctedTranscript)
        return Lyrics::Origin::correctedTranscript;
    return Lyrics::Origin::edited;
}

QString trackSubtitle(const Track* track, const QString& unknownTitle) {
    const std::optional<QString> title =
        trimmedNonEmptyString(track ? std::optional<QString>(track->title()) : std::nullopt);
    const QString shownTitle = title.value_or(unknownTitle);
    // With artist " Ann " and a blank title this gives "Ann - " followed by unknownTitle; without
    // an artist the title stands alone.
    if (const auto artist = trimmedNonEmptyString(track ? std::optional<QString>(track->artist()) : std::nullopt))
        return *artist + QStringLiteral(" - ") + shownTitle;
    return shownTitle;
}

QString previewText(const LyricsSourceSnapshot& snapshot) {
    for (const TimedSubtitleLine& line : snapshot.lines)
        if (!line.text.trimmed().isEmpty())
            return line.text;
    return QStringLiteral("\u2014");
}

}  // namespace corvanel::LyricsManagementLogic
