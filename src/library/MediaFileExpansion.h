#pragma once

#include "platform/files/DirectoryListing.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QUrl>
#include <optional>

namespace corvanel {

// Turns what the user dropped or chose (files and folders) into the media
// files to import. Folders give their direct media files in file-name order,
// hidden files excluded, cloud placeholders (".name.mp3.icloud") standing
// for the file they will become. Uses only the file system: any thread.
class MediaFileExpansion {
public:
    // Given URLs in order: folders replaced by scanFolder, media files kept,
    // anything else (missing paths, other extensions, non-local URLs, FIFOs
    // and devices) dropped. Duplicates across given URLs are kept.
    static QList<QUrl> expandToMediaFiles(const QList<QUrl>& urls);
    // The media files and placeholders directly inside the folder, by name.
    static QList<QUrl> scanFolder(const QString& folderPath);
    // The folder's direct entries; an empty list (and a console line naming
    // `context`) when it cannot be listed. An empty cloud folder is listed
    // again through the cloud provider.
    static QList<DirectoryEntry> listFolderContents(const QString& folderPath, const QString& context);
    // Adds the entry, or the real file behind a placeholder, to `found` when
    // it is media. `seen` holds the paths already in `found`.
    static void collectMediaFile(const DirectoryEntry& entry, QList<QUrl>& found, QSet<QString>& seen);
    // File-browser order of the last path component ("Track 2" before
    // "Track 10", letter case a lesser difference).
    static void sortByFileName(QList<QUrl>& urls);

    // The file name a placeholder stands for: ".song.mp3.icloud" gives
    // "song.mp3"; nothing for other names.
    static std::optional<QString> placeholderTargetName(const QString& name);
    // The lower-cased extension is a supported audio or video one.
    static bool hasMediaExtension(const QString& fileName);
};

}  // namespace corvanel
