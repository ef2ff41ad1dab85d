/*
 * Turns what a media probe reports about a local file into a TrackMetadata, or into an error when
 * the URL, the file or the duration is unusable. Text fields are looked up under a common key
 * first, then under format-specific ones; the cover comes from an embedded picture or else from a
 * video frame. The callback and task forms run the same blocking extraction on a pool thread.
 * Large covers pass through one process-wide cache, the only state that extractions share, guarded
 * by its mutex.
 */
#include "model/MetadataService.h"

#include "platform/dispatch/SerialQueue.h"
#include "platform/media/ArtworkJPEG.h"
#include "platform/media/MediaProbe.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QMutex>
#include <QtConcurrent/QtConcurrentRun>
#include <atomic>
#include <chrono>
#include <cmath>
#include <future>
#include <qcoro/qcorofuture.h>
#include <unicode/regex.h>

namespace corvanel {
namespace {

const QString kID3Title = QStringLiteral("TIT2");
const QString kID3LeadPerformer = QStringLiteral("TPE1");
const QString kID3AlbumTitle = QStringLiteral("TALB");
const QString kID3ContentType = QStringLiteral("TCON");
const QString kID3Year = QStringLiteral("TYER");
const QString kID3RecordingTime = QStringLiteral("TDRC");
const QString kITunesSongName = QStringLiteral("\u00A9nam");
const QString kITunesArtist = QStringLiteral("\u00A9ART");
const QString kITunesAlbum = QStringLiteral("\u00A9alb");
const QString kITunesUserGenre = QStringLiteral("\u00A9gen");
const QString kITunesReleaseDate = QStringLiteral("\u00A9day");

using Items = QList<ProbedMetadataItem>;

// Taggers leave empty fields behind (a blank ID3v2 title over a filled ID3v1
// one): the first value that is not blank wins.
bool hasText(const ProbedMetadataItem& item) { return item.stringValue && !item.stringValue->trimmed().isEmpty(); }

std::optional<QString> commonText(const Items& items, const QString& commonKey) {
    for (const ProbedMetadataItem& item : items) {
        if (item.commonKey == commonKey && hasText(item))
            return item.stringValue;
    }
    return std::nullopt;
}

// The first item whose key is `key`, in any key space.
std::optional<QString> textForKey(const Items& items, const QString& key) {
    for (const ProbedMetadataItem& item : items) {
        if (item.key && *item.key == key && hasText(item))
            return item.stringValue;
    }
    return std::nullopt;
}

// A common key wins over an ID3 key, and that over an iTunes key, wherever the items stand in the
// list. Blank values are passed over at each step.
std::optional<QString> lookUp(const Items& items, const QString& commonKey, const QString& id3Key,
                              const QString& iTunesKey) {
    if (std::optional<QString> text = commonText(items, commonKey))
        return text;
    if (std::optional<QString> text = textForKey(items, id3Key))
        return text;
    return textForKey(items, iTunesKey);
}

// Only the last suffix goes: "01 Intro.live.flac" gives "01 Intro.live". A name such as ".flac" is
// kept whole, so the title is not empty.
QString titleFromFileName(const QString& path) {
    const QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.left(dot) : name;
}

// An empty picture frame never hides a real cover, and alone is no artwork.
std::optional<QByteArray> artworkBytes(const Items& items) {
    const auto hasPicture = [](const ProbedMetadataItem& item) { return item.dataValue && !item.dataValue->isEmpty(); };
    // One pass per source, so a common artwork item wins even when an APIC or covr item comes
    // before it.
    for (const ProbedMetadataItem& item : items) {
        if (item.commonKey == probe::kCommonArtwork && hasPicture(item))
            return item.dataValue;
    }
    for (const ProbedMetadataItem& item : items) {
        if (item.keySpace == probe::kKeySpaceID3 && item.key == QStringLiteral("APIC") && hasPicture(item))
            return item.dataValue;
    }
    for (const ProbedMetadataItem& item : items) {
        if (item.keySpace == probe::kKeySpaceITunes && item.key == QStringLiteral("covr") && hasPicture(item))
            return item.dataValue;
    }
    return std::nullopt;
}

double jpegQuality() { return MetadataService::kJPEGQuality / 100.0; }

std::optional<QByteArray> videoFrameArtwork(MediaProbe& probe, const QString& path) {
    const int side = MetadataService::kMaxArtworkSide;
    const std::optional<VideoFrame> frame = probe.firstVideoFrame(path, QSize(side, side));
    // The image below reads bytesPerLine * height bytes straight from the buffer, so a shorter one
    // must be refused. At 5600 bytes per line and 788 rows that is 4,412,800 bytes. The cast makes
    // the product 64-bit on 64-bit platforms.
    if (!frame || frame->width <= 0 || frame->height <= 0 ||
        frame->pixels.size() < qsizetype(frame->bytesPerLine) * frame->height)
        return std::nullopt;
    // The image borrows the frame's pixels without copying them, so the frame must live until the
    // JPEG is made.
    const QImage image(reinterpret_cast<const uchar*>(frame->pixels.constData()), frame->width, frame->height,
                       frame->bytesPerLine, QImage::Format_RGBX8888);
    return makeJPEGData(image, jpegQuality());
}

// The tracks of an album usually carry the same cover: it is reduced once and
// the result reused while it is among the last few seen. A cover that another
// thread is reducing right now is either waited for or, for a caller that has
// other files to read, handed over as the reduction's future. Entries still
// being reduced are never evicted (so no cover is reduced twice); finished
// ones beyond the capacity are.
class ReducedArtworkCache {
public:
    using Result = std::variant<QByteArray, PendingArtwork>;

