// Metadata extraction over a library of tagged MP3 files with 3000 px covers
// (100 albums of 10 tracks, one cover per album, as an album import brings
// them), on one thread and on the pool, each run from an empty cover cache.
// The limit, measured in the same run on the same pool: a plain TagLib read
// of every file plus one scaled decode and encode per distinct cover.
#include "BenchSupport.h"

#include "model/MetadataService.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QRandomGenerator>
#include <QtConcurrent/QtConcurrentMap>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <vector>

#include <gst/gst.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>

using namespace corvanel;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kAlbums = 100;
constexpr int kTracksPerAlbum = 10;
constexpr int kFiles = kAlbums * kTracksPerAlbum;

QStringList makeLibrary(const QString& dir, const QList<QByteArray>& covers) {
    const QString tone = dir + QStringLiteral("/tone.mp3");
    if (!bench::encodeToneMp3(tone, 130))
        return {};
    QStringList files;
    for (int i = 0; i < kFiles; ++i) {
        const QByteArray& cover = covers[i / kTracksPerAlbum];
        const TagLib::ByteVector picture(cover.constData(), unsigned(cover.size()));
        const QString path = dir + QStringLiteral("/track-%1.mp3").arg(i, 4, 10, QLatin1Char('0'));
        QFile::copy(tone, path);
        TagLib::MPEG::File file(QFile::encodeName(path).constData());
        TagLib::ID3v2::Tag* tag = file.ID3v2Tag(true);
        tag->setTitle(TagLib::String(QStringLiteral("Track %1").arg(i).toStdString(), TagLib::String::UTF8));
        tag->setArtist("Bench Artist");
        tag->setAlbum(TagLib::String(QStringLiteral("Album %1").arg(i / kTracksPerAlbum).toStdString()));
        tag->setGenre("Electronic");
        tag->setYear(2000 + i % 25);
        auto* frame = new TagLib::ID3v2::AttachedPictureFrame;
        frame->setMimeType("image/jpeg");
        frame->setType(TagLib::ID3v2::AttachedPictureFrame::FrontCover);
        frame->setPicture(picture);
        tag->addFrame(frame);
        file.save(TagLib::MPEG::File::ID3v2);
        files << path;
    }
    return files;
}

// What a caller gets from TagLib alone: the text fields, the duration and the
// picture's bytes.
size_t plainRead(const QString& path) {
    TagLib::MPEG::File file(QFile::encodeName(path).constData(), true, TagLib::AudioProperties::Fast);
    size_t sink = 0;
    if (TagLib::ID3v2::Tag* tag = file.ID3v2Tag()) {
        sink += tag->title().size() + tag->artist().size() + tag->album().size() + tag->genre().size() + tag->year();
        const auto frames = tag->frameListMap()["APIC"];
        if (!frames.isEmpty()) {
            const auto* picture = static_cast<TagLib::ID3v2::AttachedPictureFrame*>(frames.front());
            const QByteArray bytes(picture->picture().data(), qsizetype(picture->picture().size()));
            sink += size_t(bytes.size());
        }
    }
    if (file.audioProperties())
        sink += size_t(file.audioProperties()->lengthInMilliseconds());
    return sink;
}

template <class Body>
double filesPerSecond(const QStringList& files, Body body) {
    const auto start = Clock::now();
    for (int i = 0; i < files.size(); ++i)
        body(i);
    const std::chrono::duration<double> elapsed = Clock::now() - start;
    return files.size() / elapsed.count();
}

// The same work spread over the global pool, one task per file.
template <class Body>
double pooledFilesPerSecond(const QStringList& files, Body body) {
    std::vector<int> indices(size_t(files.size()));
    std::iota(indices.begin(), indices.end(), 0);
    const auto start = Clock::now();
    QtConcurrent::blockingMap(indices, [&body](int i) { body(i); });
    const std::chrono::duration<double> elapsed = Clock::now() - start;
    return files.size() / elapsed.count();
}

// One scaled decode and JPEG encode of a cover, as the reduction does.
size_t reduceOnce(const QByteArray& cover) {
    QByteArray source = cover;
    QBuffer buffer(&source);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    const double factor = double(MetadataService::kMaxArtworkSide) / std::max(size.width(), size.height());
    reader.setScaledSize(QSize(int(std::lround(size.width() * factor)), int(std::lround(size.height() * factor))));
    const QImage image = reader.read().convertToFormat(QImage::Format_RGB32);
    QByteArray out;
    QBuffer target(&out);
    target.open(QIODevice::WriteOnly);
    QImageWriter writer(&target, "jpeg");
    writer.setQuality(MetadataService::kJPEGQuality);
    writer.write(image);
    return size_t(out.size());
}

}  // namespace

