#pragma once

#include "model/MetadataError.h"
#include "model/TrackMetadata.h"

#include <QUrl>
#include <functional>
#include <future>
#include <optional>
#include <qcoro/qcorotask.h>
#include <variant>

namespace corvanel {

class MediaProbe;

using MetadataResult = std::variant<TrackMetadata, MetadataError>;
// The reduced bytes of a cover that another thread is reducing.
using PendingArtwork = std::shared_future<QByteArray>;

// Reads title, artist, album, duration, artwork, genre and year of a media
// file. Keeps no state; the extraction itself runs on any thread.
class MetadataService {
public:
    static constexpr int kMaxArtworkSide = 1400;
    static constexpr int kJPEGQuality = 80;

    // Reads files through `probe`, or the system's when null. The probe must
    // outlive every extraction started with it.
    explicit MetadataService(MediaProbe* probe = nullptr);

    // Blocks while the file is opened and read: never on the main thread.
    MetadataResult extractMetadata(const QUrl& url) const;
    // The same, but a cover that another thread is reducing right now is not
    // waited for: the metadata comes without artwork and `pendingArtwork`
    // gives its bytes once that reduction is done. Lets a pool of readers go
    // on with other files while one reduces an album's cover.
    MetadataResult extractMetadata(const QUrl& url, std::optional<PendingArtwork>* pendingArtwork) const;
    // Returns at once; `completion` runs later on the main thread. Requests
    // may complete in any order.
    void extractMetadata(const QUrl& url, std::function<void(MetadataResult)> completion) const;
    // The same as a task; resumes on the thread that awaits it. The URL is
    // taken by value: the task may outlive the caller's copy.
    QCoro::Task<MetadataResult> extractMetadataAsync(QUrl url) const;

    // Artwork bytes bounded to 1400 px on the longer side: larger pictures are
    // scaled down and re-encoded as JPEG at 0.8; anything else (small enough,
    // or not decodable) comes back as given.
    static QByteArray reducedArtwork(const QByteArray& bytes);
    // The same; with `pending`, a cover that another thread is reducing right
    // now gives an empty result and the reduction's future in `pending`.
    static QByteArray reducedArtwork(const QByteArray& bytes, std::optional<PendingArtwork>* pending);
    // Reductions made so far, and a cache emptied (measurements start from it).
    static int artworkReductionCount();
    static void clearReducedArtworkCache();
    // The first four consecutive digits of a date text as a year.
    static std::optional<int> yearFromText(const QString& text);

private:
    MediaProbe* probe_;
};

}  // namespace corvanel
