/*
 * Publishes the state of running imports and carries the import thread's reports over to the main
 * thread. A reporter writes its newest value into the shared mailbox and queues applyReports()
 * unless a call is already waiting; applyReports() empties the mailbox and goes through the
 * setters, which signal only real changes. Each beginRun() needs its endRun(), because the count
 * of active runs decides when the state is reset.
 */
#include "library/LibraryImportStatus.h"

#include "platform/dispatch/SerialQueue.h"

#include <QMutex>
#include <QPointer>
#include <algorithm>
#include <optional>

namespace corvanel {

struct LibraryImportStatus::Mailbox {
    QMutex mutex;
    std::optional<int> total;
    std::optional<ImportProgress> progress;
    bool queued = false;
};

LibraryImportStatus::LibraryImportStatus(QObject* parent) : QObject(parent), mailbox_(std::make_shared<Mailbox>()) {}

LibraryImportStatus::~LibraryImportStatus() = default;

void LibraryImportStatus::setIsImporting(bool value) {
    if (isImporting_ == value)
        return;
    isImporting_ = value;
    Q_EMIT isImportingChanged(value);
}

void LibraryImportStatus::setProgress(double value) {
    if (progress_ == value)
        return;
    progress_ = value;
    Q_EMIT progressChanged(value);
}

void LibraryImportStatus::setCurrentFile(const QString& value) {
    if (currentFile_ == value)
        return;
    currentFile_ = value;
    Q_EMIT currentFileChanged(value);
}

void LibraryImportStatus::setTotalCount(int value) {
    if (totalCount_ == value)
        return;
    totalCount_ = value;
    Q_EMIT totalCountChanged(value);
}

void LibraryImportStatus::beginRun() {
    ++activeRuns_;
    setIsImporting(true);
    setProgress(0);
    setCurrentFile(QString());
}

void LibraryImportStatus::endRun(bool endStateWhenLast) {
    // Lowered even when the cloud side is to end the state, as otherwise no later run could bring
    // the count back to zero.
    --activeRuns_;
    if (endStateWhenLast && activeRuns_ == 0)
        reset();
}

void LibraryImportStatus::reset() {
    setIsImporting(false);
    setProgress(0);
    setCurrentFile(QString());
    setTotalCount(0);
}

namespace {

// On the run's thread: only the mailbox and a guarded pointer are touched there.
template <typename Box, typename Fill>
void handOver(const std::shared_ptr<Box>& mailbox, const QPointer<LibraryImportStatus>& status, Fill fill) {
    QMutexLocker lock(&mailbox->mutex);
    fill(*mailbox);
    if (mailbox->queued)
        return;
    mailbox->queued = true;
    runOnMain([status] {
        if (status)
            status->applyReports();
    });
}

}  // namespace

std::function<void(int)> LibraryImportStatus::expandedReporter() {
    // The closure shares ownership of the mailbox, so a report that comes after this object is
    // gone still has somewhere to write.
    return [mailbox = mailbox_, self = QPointer<LibraryImportStatus>(this)](int total) {
        handOver(mailbox, self, [total](Mailbox& m) { m.total = total; });
    };
}

std::function<void(const ImportProgress&)> LibraryImportStatus::progressReporter() {
    return [mailbox = mailbox_, self = QPointer<LibraryImportStatus>(this)](const ImportProgress& p) {
        handOver(mailbox, self, [p](Mailbox& m) { m.progress = p; });
    };
}

void LibraryImportStatus::applyReports() {
    std::optional<int> total;
    std::optional<ImportProgress> progress;
    {
        // The flag is cleared under the same lock that takes the values, so a report arriving
        // afterwards queues a new call instead of being left lying in the mailbox.
        QMutexLocker lock(&mailbox_->mutex);
        total = std::exchange(mailbox_->total, std::nullopt);
        progress = std::exchange(mailbox_->progress, std::nullopt);
        mailbox_->queued = false;
    }
    // The total goes first because it blanks the file name, which a progress report taken along
    // with it then fills in.
    if (total) {
        setTotalCount(*total);
        setCurrentFile(QString());
    }
    if (progress && progress->total > 0) {
        setCurrentFile(progress->nextFileName);
        // Pending files do not count as done: 5 completed with 2 pending out of 10 gives 0.3. The
        // lower bound keeps the value at 0 should more be pending than completed.
        setProgress(double(std::max(0, progress->completed - progress->pending)) / progress->total);
    }
}

}  // namespace corvanel
