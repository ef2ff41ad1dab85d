#pragma once

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThreadPool>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace corvanel {

class ArtworkImageCache;

// The one decoder of cover bytes: decodes off the main thread on its own
// thread pool, keeps the results in the artwork cache and merges requests for
// the same picture at the same size, so one decode answers every caller.
// Every request is answered exactly once, on the main thread, never before
// requestImage() returns. Main thread for requests.
class ArtworkDecodeCoordinator : public QObject {
    Q_OBJECT
public:
    // A null image means none.
    using Completion = std::function<void(const QImage& image)>;
    using Decoder = std::function<std::optional<QImage>(const QByteArray& data, const QString& artworkKey,
                                                        double maxPixelDimension, ArtworkImageCache* cache)>;

    // `decoder` defaults to decodeAndCacheArtwork, `cache` to the shared one.
    explicit ArtworkDecodeCoordinator(Decoder decoder = {}, ArtworkImageCache* cache = nullptr,
                                      QObject* parent = nullptr);
    ~ArtworkDecodeCoordinator() override;

    static ArtworkDecodeCoordinator& shared();
    // Replaces the process-wide instance (tests); nullptr restores lazy creation.
    static void setShared(std::unique_ptr<ArtworkDecodeCoordinator> coordinator);

    // Answers `completion` with the decoded image, or none when the bytes or
    // the key are absent or the bytes are no picture. `context` going away
    // drops the answer.
    void requestImage(const std::optional<QByteArray>& data, const std::optional<QString>& artworkKey,
                      double maxPixelDimension, QObject* context, Completion completion);

    ArtworkImageCache& cache() const { return *cache_; }
    // Waits for running decodes (tests and shutdown).
    void waitForDone();

private:
    // With the lock held: true when no decode of `cacheKey` was waiting.
    bool addCallback(const QString& cacheKey, Completion completion);
    void deliver(QList<Completion> completions, const QImage& image);

    Decoder decoder_;
    ArtworkImageCache* cache_;
    QThreadPool pool_;
    std::mutex lock_;
    QHash<QString, QList<Completion>> callbacks_;
};

}  // namespace corvanel
