#pragma once

#include "lyrics/Lyrics.h"
#include "transcription/TimedSubtitleLine.h"
#include "ui/lyrics/LyricsSourceSnapshot.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace corvanel {

class Track;

// The lyrics management sheet's decisions that need no widget.
namespace LyricsManagementLogic {

// File types the import panel offers (extensions without the dot).
QStringList importContentTypes();
// "txt" or "text", in any case: read here rather than by the lyrics manager.
bool isPlainTextExtension(const QString& extension);

// The track's duration when it is finite and above 0.
std::optional<double> positiveDuration(const Track* track);
// The lines of a plain-text file: read (a regular file of bounded size only),
// strict UTF-8, then cues, LRC lines or evenly timed lines; none on any
// failure. Any thread.
QList<TimedSubtitleLine> readPlainTextLines(const QString& path, std::optional<double> duration);

// Only the user's own lyrics can be cleared; online ones come back anyway.
bool canClearLyrics(const LyricsSourceSnapshot& snapshot);
// A transcript, or lyrics corrected from one, is saved as a corrected
// transcript; anything else as edited lyrics.
Lyrics::Origin editorOrigin(const LyricsSourceSnapshot& snapshot);
// "artist - title" with trimmed parts, `unknownTitle` for a missing title.
QString trackSubtitle(const Track* track, const QString& unknownTitle);
// The first line with text, or an em dash.
QString previewText(const LyricsSourceSnapshot& snapshot);

}  // namespace LyricsManagementLogic

}  // namespace corvanel
