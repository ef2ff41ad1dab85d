#pragma once

#include <QHashFunctions>
#include <QString>
#include <QUrl>

namespace corvanel {

// One folder offered as a playlist when a folder is imported. Lists identify
// a candidate by its folder; equality and hashing take every field.
struct FolderPlaylistCandidate {
    QUrl url;
    QString playlistName;
    int directMediaCount = 0;
    bool isRoot = false;
    bool alreadyImported = false;

    const QUrl& id() const { return url; }
    bool operator==(const FolderPlaylistCandidate&) const = default;
};

inline size_t qHash(const FolderPlaylistCandidate& c, size_t seed = 0) {
    return qHashMulti(seed, c.url, c.playlistName, c.directMediaCount, c.isRoot, c.alreadyImported);
}

}  // namespace corvanel
