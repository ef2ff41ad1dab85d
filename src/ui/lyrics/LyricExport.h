#pragma once

#include <QString>

namespace corvanel {

struct Lyrics;
class Track;

// The LRC export of the lyric window.
namespace LyricExport {
// artist (or "Unknown") + " - " + title (or `unknownTitle`) + ".lrc", each
// part a safe file-name component.
QString proposedFileName(const Track& track, const QString& unknownTitle);
// Writes lrcText() as UTF-8, atomically, and prints the outcome line.
bool write(const Lyrics& lyrics, const QString& path);
}  // namespace LyricExport

}  // namespace corvanel
