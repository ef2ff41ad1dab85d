/*
 * Turns requests for cover images into background decodes and queued answers. A request is
 * answered from the cache if it can be; otherwise its completion joins the list kept under its
 * cache key, and the first one in a list starts a decode on the pool. The pool thread takes the
 * whole list when the decode ends and posts the answers to this object's thread. The lock guards
 * the lists, which both sides touch.
 */
#include "ui/kit/ArtworkDecodeCoordinator.h"

#include "ui/kit/ArtworkDecoding.h"
#include "ui/kit/ArtworkImageCache.h"
#include "ui/kit/ArtworkKeys.h"

#include <QMetaObject>
#include <QThread>

namespace corvanel {
namespace {

std::unique_ptr<ArtworkDecodeCoordinator>& sharedSlot() {
    static std::unique_ptr<ArtworkDecodeCoordinator> slot;
    return slot;
}

}  // namespace

// At least two threads: 8 ideal threads give 4, while 1 would give 0 and is raised to 2.
ArtworkDecodeCoordinator::ArtworkDecodeCoordinator(Decoder decoder, ArtworkImageCache* cache, QObject* parent)
    : QObject(parent),
      decoder_(decoder ? std::move(decoder) : Decoder(&decodeAndCacheArtwork)),
      cache_(cache ? cache : &ArtworkImageCache::shared()) {
    pool_.setObjectName(QStringLiteral("com.corvanel.artwork-decode"));
    pool_.setMaxThreadCount(std::max(2, QThread::idealThreadCount() / 2));
}

// Pool tasks use this object, and lock_ and callbacks_ are destroyed before pool_, so the wait has
// to come first.
ArtworkDecodeCoordinator::~ArtworkDecodeCoordinator() { pool_.waitForDone(); }

ArtworkDecodeCoordinator& ArtworkDecodeCoordinator::shared() {
    auto& slot = sharedSlot();
    if (!slot)
        slot = std::make_unique<ArtworkDecodeCoordinator>();
    return *slot;
}

void ArtworkDecodeCoordinator::setShared(std::unique_ptr<ArtworkDecodeCoordinator> coordinator) {
    sharedSlot() = std::move(coordinator);
}

// Returns when the decodes have ended; their completions are still queued and run only in a later
// turn of the event loop.
void ArtworkDecodeCoordinator::waitForDone() { pool_.waitForDone(); }

bool ArtworkDecodeCoordinator::addCallback(const QString& cacheKey, Completion completion) {
    auto found = callbacks_.find(cacheKey);
    if (found != callbacks_.end()) {
        found->append(std::move(completion));
        return false;
    }
    callbacks_.insert(cacheKey, QList<Completion>{std::move(completion)});
    return true;
}

void ArtworkDecodeCoordinator::deliver(QList<Completion> completions, const QImage& image) {
    // Always a later turn of the main thread's loop, also from the main thread.
    QMetaObject::invokeMethod(
        this,
        [completions = std::move(completions), image] {
            for (const Completion& completion : completions)
                completion(image);
        },
        Qt::QueuedConnection);
}

void ArtworkDecodeCoordinator::requestImage(const std::optional<QByteArray>& data,
                                            const std::optional<QString>& artworkKey, double maxPixelDimension,
                                            QObject* context, Completion completion) {
    // A QPointer is null both for no context and for a destroyed one; hasContext tells them apart,
    // so only the latter drops the answer.
    Completion guarded = [guard = QPointer<QObject>(context), hasContext = context != nullptr,
                          completion = std::move(completion)](const QImage& image) {
        if (hasContext && !guard)
            return;
        if (completion)
            completion(image);
    };
    if (!data || !artworkKey) {
        deliver({std::move(guarded)}, QImage());
        return;
    }
    const QString cacheKey = artworkPixelCacheKey(*artworkKey, maxPixelDimension);
    if (auto cached = cache_->object(cacheKey)) {
        deliver({std::move(guarded)}, *cached);
        return;
    }
    {
        std::lock_guard lock(lock_);
        if (!addCallback(cacheKey, std::move(guarded)))
            return;
    }
    pool_.start([this, bytes = *data, key = *artworkKey, maxPixelDimension, cacheKey] {
        const std::optional<QImage> image = decoder_(bytes, key, maxPixelDimension, cache_);
        QList<Completion> waiting;
        {
            std::lock_guard lock(lock_);
            // Taken under the lock, so a request either joined before this and is answered below,
            // or finds no entry and starts a decode of its own.
            waiting = callbacks_.take(cacheKey);
        }
        deliver(std::move(waiting), image.value_or(QImage()));
    });
}

}  // namespace corvanel
