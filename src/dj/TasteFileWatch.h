#pragma once

#include <QObject>
#include <QString>

class QSocketNotifier;

namespace corvanel {

// An inotify watch on one file (written, moved or removed), until cancelled.
// Main thread.
class TasteFileWatch : public QObject {
    Q_OBJECT
public:
    explicit TasteFileWatch(const QString& path, QObject* parent = nullptr);
    ~TasteFileWatch() override;

    bool isActive() const { return fd_ >= 0; }
    bool isCancelled() const { return cancelled_; }
    // Ends the watch and closes its descriptor; no change is reported afterwards.
    void cancel();

Q_SIGNALS:
    void changed();

private:
    void readEvents();
    int fd_ = -1;
    bool cancelled_ = false;
    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace corvanel
