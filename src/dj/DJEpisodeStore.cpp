/*
 * Keeps the current episode and announces when it changes; the history limits are stored as given.
 */
#include "dj/DJEpisodeStore.h"

namespace corvanel {

DJEpisodeStore::DJEpisodeStore(QString directory, int maxEpisodes, quint64 maxTotalBytes, QObject* parent)
    : QObject(parent), directory_(std::move(directory)), maxEpisodes_(maxEpisodes), maxTotalBytes_(maxTotalBytes) {}

DJEpisodeStore::~DJEpisodeStore() {
    for (const auto& c : cancellables_)
        QObject::disconnect(c);
}

// Compares by value, so an equal record is silent; passing none clears the episode.
void DJEpisodeStore::setCurrent(std::optional<DJEpisodeRecord> record) {
    if (current_ == record)
        return;
    // Stored before the signal, so slots calling current() see the new record.
    current_ = std::move(record);
    Q_EMIT currentChanged();
}

}  // namespace corvanel
