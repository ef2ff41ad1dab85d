#pragma once

#include "library/FolderPlaylistCandidate.h"

#include <QList>
#include <QSet>
#include <QString>

namespace corvanel {

// Walks the tree below a chosen folder and offers every folder that directly
// holds media files as a playlist of its own. Bounded in number and depth so
// a huge tree stays cheap; keeps no state and may run on any thread (it
// blocks on the file system, so callers keep it off the main thread).
class FolderPlaylistDiscovery {
public:
    static constexpr int kMaximumFolderCandidates = 300;
    static constexpr int kMaximumFolderDepth = 4;

    struct FolderRecord {
        QString folderPath;
        int directMediaCount = 0;
        bool isRoot = false;
    };
    struct FolderScan {
        int mediaCount = 0;
        QStringList subfolderPaths;  // visible folders, in listing order
    };

    static QList<FolderPlaylistCandidate> folderPlaylistCandidates(const QString& rootPath,
                                                                   const QSet<QString>& existingPlaylistNames);
    static void collectFolderCandidates(const QString& folderPath, int depth, bool isRoot,
                                        QList<FolderRecord>& records, bool& stoppedEarly);
    static FolderScan scanFolderForCandidate(const QString& folderPath);
    static QList<FolderPlaylistCandidate> makeFolderPlaylistCandidates(const QList<FolderRecord>& records,
                                                                       const QSet<QString>& existingPlaylistNames);
};

}  // namespace corvanel