int main(int argc, char** argv) {
    bench::TempHome home;
    QGuiApplication app(argc, argv);
    const QString dir = home.path() + QStringLiteral("/library");
    QDir().mkpath(dir);
    QList<QByteArray> covers;
    for (int album = 0; album < kAlbums; ++album)
        covers << bench::makeTexturedCover(album, 3000, 1500, 60, 90, QColor(220, 120, 40));
    const QStringList files = makeLibrary(dir, covers);
    if (files.size() != kFiles) {
        std::fprintf(stderr, "could not generate the library\n");
        return 1;
    }

    // Warm the page cache and the image plugins before measuring.
    size_t sink = 0;
    for (const QString& f : files)
        sink += plainRead(f);
    const MetadataService service;
    (void)service.extractMetadata(QUrl::fromLocalFile(files.first()));

    const long rssBefore = bench::peakRssKiB();
    std::atomic<int> failures{0};
    const auto checked = [&failures](const MetadataResult& result, const std::optional<PendingArtwork>& pending) {
        const auto* m = std::get_if<TrackMetadata>(&result);
        const QByteArray artwork = pending ? pending->get() : (m && m->artworkData ? *m->artworkData : QByteArray());
        if (!m || artwork.isEmpty())
            failures.fetch_add(1);
    };
    MetadataService::clearReducedArtworkCache();
    const double ours = filesPerSecond(files, [&](int i) {
        checked(service.extractMetadata(QUrl::fromLocalFile(files[i])), std::nullopt);
    });
    const long rssAfter = bench::peakRssKiB();
    const double plain = filesPerSecond(files, [&](int i) { sink += plainRead(files[i]); });

    // The pool as the importer uses it: a reader meeting a cover that another
    // is reducing goes on with other files and takes the bytes later.
    MetadataService::clearReducedArtworkCache();
    const int reductionsBefore = MetadataService::artworkReductionCount();
    std::vector<MetadataResult> results(size_t(files.size()), MetadataError{});
    std::vector<std::optional<PendingArtwork>> pendings(size_t(files.size()));
    const double pooled = pooledFilesPerSecond(files, [&](int i) {
        results[size_t(i)] = service.extractMetadata(QUrl::fromLocalFile(files[i]), &pendings[size_t(i)]);
    });
    const int reductions = MetadataService::artworkReductionCount() - reductionsBefore;
    for (size_t i = 0; i < results.size(); ++i)
        checked(results[i], pendings[i]);

    // The limit: TagLib reads every file, and the first track of each album
    // pays for its cover's one reduction.
    std::atomic<size_t> limitSink{0};
    const auto limitWork = [&](int i) {
        size_t n = plainRead(files[i]);
        if (i % kTracksPerAlbum == 0)
            n += reduceOnce(covers[i / kTracksPerAlbum]);
        limitSink.fetch_add(n);
    };
    const double limit = filesPerSecond(files, limitWork);
    const double limitPooled = pooledFilesPerSecond(files, limitWork);
    sink += limitSink.load();

    // The worst case: every cover new, so every one is decoded and re-encoded.
    const auto reduceStart = Clock::now();
    for (const QByteArray& cover : covers) {
        QByteArray fresh = cover;
        fresh.append('\0');  // a different byte string, so nothing is reused
        sink += size_t(MetadataService::reducedArtwork(fresh).size());
    }
    const std::chrono::duration<double, std::milli> reduceTime = Clock::now() - reduceStart;

    bench::report("metadata.files_per_s", ours);
    bench::report("metadata.pool.files_per_s", pooled);
    bench::report("metadata.pool.speedup", pooled / ours);
    bench::report("metadata.pool.reductions", reductions);
    bench::report("metadata.pool.threads", QThreadPool::globalInstance()->maxThreadCount());
    bench::report("metadata.limit.files_per_s", limit);
    bench::report("metadata.limit.pool.files_per_s", limitPooled);
    bench::report("metadata.limit.speedup", limitPooled / limit);
    bench::report("metadata.ratio", pooled / limitPooled);
    bench::report("metadata.plain_taglib.files_per_s", plain);
    bench::report("metadata.cover_reduce.ms", reduceTime.count() / covers.size());
    bench::report("metadata.cover.kib", double(covers.first().size()) / 1024);
    bench::report("metadata.peak_rss.kib", double(bench::peakRssKiB()));
    bench::report("metadata.extract_rss_growth.kib", double(rssAfter - rssBefore));
    std::fprintf(stderr, "failures=%d sink=%zu\n", failures.load(), sink);
    return failures.load() == 0 ? 0 : 1;
}
