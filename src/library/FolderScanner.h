#pragma once

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <optional>
#include <qcoro/qcorotask.h>

namespace corvanel {

class FolderMonitor;
class StoreStack;

// The folder monitor's walks of watched folders: the scan at launch (files
// that arrived while Kavio was closed) and the rescan of a folder whose
// events were lost. The walk runs on the monitor's worker; files it finds
// that the library does not know are queued for import. Main thread.
class FolderScanner {
public:
    static constexpr double kInitialScanDelaySeconds = 3.0;

    FolderScanner(FolderMonitor& monitor, StoreStack& storeStack);

    QCoro::Task<> performInitialScan();
    // Without `subfolders`, only the files directly in the folder.
    QCoro::Task<> scanFolder(QString folderPath, QSet<QUuid> playlistIDs, std::optional<QDateTime> since,
                             bool subfolders = true);
    void rescanFolder(const QString& folderPath);
    void batchQueueImports(const QList<QUrl>& urls, const QSet<QUuid>& playlistIDs);
    // Initial scans finished, and folder walks still running (tests wait on these).
    int finishedScanCount() const { return finishedScans_; }
    int scansInFlight() const { return scansInFlight_; }

private:
    FolderMonitor& monitor_;
    StoreStack& storeStack_;
    int finishedScans_ = 0;
    int scansInFlight_ = 0;
};

}  // namespace corvanel
