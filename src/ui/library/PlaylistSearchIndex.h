#pragma once

#include "ui/library/PlaylistSearchFold.h"

#include <QFuture>
#include <QObject>
#include <QString>
#include <memory>
#include <vector>

class QTimer;

namespace corvanel {

class LibraryManager;
class Track;

// The search of the playlist view: the library's titles, artists and albums
// folded on a worker (when the list shows, and again after the tracks
// change), so the first letter typed finds them ready, and the rows of the
// shown list that a query matches. Main thread only.
class PlaylistSearchIndex : public QObject {
    Q_OBJECT
public:
    using Tracks = std::vector<std::shared_ptr<Track>>;

    explicit PlaylistSearchIndex(LibraryManager& library, QObject* parent = nullptr);
    ~PlaylistSearchIndex() override;

    // Folds the library's tracks on a worker, and keeps them folded from
    // then on.
    void prepare();
    // Tracks whose search fields are folded already (the search reads them).
    int preparedFieldCount() const;
    // A fold runs on a worker.
    bool isPreparing() const { return foldRunning_; }

    // The library's tracks changed: their folded fields are stale.
    void libraryTracksChanged();
    // The sorted list changed (its tracks or their order).
    void sortedTracksChanged();
    // The search was emptied: the next query looks at every row.
    void searchCleared() { matchedRowsValid_ = false; }
    // The rows of `sorted` (the shown list before the search) whose fields
    // hold the folded `query`; `sorted` is the same list until
    // sortedTracksChanged().
    const std::vector<int>& matchingRows(const Tracks& sorted, const QString& query);

private:
    void startFold();
    void takeFold();
    // The folded fields of every track in `tracks`: the prepared fold
    // (waited for when it runs), else folded here in parallel.
    void foldFields(const Tracks& tracks);

    LibraryManager& library_;
    // The library's tracks folded, of the generation below.
    std::shared_ptr<const PlaylistSearchFold> fold_;
    // Shown tracks the library fold did not hold.
    std::vector<std::shared_ptr<const PlaylistSearchFold>> extraFolds_;
    Tracks extraFoldTracks_;
    // The folded text of the sorted rows, in order: a search pass reads them
    // in order instead of looking each track up.
    std::vector<PlaylistSearchFold::Text> sortedFields_;
    bool sortedFieldsValid_ = false;
    // Rows the last search kept, and its query: a longer query (a typed
    // letter) only looks at those.
    std::vector<int> matchedRows_;
    QString matchedQuery_;
    bool matchedRowsValid_ = false;
    // Bumped when the library's tracks change: a fold started before is stale.
    quint64 fieldsGeneration_ = 0;
    // Set once the list has shown: the fold follows the library's changes.
    bool keepReady_ = false;
    bool foldRunning_ = false;
    // The running fold; a keystroke that needs it waits for it instead of
    // folding the same texts again.
    QFuture<std::shared_ptr<const PlaylistSearchFold>> foldJob_;
    quint64 foldGeneration_ = 0;
    quint64 foldJobs_ = 0;
    // Tracks changing in a burst (an import) are folded once, after it.
    QTimer* refoldTimer_ = nullptr;
};

}  // namespace corvanel
