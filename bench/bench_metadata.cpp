// Metadata extraction over a library of tagged MP3 files with 3000 px covers
// (100 albums of 10 tracks, one cover per album, as an album import brings
// them), beside a plain TagLib read of the same files (tags and picture bytes).
#include "BenchSupport.h"

#include "model/MetadataService.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QRandomGenerator>
#include <QtConcurrent/QtConcurrentMap>
#include <chrono>
#include <cstdio>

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
    for (const QString& f : files)
        body(f);
    const std::chrono::duration<double> elapsed = Clock::now() - start;
    return files.size() / elapsed.count();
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
    int failures = 0;
    const double ours = filesPerSecond(files, [&](const QString& f) {
        const MetadataResult result = service.extractMetadata(QUrl::fromLocalFile(f));
        const auto* m = std::get_if<TrackMetadata>(&result);
        if (!m || !m->artworkData || m->artworkData->isEmpty())
            ++failures;
    });
    const long rssAfter = bench::peakRssKiB();
    const double plain = filesPerSecond(files, [&](const QString& f) { sink += plainRead(f); });

    // The asynchronous form spreads the work over the background pool.
    const auto start = Clock::now();
    QtConcurrent::blockingMap(files,
                              [&service](const QString& f) { (void)service.extractMetadata(QUrl::fromLocalFile(f)); });
    const std::chrono::duration<double> pooled = Clock::now() - start;

    // The worst case: every cover new, so every one is decoded and re-encoded.
    const auto reduceStart = Clock::now();
    for (const QByteArray& cover : covers) {
        QByteArray fresh = cover;
        fresh.append('\0');  // a different byte string, so nothing is reused
        sink += size_t(MetadataService::reducedArtwork(fresh).size());
    }
    const std::chrono::duration<double, std::milli> reduceTime = Clock::now() - reduceStart;

    bench::report("metadata.files_per_s", ours);
    bench::report("metadata.plain_taglib.files_per_s", plain);
    bench::report("metadata.ratio", ours / plain);
    bench::report("metadata.pool.files_per_s", files.size() / pooled.count());
    bench::report("metadata.pool.threads", QThreadPool::globalInstance()->maxThreadCount());
    bench::report("metadata.cover_reduce.ms", reduceTime.count() / covers.size());
    bench::report("metadata.cover.kib", double(covers.first().size()) / 1024);
    bench::report("metadata.peak_rss.kib", double(bench::peakRssKiB()));
    bench::report("metadata.extract_rss_growth.kib", double(rssAfter - rssBefore));
    std::fprintf(stderr, "failures=%d sink=%zu\n", failures, sink);
    return failures == 0 ? 0 : 1;
}
