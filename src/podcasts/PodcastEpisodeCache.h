#pragma once

#include <QDateTime>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace corvanel {

class LibraryManager;
class ModelContext;
class Track;

// The library's cache of podcast episodes: a completely streamed episode
// becomes the track's downloaded file; old or excess downloads go back to
// streaming from their remote address. One per library, living as long as
// it (podcasts build on the library, which knows nothing of them). Main
// thread; the file work runs on workers.
class PodcastEpisodeCache : public QObject {
    Q_OBJECT
public:
    // The library's cache, made on first use.
    static PodcastEpisodeCache& of(LibraryManager& library);

    // Keeps a completely streamed podcast episode as the track's download and
    // returns the stored file; none when it keeps nothing (the temporary file
    // is then the caller's). The checks and the row change run on the main
    // thread, the fingerprint and the move on a worker.
    QCoro::Task<std::optional<QUrl>> storeCompletedPodcastStream(QUuid trackID, QUrl originalURL, QUrl temporaryURL,
                                                                 QString contentType);
    struct PodcastPruneResult {
        int evictedCount = 0;
        qint64 freedBytes = 0;
    };
    // Gives downloaded episodes unused for `maxAge` seconds, then the least
    // recently used beyond `maxBytes`, back to their remote address and
    // deletes their files (on a worker). Pinned episodes, the protected ids,
    // running episode and cloud downloads are kept.
    // `removeFile` deletes one file (QFile::remove when empty; tests make it fail).
    QCoro::Task<PodcastPruneResult> prunePodcastEpisodeDownloads(QDateTime now, qint64 maxBytes,
                                                                 QSet<QUuid> protectedTrackIDs, double maxAge,
                                                                 std::function<bool(const QString&)> removeFile = {});

private:
    explicit PodcastEpisodeCache(LibraryManager& library);
    ModelContext& viewContext() const;
    // Fetches the episode's cover and keeps it in its row (when it still has none).
    QCoro::Task<> keepEpisodeCover(QUuid trackID, QUrl url);
    static std::optional<QUrl> podcastImageURL(const Track& row);

    LibraryManager& library_;
};

}  // namespace corvanel
