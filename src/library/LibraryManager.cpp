/*
 * Builds the parts of the library on one store, relays their signals as the manager's own, and
 * turns store changes into playlist signals. The constructor makes each part before the ones that
 * take a reference to it, links the signals, then loads the track list. From then on a save or
 * merge in the view context reaches storeChanged, which informs the favourites first and then
 * emits the ids of the playlists concerned. One static pointer holds the shared instance: shared()
 * fills it on demand, setShared replaces it and the destructor clears it. The destructor also ends
 * the two work queues before the other parts go.
 */
#include "library/LibraryManager.h"

#include "library/LibraryFavorites.h"
#include "library/LibraryImporter.h"
#include "library/LibraryTrackList.h"
#include "library/LibraryTrackRemoval.h"
#include "library/PlaylistCatalog.h"
#include "library/PlaylistTrackEditor.h"
#include "library/TrackFileMetadata.h"
#include "model/MetadataService.h"
#include "model/ModelContext.h"
#include "model/Playlist.h"
#include "model/StoreStack.h"
#include "model/Track.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/notify/NotificationCenter.h"

namespace corvanel {
namespace {

// Returns the slot itself by reference, so callers can both read and replace the pointer. Being
// local to the function, it is set up on first use.
LibraryManager*& installedManager() {
    static LibraryManager* manager = nullptr;
    return manager;
}

}  // namespace

// Members are initialized in the order the header declares them, whatever the order written here.
// The header must therefore keep trackRemoval_ ahead of playlistEditor_, and importer_ after the
// parts it takes and ahead of importStatus_, which points into it.
LibraryManager::LibraryManager(std::shared_ptr<const MetadataService> metadataService, StoreStack* storeStack,
                               QObject* parent)
    : QObject(parent),
      metadataService_(metadataService ? std::move(metadataService) : std::make_shared<const MetadataService>()),
      storeStack_(storeStack ? storeStack : &StoreStack::shared()),
      batchQueue_(std::make_unique<SerialQueue>(kPlaylistBatchQueueLabel)),
      trackList_(std::make_unique<LibraryTrackList>(*storeStack_)),
      playlistCatalog_(std::make_unique<PlaylistCatalog>(*storeStack_)),
      trackRemoval_(std::make_unique<LibraryTrackRemoval>(*storeStack_, *trackList_, *playlistCatalog_,
                                                          static_cast<LibraryLinks&>(*this), *batchQueue_)),
      playlistEditor_(std::make_unique<PlaylistTrackEditor>(*storeStack_, *trackList_, *playlistCatalog_,
                                                            *trackRemoval_, static_cast<LibraryLinks&>(*this),
                                                            *batchQueue_)),
      favorites_(std::make_unique<LibraryFavorites>(*storeStack_, *playlistCatalog_, this)),
      trackFileMetadata_(std::make_unique<TrackFileMetadata>(*metadataService_, *this)),
      importer_(std::make_unique<LibraryImporter>(*storeStack_, *trackList_, *playlistCatalog_, *playlistEditor_,
                                                  metadataService_)),
      importStatus_(&importer_->importStatus()) {
    // Connected before loadTracks(), so that a change signalled by the first load is already
    // passed on.
    connect(trackList_.get(), &LibraryTrackList::tracksChanged, this, &LibraryManager::tracksChanged);
    connect(importStatus_, &LibraryImportStatus::isImportingChanged, this, &LibraryManager::isImportingChanged);
    connect(importStatus_, &LibraryImportStatus::progressChanged, this, &LibraryManager::importProgressChanged);
    connect(importStatus_, &LibraryImportStatus::currentFileChanged, this,
            &LibraryManager::currentImportingFileChanged);
    connect(importStatus_, &LibraryImportStatus::totalCountChanged, this, &LibraryManager::importingTotalCountChanged);
    trackList_->loadTracks();
    // Runs before the store signals are connected below, so a save made during this call does not
    // reach storeChanged.
    favorites_->migrateLegacyFavoritesPlaylist();
    // Saves here and background saves merged here: every open list follows
    // whatever changed the store.
    connect(&viewContext(), &ModelContext::didSave, this, &LibraryManager::storeChanged);
    connect(&viewContext(), &ModelContext::didMergeChanges, this, &LibraryManager::storeChanged);
}

// With playlist P renamed and playlist Q given a track, playlistsChanged carries P and Q while
// playlistTracksChanged carries only Q. Membership ids go into both sets, so a listener to the
// first signal misses nothing.
void LibraryManager::storeChanged(const ChangeSet& changes) {
    favorites_->storeChanged(changes);
    const QString entity = Playlist::entityDescription().name;
    QSet<QUuid> ids = changes.playlistMembershipChanged;
    ids.unite(changes.inserted.value(entity)).unite(changes.updated.value(entity)).unite(changes.deleted.value(entity));
    if (!ids.isEmpty())
        Q_EMIT playlistsChanged(ids);
    if (!changes.playlistMembershipChanged.isEmpty())
        Q_EMIT playlistTracksChanged(changes.playlistMembershipChanged);
}

LibraryManager::~LibraryManager() {
    // Only the installed instance empties the slot; destroying another manager leaves the shared
    // one in place.
    if (installedManager() == this)
        installedManager() = nullptr;
    // Runs still queued end early; the queues finish before the store goes.
    importer_.reset();
    // The queue is declared ahead of the parts, so plain member destruction would end it after
    // them. Resetting it here ends it while they still exist.
    batchQueue_.reset();
}

LibraryManager& LibraryManager::shared() {
    if (!installedManager())
        installedManager() = new LibraryManager();  // lives for the process
    return *installedManager();
}

// Takes no ownership: the previous manager is not deleted, and the caller keeps the new one alive
// while it is installed.
void LibraryManager::setShared(LibraryManager* manager) { installedManager() = manager; }

ModelContext& LibraryManager::viewContext() const { return storeStack_->persistentContainer().viewContext(); }

const std::vector<std::shared_ptr<Track>>& LibraryManager::tracks() const { return trackList_->tracks(); }

void LibraryManager::setRefreshingRemotePlaylistIDs(const QSet<QUuid>& ids) {
    if (refreshingRemotePlaylistIDs_ == ids)
        return;
    // Stored before the signal goes out, so a slot that reads the set back sees the new ids.
    refreshingRemotePlaylistIDs_ = ids;
    Q_EMIT refreshingRemotePlaylistIDsChanged();
}

void LibraryManager::removeFolderMonitoring(const QUuid& playlistID) const {
    if (folderMonitoringRemover_)
        folderMonitoringRemover_(playlistID);
}

void LibraryManager::postTrackWasDeleted(const QUuid& trackID) {
    NotificationCenter::defaultCenter().post(kTrackWasDeleted, this, {{kTrackIDKey, QVariant::fromValue(trackID)}});
}

// Only a null title is replaced; an empty but non-null title comes back as it is.
QString LibraryManager::titleOrUnknown(const Track& track) {
    return track.title().isNull() ? QStringLiteral("Unknown") : track.title();
}

}  // namespace corvanel