    // Gives the reduced bytes, or a future when another thread is at work on the same cover and
    // `wait` is false. Lookup and insertion happen under one lock, so of two threads bringing the
    // same new cover only one runs `compute`; it does so with the lock released.
    template <class Reduce>
    Result reduce(const QByteArray& original, bool wait, Reduce&& compute) {
        const size_t hash = qHash(original);
        std::promise<QByteArray> promise;
        {
            QMutexLocker lock(&mutex_);
            for (auto it = entries_.begin(); it != entries_.end(); ++it) {
                // The hash spares most comparisons of whole pictures; the bytes then decide, since
                // two covers may share a hash.
                if (it->hash == hash && it->original == original) {
                    // Moves the hit to the front and shifts those before it back by one, which
                    // keeps the list ordered by last use: A B C with a hit on C becomes C A B.
                    std::rotate(entries_.begin(), it, it + 1);
                    PendingArtwork found = entries_.front().reduced;
                    // The future is a copy of its own, so the entry may go once the lock is
                    // released. Waiting with the lock held would stop lookups of every other
                    // cover.
                    lock.unlock();
                    if (wait || isReady(found))
                        return found.get();
                    return found;
                }
            }
            // The entry is published before the work starts, so that later callers find it and
            // join in.
            entries_.insert(entries_.begin(), {hash, original, promise.get_future().share()});
            evictFinished();
        }
        QByteArray reduced;
        try {
            reduced = compute();
        } catch (...) {
            reduced = original;  // those waiting get the cover as it was
        }
        // Must be reached on every path: a promise destroyed without a value would make get()
        // throw in those waiting.
        promise.set_value(reduced);
        // Counts work done, not calls: a cache hit or a joined reduction adds nothing.
        reductions_.fetch_add(1);
        return reduced;
    }
    int reductions() const { return reductions_.load(); }
    // Covers still being reduced stay, so later callers can still join them. The reduction count
    // is not reset.
    void clear() {
        QMutexLocker lock(&mutex_);
        std::erase_if(entries_, [](const Entry& e) { return isReady(e.reduced); });
    }

private:
    static constexpr size_t kCapacity = 8;
    struct Entry {
        size_t hash;
        QByteArray original;
        PendingArtwork reduced;
    };
    static bool isReady(const PendingArtwork& f) {
        return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    }
    // Call with the mutex held. Walks from the least recently used end and skips unfinished
    // entries, so the list can exceed kCapacity while many covers are in work. Counting down keeps
    // the remaining indices right after an erase.
    void evictFinished() {
        for (size_t i = entries_.size(); i > 0 && entries_.size() > kCapacity; --i) {
            if (isReady(entries_[i - 1].reduced))
                entries_.erase(entries_.begin() + std::ptrdiff_t(i - 1));
        }
    }
    QMutex mutex_;
    std::vector<Entry> entries_;
    std::atomic<int> reductions_{0};
};

ReducedArtworkCache& reducedArtworkCache() {
    static ReducedArtworkCache cache;
    return cache;
}

// The first date text found decides: if it holds no four digits the year stays empty, and later
// keys are not tried.
std::optional<int> yearOf(const Items& items) {
    if (const std::optional<QString> text = commonText(items, probe::kCommonCreationDate))
        return MetadataService::yearFromText(*text);
    for (const QString& key : {kID3Year, kID3RecordingTime, kITunesReleaseDate}) {
        if (const std::optional<QString> text = textForKey(items, key))
            return MetadataService::yearFromText(*text);
    }
    return std::nullopt;
}

}  // namespace

MetadataService::MetadataService(MediaProbe* probe) : probe_(probe ? probe : &MediaProbe::system()) {}

MetadataResult MetadataService::extractMetadata(const QUrl& url) const { return extractMetadata(url, nullptr); }

MetadataResult MetadataService::extractMetadata(const QUrl& url, std::optional<PendingArtwork>* pendingArtwork) const {
    // Cleared before any early return, so a future left from an earlier file is not taken for this
    // one's.
    if (pendingArtwork)
        pendingArtwork->reset();
    if (!url.isLocalFile())
        return MetadataError::invalidURL();
    const QString path = url.toLocalFile();
    if (!QFileInfo::exists(path))
        return MetadataError::fileNotFound();

    const ProbedMedia media = probe_->probe(path);
    // NaN and infinity are refused along with negative values; a duration of 0 passes.
    if (!media.duration || !std::isfinite(*media.duration) || *media.duration < 0)
        return MetadataError::extractionFailed(QStringLiteral("Invalid duration"));

    const Items& items = media.items;
    TrackMetadata metadata;
    metadata.duration = *media.duration;
    metadata.title = lookUp(items, probe::kCommonTitle, kID3Title, kITunesSongName).value_or(titleFromFileName(path));
    metadata.artist = lookUp(items, probe::kCommonArtist, kID3LeadPerformer, kITunesArtist);
    metadata.album = lookUp(items, probe::kCommonAlbumName, kID3AlbumTitle, kITunesAlbum);
    metadata.genre = lookUp(items, probe::kCommonType, kID3ContentType, kITunesUserGenre);
    if (const std::optional<QByteArray> artwork = artworkBytes(items)) {
        QByteArray reduced = reducedArtwork(*artwork, pendingArtwork);
        // With a future handed over, `reduced` is empty and artworkData stays unset; the caller
        // fills it in from the future.
        if (!pendingArtwork || !*pendingArtwork)
            metadata.artworkData = std::move(reduced);
    } else if (media.mayHaveVideo) {
        // A frame is decoded only when no embedded picture was found.
        metadata.artworkData = videoFrameArtwork(*probe_, path);
    }
    metadata.year = yearOf(items);
    return metadata;
}

void MetadataService::extractMetadata(const QUrl& url, std::function<void(MetadataResult)> completion) const {
    // The job captures the probe and not `this`, so the service may be destroyed before it runs;
    // the probe may not.
    MediaProbe* probe = probe_;
    (void)QtConcurrent::run([probe, url, completion = std::move(completion)]() mutable {
        MetadataResult result = MetadataService(probe).extractMetadata(url);
        runOnMain([completion = std::move(completion), result = std::move(result)]() mutable {
            if (completion)
                completion(std::move(result));
        });
    });
}

QCoro::Task<MetadataResult> MetadataService::extractMetadataAsync(QUrl url) const {
    MediaProbe* probe = probe_;
    // The future is made outside the co_await expression: GCC 12 mishandles
    // temporaries with captures there.
    QFuture<MetadataResult> future =
        QtConcurrent::run([probe, url] { return MetadataService(probe).extractMetadata(url); });
    MetadataResult result = co_await future;
    co_return result;
}

QByteArray MetadataService::reducedArtwork(const QByteArray& bytes) { return reducedArtwork(bytes, nullptr); }

int MetadataService::artworkReductionCount() { return reducedArtworkCache().reductions(); }

void MetadataService::clearReducedArtworkCache() { reducedArtworkCache().clear(); }

// Pictures within the limit, and those that cannot be read, return before the cache and take no
// place in it.
QByteArray MetadataService::reducedArtwork(const QByteArray& bytes, std::optional<PendingArtwork>* pending) {
    if (pending)
        pending->reset();
    QByteArray source = bytes;  // the reader needs a device over bytes that stay put
    QBuffer buffer(&source);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The header usually tells the size without decoding the picture.
    QSize size = reader.size();
    // Without a size in the header the whole picture is decoded just to measure it.
    if (!size.isValid()) {
        const QImage image = reader.read();
        if (image.isNull())
            return bytes;
        size = image.size();
    }
    // The limit is inclusive: 1400 x 1400 comes back untouched, 1401 x 900 is reduced.
    if (std::max(size.width(), size.height()) <= kMaxArtworkSide)
        return bytes;
    // Waits exactly when there is no `pending` to fill, so a future comes back only when `pending`
    // can be written to. If downsampling fails, the original bytes are cached as the result.
    ReducedArtworkCache::Result result = reducedArtworkCache().reduce(bytes, pending == nullptr, [&]() -> QByteArray {
        return downsampledArtworkJPEG(bytes, kMaxArtworkSide, jpegQuality()).value_or(bytes);
    });
    if (auto* future = std::get_if<PendingArtwork>(&result)) {
        *pending = std::move(*future);
        return {};
    }
    return std::get<QByteArray>(std::move(result));
}

std::optional<int> MetadataService::yearFromText(const QString& text) {
    // Compiled once and kept for the life of the program; each call makes its own matcher.
    static const icu::RegexPattern* pattern = [] {
        UErrorCode status = U_ZERO_ERROR;
        UParseError parseError;
        icu::RegexPattern* compiled = icu::RegexPattern::compile(icu::UnicodeString(u"\\d{4}"), parseError, status);
        return U_SUCCESS(status) ? compiled : nullptr;
    }();
    if (!pattern)
        return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    // Refers to the text's UTF-16 buffer without copying it; `false` says that it need not end in
    // a null. Both the text and `input` must outlive the matcher.
    const icu::UnicodeString input(false, reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()));
    std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(input, status));
    // Searches anywhere in the text: "2019-05-01" and "20190501" both give 2019, while "May 99"
    // gives nothing.
    if (U_FAILURE(status) || !matcher->find(status) || U_FAILURE(status))
        return std::nullopt;
    // ICU counts in UTF-16 units, as QString does, so the offsets fit text.mid() directly.
    const int32_t start = matcher->start(status);
    const int32_t end = matcher->end(status);
    if (U_FAILURE(status))
        return std::nullopt;
    bool ok = false;
    // Only ASCII digits read as a number; other decimal digits give no year.
    const int year = text.mid(start, end - start).toInt(&ok, 10);
    return ok ? std::optional<int>(year) : std::nullopt;
}

}  // namespace corvanel
