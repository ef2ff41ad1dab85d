#pragma once

#include <QMetaObject>
#include <QSet>
#include <QUuid>

namespace corvanel {

class ModelContext;
struct ChangeSet;

// The ids of the tracks that a context's saves insert, change or delete while
// the recorder lives: what LibraryTrackList::updateTracks needs to bring the
// library's list up to date. Same thread as the context; must not outlive it.
class TrackChangeRecorder {
public:
    explicit TrackChangeRecorder(ModelContext& context);
    ~TrackChangeRecorder();
    TrackChangeRecorder(const TrackChangeRecorder&) = delete;
    TrackChangeRecorder& operator=(const TrackChangeRecorder&) = delete;

    void add(const ChangeSet& changes);
    // The ids so far; the recorder starts over.
    QSet<QUuid> take();

    static QSet<QUuid> trackIDs(const ChangeSet& changes);

private:
    QMetaObject::Connection connection_;
    QSet<QUuid> ids_;
};

}  // namespace corvanel
