#pragma once

#include "dj/DJEpisodeRecord.h"

#include <QList>
#include <QObject>
#include <optional>

namespace corvanel {

// The current DJ episode and a bounded history of earlier ones, kept as
// record files in one folder. Main thread.
class DJEpisodeStore : public QObject {
    Q_OBJECT

public:
    DJEpisodeStore(QString directory, int maxEpisodes = 50, quint64 maxTotalBytes = 8 * 1024 * 1024,
                   QObject* parent = nullptr);
    ~DJEpisodeStore() override;

    const std::optional<DJEpisodeRecord>& current() const { return current_; }
    void setCurrent(std::optional<DJEpisodeRecord> record);
    const QString& directoryPath() const { return directory_; }
    int maxEpisodes() const { return maxEpisodes_; }
    quint64 maxTotalBytes() const { return maxTotalBytes_; }
    bool wasRunning() const { return wasRunning_; }

Q_SIGNALS:
    void currentChanged();

private:
    std::optional<DJEpisodeRecord> current_;
    QString directory_;
    int maxEpisodes_;
    quint64 maxTotalBytes_;
    QList<QMetaObject::Connection> cancellables_;
    bool wasRunning_ = false;
};

}  // namespace corvanel
