#pragma once

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QStringList>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <optional>
#include <qcoro/qcorotask.h>

namespace corvanel {

class FolderMonitor;
class StoreStack;

// The folder monitor's walks of watched folders: the scan at launch (files
// that arrived or went while Kavio was closed) and the rescan of a folder
// whose events were lost. The walk runs on the monitor's worker. Files it
// finds that the library does not know (neither as a track's file nor as a
// copy a track stands for) are queued for import; the library's files and
// copies in the folder that are gone are handed to the track bookkeeping as
// the monitor hands a removal. A watched folder that is gone gives up all of
// them; one out of reach (its disk not mounted, unreadable) gives up nothing,
// and nor does a file out of reach within a folder. Main thread.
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
    // What one walk found: files new to the library, and the library's files
    // (tracks' own and their copies) that are no longer there.
    struct Walk {
        QList<QUrl> arrivals;
        QStringList gone;
    };
    // Initial scans finished, and folder walks still running (tests wait on these).
    int finishedScanCount() const { return finishedScans_; }
    int scansInFlight() const { return scansInFlight_; }

private:
    // Absent when the folder is out of reach. `bookmark` is the folder's.
    QCoro::Task<std::optional<Walk>> walkFolder(QString folder, std::optional<QDateTime> since, bool subfolders,
                                                QByteArray bookmark);
    void takeGoneFiles(const QString& folder, const QStringList& gone);
    void queueArrivals(const QString& folder, const QList<QUrl>& found, const QSet<QUuid>& playlistIDs);

    FolderMonitor& monitor_;
    StoreStack& storeStack_;
    int finishedScans_ = 0;
    int scansInFlight_ = 0;
};

}  // namespace corvanel
