#pragma once

#include "library/UnplayedFiles.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

class QMimeData;

namespace corvanel {

class CancellationToken;

// The file side of importing into the playlist window, without widgets: what
// a drop or a file dialog hands over becomes a list of audio files. Walks
// run on a worker (any thread); names are plain functions.
class PlaylistImportLogic {
public:
    // Folders deeper than this below a dropped one are not walked.
    static constexpr int kMaxDepth = 128;

    // The local files of a drop's text/uri-list, in order; other schemes,
    // blank or broken entries are left out.
    static QList<QUrl> localFileURLs(const QMimeData& data);
    // A supported audio extension in any letter case ("mp4" yes, "mov" no).
    static bool isAudioFileName(const QString& name);
    // The audio files in a folder and below, each folder in file-browser
    // order, files before the subfolders' files only where the names say so.
    // Hidden and special entries are skipped; links to folders are not
    // followed, so there are no loops.
    // `unplayed` counts the audio files in formats Kavio does not play.
    static QList<QUrl> audioFiles(const QString& folderPath, const CancellationToken& token,
                                  UnplayedFiles* unplayed = nullptr);
    // Files kept and folders expanded in place, each file once (by its
    // canonical path); other files and vanished entries are dropped.
    // `folders` receives the dropped folders (for monitoring); `unplayed`
    // counts the files given by name that are not audio Kavio plays, and
    // the unplayed audio formats found in the folders.
    static QList<QUrl> expandToAudioFiles(const QList<QUrl>& urls, const CancellationToken& token,
                                          QList<QUrl>* folders = nullptr, UnplayedFiles* unplayed = nullptr);
    // The unplayed audio files directly in a folder (what a folder playlist
    // would have taken, were they playable).
    static UnplayedFiles unplayedIn(const QString& folderPath);
    // The files Kavio does not play in the folders below `rootPath` (and in
    // it) that are not among `offered`: folders holding nothing it plays,
    // which the folder sheet never lists. Hidden folders are passed over.
    static UnplayedFiles unplayedOutside(const QString& rootPath, const QSet<QString>& offered, int maximumDepth);
    // `base`, or "base 2", "base 3"... whichever is not taken (exact
    // comparison).
    static QString uniquePlaylistName(const QString& base, const QSet<QString>& taken);
};

}  // namespace corvanel
