#pragma once

#include <QString>

namespace corvanel {

// The path tests the folder monitor's parts share.
class FolderPathRules {
public:
    // A file Kavio plays, by its extension.
    static bool isAudioPath(const QString& path);
    // The path is the folder or lies below it (both clean).
    static bool isBelow(const QString& path, const QString& folder);
};

}  // namespace corvanel
