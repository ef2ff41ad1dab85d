#pragma once

#include <QObject>
#include <QSet>
#include <QUuid>

namespace corvanel {

// Keeps the set of episodes whose download is under way, so that the
// pruning of downloaded episodes leaves them alone. Main thread.
class PodcastEpisodeDownloadCoordinator : public QObject {
    Q_OBJECT
public:
    static PodcastEpisodeDownloadCoordinator& shared();

    const QSet<QUuid>& activeTrackIDs() const { return activeTrackIDs_; }
    void beginDownload(const QUuid& trackID);
    void endDownload(const QUuid& trackID);

Q_SIGNALS:
    void activeTrackIDsChanged();

private:
    QSet<QUuid> activeTrackIDs_;
};

}  // namespace corvanel
