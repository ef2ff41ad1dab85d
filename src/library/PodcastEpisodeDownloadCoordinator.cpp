/*
 * Adds and removes ids in one shared set and signals only when the set changes; begins are not
 * counted, so a single end clears an id.
 */
#include "library/PodcastEpisodeDownloadCoordinator.h"

namespace corvanel {

PodcastEpisodeDownloadCoordinator& PodcastEpisodeDownloadCoordinator::shared() {
    // Never deleted, so it outlives other static objects at exit.
    static PodcastEpisodeDownloadCoordinator* instance = new PodcastEpisodeDownloadCoordinator;
    return *instance;
}

void PodcastEpisodeDownloadCoordinator::beginDownload(const QUuid& trackID) {
    if (trackID.isNull() || activeTrackIDs_.contains(trackID))
        return;
    activeTrackIDs_.insert(trackID);
    Q_EMIT activeTrackIDsChanged();
}

void PodcastEpisodeDownloadCoordinator::endDownload(const QUuid& trackID) {
    if (activeTrackIDs_.remove(trackID))
        Q_EMIT activeTrackIDsChanged();
}

}  // namespace corvanel
