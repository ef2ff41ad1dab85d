#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>
#include <memory>
#include <optional>
#include <vector>

namespace corvanel {

class FolderMonitor;
class LibraryTrackList;
class LibraryTrackRemoval;
class StoreStack;
class Track;

// What the folder monitor does to listed tracks when their files move or
// go: a file gone archives its track (the same file put back brings it
// back), unless the track stands for a copy of it elsewhere too, which it
// then plays from; a copy gone is no longer the track's, and the track
// leaves the playlists of the copy's folder unless another of its files lies
// there; a file or folder renamed keeps the tracks with their new
// location; a file moved into another watched folder changes playlists with it.
// Only what is gone is given up here: what is away (its disk not mounted,
// its folder unreadable) stays as it is.
// Main thread.
class FolderTrackBookkeeping {
public:
    FolderTrackBookkeeping(FolderMonitor& monitor, StoreStack& storeStack, LibraryTrackList& trackList,
                           LibraryTrackRemoval& trackRemoval);

    void handleFileDeleted(const QUrl& url, const QSet<QUuid>& playlistIDs);
    void handleFilesGone(const QList<QUrl>& urls, const QSet<QUuid>& playlistIDs);
    void handleFileMoved(const QString& fromPath, const QString& toPath);
    void handleFolderMoved(const QString& fromPath, const QString& toPath);

private:
    std::vector<std::shared_ptr<Track>> listedTracksAt(const QStringList& paths);
    std::vector<std::shared_ptr<Track>> listedTracksBelow(const QString& folderPath);
    std::vector<std::shared_ptr<Track>> listedTracksWithCopiesAmong(const QSet<QString>& paths);
    // Takes the gone paths out of the track's copies and the track out of
    // those of `playlistIDs` that no folder holding another of its files
    // feeds; returns the playlists it left.
    QSet<QUuid> dropGoneCopies(Track& track, const QSet<QString>& gonePaths, const QSet<QUuid>& playlistIDs);
    std::optional<QString> survivingCopy(const Track& track, const QSet<QString>& gonePaths);
    bool moveToSurvivingCopy(Track& track, const QSet<QString>& gonePaths);
    void archiveTracks(const std::vector<std::shared_ptr<Track>>& tracks, const QSet<QUuid>& playlistIDs);
    void linkTracks(const std::vector<std::shared_ptr<Track>>& tracks, const QSet<QUuid>& playlistIDs);

    FolderMonitor& monitor_;
    StoreStack& storeStack_;
    LibraryTrackList& trackList_;
    LibraryTrackRemoval& trackRemoval_;
};

}  // namespace corvanel
