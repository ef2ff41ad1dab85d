#pragma once

#include <QList>
#include <QObject>
#include <QSet>
#include <QUuid>
#include <memory>

namespace corvanel {

// The tracks whose files failed to open in this run, so lists can mark them.
// Main thread only.
class FileAvailabilityService : public QObject {
    Q_OBJECT
public:
    explicit FileAvailabilityService(QObject* parent = nullptr);
    ~FileAvailabilityService() override;

    static FileAvailabilityService& shared();
    // Replaces the process-wide instance (tests); nullptr restores lazy creation.
    static void setShared(std::unique_ptr<FileAvailabilityService> service);

    const QSet<QUuid>& unavailableTrackIDs() const { return unavailableTrackIDs_; }
    bool isUnavailable(const QUuid& trackID) const { return unavailableTrackIDs_.contains(trackID); }

    // A load of the track's file failed.
    void markUnavailable(const QUuid& trackID);
    // The track's file loaded.
    void markAvailable(const QUuid& trackID);
    // The tracks were deleted for good.
    void clearUnavailableMarks(const QList<QUuid>& trackIDs);

Q_SIGNALS:
    // Sent on every write of the set, also one that leaves it unchanged.
    void unavailableTrackIDsChanged();

private:
    QSet<QUuid> unavailableTrackIDs_;
};

}  // namespace corvanel
