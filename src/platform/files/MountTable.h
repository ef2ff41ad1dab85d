#pragma once

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <memory>

class QSocketNotifier;

namespace corvanel {

// The process's mount table (/proc/self/mountinfo): tells when a disk is
// mounted or unmounted, and where. inotify says nothing when a disk is
// mounted on a folder, so a watch on that folder must be set again. Main thread.
class MountTable : public QObject {
    Q_OBJECT
public:
    explicit MountTable(QObject* parent = nullptr);
    ~MountTable() override;

    bool isWatching() const { return fd_ >= 0; }
    // Reads the table now and reports what changed since the last read
    // (tests call it instead of waiting for the kernel's nudge).
    void refresh();

Q_SIGNALS:
    // The folders on which something was mounted or unmounted.
    void mountsChanged(const QStringList& mountPoints);

private:
    QSet<QString> read() const;

    int fd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
    QSet<QString> entries_;  // "device mount point" per mount
};

}  // namespace corvanel
