#pragma once

#include "library/TrackImporter.h"

#include <QObject>
#include <QString>
#include <memory>

namespace corvanel {

// The library's published import state: whether an import runs, its
// progress, the file read next and how many files the run has. Runs may
// overlap; the state ends when the last one ends, or, for a run whose files
// wait for downloads, when the cloud side ends it. The import thread's
// reports reach the main thread through a mailbox that keeps only the newest,
// with at most one hand-over queued at a time. Main thread.
class LibraryImportStatus : public QObject {
    Q_OBJECT
public:
    explicit LibraryImportStatus(QObject* parent = nullptr);
    ~LibraryImportStatus() override;

    bool isImporting() const { return isImporting_; }
    double progress() const { return progress_; }
    const QString& currentFile() const { return currentFile_; }
    int totalCount() const { return totalCount_; }

    // A run starts: importing, at 0.
    void beginRun();
    // A run ended; the state ends with the last one unless the cloud side ends it.
    void endRun(bool endStateWhenLast = true);
    // Ends the published state.
    void reset();
    void setProgress(double value);
    void setCurrentFile(const QString& value);

    // The run's reports from its thread (TrackImporter::Options).
    std::function<void(int total)> expandedReporter();
    std::function<void(const ImportProgress&)> progressReporter();
    // Publishes what the mailbox holds now.
    void applyReports();

Q_SIGNALS:
    void isImportingChanged(bool value);
    void progressChanged(double value);
    void currentFileChanged(const QString& value);
    void totalCountChanged(int value);

private:
    struct Mailbox;
    void setIsImporting(bool value);
    void setTotalCount(int value);

    bool isImporting_ = false;
    double progress_ = 0;
    QString currentFile_;
    int totalCount_ = 0;
    int activeRuns_ = 0;
    std::shared_ptr<Mailbox> mailbox_;
};

}  // namespace corvanel
