#pragma once

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>

namespace corvanel {

class DJPlanner;
class DJSongUnderstandingCache;
class TasteStore;
class LibraryManager;
class Track;

// Summarises candidate tracks for the cloud planner. The providers run on the main thread.
struct DJCandidateSummaryBuilder {
    std::shared_ptr<DJPlanner> planner;
    LibraryManager* libraryManager = nullptr;
    std::function<std::optional<QString>(const Track&)> lyricsTextProvider;
    std::function<QHash<QUuid, double>(const QSet<QUuid>&)> listenSecondsProvider;
    std::shared_ptr<DJSongUnderstandingCache> understandingCache;
    QString providerModel;
    std::shared_ptr<TasteStore> tasteStore;
    std::function<QDateTime()> now;
};

}  // namespace corvanel
