#pragma once

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <memory>

namespace corvanel {

class FolderImportQueue;
class SystemLog;
class TimerHandle;

// The folder monitor's wait for a file that arrived to settle: its size is
// checked again after kStabilityDelaySeconds, and only a file that stopped
// growing and has a sound header is queued for import. Main thread.
class FolderArrivalChecks : public QObject {
    Q_OBJECT
public:
    static constexpr double kStabilityDelaySeconds = 2.0;

    FolderArrivalChecks(const SystemLog& log, FolderImportQueue& imports, QObject* parent = nullptr);
    ~FolderArrivalChecks() override;

    void scheduleDelayedImport(const QUrl& url, const QSet<QUuid>& playlistIDs);
    void checkFileStableAndQueue(const QUrl& url, qint64 previousSize, const QSet<QUuid>& playlistIDs);
    static bool isValidAudioFile(const QUrl& url);
    int pendingCheckCount() const { return int(pendingImports_.size()); }
    // A check waits for this file (a scan leaves it to the check).
    bool isPending(const QString& path) const { return pendingImports_.contains(path); }
    // Drops the checks of files in the folder or below it.
    void cancelBelow(const QString& folderPath);

private:
    struct PendingImport {
        qint64 size = 0;
        std::shared_ptr<TimerHandle> timer;
    };

    const SystemLog& log_;
    FolderImportQueue& imports_;
    QHash<QString, PendingImport> pendingImports_;
};

}  // namespace corvanel
