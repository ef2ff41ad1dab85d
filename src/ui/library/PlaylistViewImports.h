#pragma once

#include "library/UnplayedFiles.h"
#include "model/PlaylistIdentifier.h"
#include "ui/library/FolderImportSelection.h"
#include "platform/dispatch/Cancellation.h"

#include <QList>
#include <QObject>
#include <QUrl>
#include <optional>

namespace corvanel {

class LibraryManager;
class PlaylistViewState;
class SettingsManager;
class ToastManager;

// The playlist view's import roads, without widgets: files and folders
// dropped or chosen, folders that become playlists, and the folders a
// folder import offers. Folders are walked on a pool of their own; what
// came of an import is told in the view's toasts. Main thread only.
class PlaylistViewImports : public QObject {
    Q_OBJECT
public:
    // Imports of this many files take the track column while they run.
    static constexpr int kLargeImportFiles = 16;

    struct Services {
        LibraryManager* library = nullptr;    // null: nothing is imported
        SettingsManager* settings = nullptr;  // null: folders made playlists are watched
        PlaylistViewState* state = nullptr;   // required
        ToastManager* toasts = nullptr;       // required: the view's own
    };

    explicit PlaylistViewImports(Services services, QObject* parent = nullptr);
    // Walks still running stop early; their imports complete unseen.
    ~PlaylistViewImports() override;

    // Files and folders (dropped or chosen) into the selected playlist, from
    // the stored position `at` on (none appends).
    void importIntoSelection(const QList<QUrl>& urls, std::optional<int> at);
    // Files and folders into the playlist of `target`: dropped folders are
    // watched for that playlist, folders expanded to their audio files (on a
    // worker), each file once, then imported; duplicates and the sort order
    // are reported in toasts.
    void importURLs(const QList<QUrl>& urls, const PlaylistIdentifier& target, std::optional<int> at);
    // One new playlist per dropped folder, named after it.
    void createPlaylistsFromFolders(const QList<QUrl>& folders);
    // Finds the folder's playlist candidates (on a worker) and offers them.
    void offerFolderImport(const QUrl& folder);
    // `unlisted`: files of formats Kavio does not play that the folder sheet
    // did not list, told with the rest.
    void importFolderCandidates(const QList<FolderPlaylistCandidate>& candidates, const UnplayedFiles& unlisted = {});
    // The folders chosen from the last offer, told with what it never listed.
    void importOfferedFolders(const QList<FolderPlaylistCandidate>& chosen);
    // The last offer was declined.
    void forgetOffer() { unlistedUnplayed_ = {}; }

    // Imports started here that have not ended.
    int runningImports() const { return runningImports_; }
    // A drop that may hold many files takes the column at once, while its
    // folders are still being walked, until its import ends.
    bool holdsColumn() const { return largeDrops_ > 0; }

Q_SIGNALS:
    // An import started here ended (successfully or not).
    void importFinished();
    // The candidate search of a folder import ended.
    void folderOfferFinished();
    // The folders a folder import found, to be offered for choosing.
    void folderSelectionReady(const FolderImportSelection& selection);
    // A large drop takes the column while none held it.
    void largeDropStarted();
    // holdsColumn() may have changed.
    void columnHoldChanged();

private:
    struct Roads;
    friend struct Roads;

    void afterImport();
    void importStarted() { ++runningImports_; }
    void importEnded();
    void beginLargeDrop();
    void endLargeDrop();
    void tellUnplayed(const UnplayedFiles& unplayed);
    void tellUnreadable(int count);

    Services services_;
    // Files of formats Kavio does not play in the folders the open offer
    // does not list; told when its import is done.
    UnplayedFiles unlistedUnplayed_;
    int runningImports_ = 0;
    int largeDrops_ = 0;
    CancellationToken token_;
};

}  // namespace corvanel
