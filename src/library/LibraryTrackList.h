#pragma once

#include <QObject>
#include <QSet>
#include <QUuid>
#include <cstdint>
#include <memory>
#include <qcoro/qcorotask.h>
#include <vector>

namespace corvanel {

class ModelContext;
class StoreStack;
class Track;

// The library's listed tracks (those not archived), in display order, read
// from the store's view context. A newer load or reload supersedes an older
// slice-by-slice reload still under way. Main thread.
class LibraryTrackList : public QObject {
    Q_OBJECT
public:
    explicit LibraryTrackList(StoreStack& storeStack, QObject* parent = nullptr);

    const std::vector<std::shared_ptr<Track>>& tracks() const { return tracks_; }
    void loadTracks();
    // The same in slices, so a large library never holds the window; a
    // newer reload supersedes an older one.
    QCoro::Task<> reloadTracks();
    // Brings the list up to date for these tracks only (inserted, changed or
    // deleted by a save), in library order, without reading the others; many
    // ids, or a slice-by-slice reload under way, fall back to reloadTracks.
    QCoro::Task<> updateTracks(QSet<QUuid> trackIDs);

Q_SIGNALS:
    void tracksChanged();

private:
    ModelContext& viewContext() const;
    void setTracks(std::vector<std::shared_ptr<Track>> tracks);

    StoreStack& storeStack_;
    std::vector<std::shared_ptr<Track>> tracks_;
    std::uint64_t reloadGeneration_ = 0;
    std::uint64_t slicedReloadGeneration_ = 0;  // the reload under way, 0 when none
};

}  // namespace corvanel
