/*
 * Collects the track ids of a context's saves in one set until take() hands it over. A track
 * touched by several saves appears once, and a deleted one is listed like the others.
 */
#include "podcasts/TrackChangeRecorder.h"

#include "model/ModelContext.h"
#include "model/Track.h"

#include <utility>

namespace corvanel {

TrackChangeRecorder::TrackChangeRecorder(ModelContext& context) {
    // No receiver: called at once, inside the save.
    connection_ = QObject::connect(&context, &ModelContext::didSave, [this](const ChangeSet& changes) { add(changes); });
}

// The lambda holds this and no receiver object ends the connection, so it must be cut here.
TrackChangeRecorder::~TrackChangeRecorder() { QObject::disconnect(connection_); }

void TrackChangeRecorder::add(const ChangeSet& changes) { ids_.unite(trackIDs(changes)); }

QSet<QUuid> TrackChangeRecorder::take() { return std::exchange(ids_, {}); }

QSet<QUuid> TrackChangeRecorder::trackIDs(const ChangeSet& changes) {
    const QString track = Track::entityDescription().name;
    QSet<QUuid> ids = changes.inserted.value(track);
    ids.unite(changes.updated.value(track));
    ids.unite(changes.deleted.value(track));
    return ids;
}

}  // namespace corvanel
