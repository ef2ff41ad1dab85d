/*
 * Tests on the text of paths, except for availability, which is left to FileBookmark.
 */
#include "library/FolderPathRules.h"

#include "model/MediaFormats.h"

#include <QFileInfo>

namespace corvanel {

bool FolderPathRules::isAudioPath(const QString& path) {
    return MediaFormats::supportedAudioExtensions().contains(QFileInfo(path).suffix().toLower());
}

bool FolderPathRules::isBelow(const QString& path, const QString& folder) {
    // The added slash keeps siblings out: "/Music2/a.mp3" is not below "/Music", while "/Music"
    // itself passes by the equality test.
    return path == folder || path.startsWith(folder + QLatin1Char('/'));
}

FileBookmark::Availability FolderPathRules::availability(const QString& path, const QByteArray& ownBookmark,
                                                        const QByteArray& folderBookmark) {
    return FileBookmark::availability(path, ownBookmark.isEmpty() ? folderBookmark : ownBookmark);
}

}  // namespace corvanel
