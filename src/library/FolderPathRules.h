#pragma once

#include "platform/files/FileBookmark.h"

#include <QByteArray>
#include <QString>

namespace corvanel {

// The path tests the folder monitor's parts share.
class FolderPathRules {
public:
    // A file Kavio plays, by its extension.
    static bool isAudioPath(const QString& path);
    // The path is the folder or lies below it (both clean).
    static bool isBelow(const QString& path, const QString& folder);
    // Whether a file the library knows is there, gone or away, told by the
    // track's own bookmark when it has one, else by that of the watched
    // folder holding the file.
    static FileBookmark::Availability availability(const QString& path, const QByteArray& ownBookmark,
                                                   const QByteArray& folderBookmark);
};

}  // namespace corvanel
