/*
 * Gives benchmarks their measurements and the inputs they run on. Figures come from /proc,
 * getrusage and the steady clock, and go to stdout as BENCH lines. Inputs are seeded JPEG
 * pictures, audio encoded through GStreamer, folders of tagged MP3 files and filled track stores.
 * An encoded tone and a list of covers can feed the library builder, which copies and tags them.
 * TempHome redirects the XDG folders through the process environment, so it has to be constructed
 * before code that reads them.
 */
#include "BenchSupport.h"

#include "model/StoreStack.h"
#include "model/ModelContext.h"
#include "model/Track.h"
#include "platform/dispatch/AllocatorTuning.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QEventLoop>
#include <QImage>
#include <QImageWriter>
#include <QLinearGradient>
#include <QPainter>
#include <QRandomGenerator>
#include <gst/gst.h>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>

namespace corvanel::bench {

void report(const char* name, double value) {
    // Six significant digits are kept, so 1234567 prints as 1.23457e+06. The flush lets a reader
    // on a pipe see the line at once and keeps it if the process dies later.
    std::printf("BENCH %s %.6g\n", name, value);
    std::fflush(stdout);
}

long peakRssKiB() {
    // ru_maxrss survives execve, so a child started by a big bench process
    // would report its parent's peak; VmHWM belongs to this image only.
    if (const long hwm = procStatusKiB("VmHWM"); hwm > 0)
        return hwm;
    // Reached when /proc gives no positive value. On Linux ru_maxrss is in KiB too, so the unit
    // stays the same.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

long procStatusKiB(const char* field) { return processStatusKiB(0, field); }

long processStatusKiB(qint64 pid, const char* field) {
    std::ifstream status(pid > 0 ? "/proc/" + std::to_string(pid) + "/status" : std::string("/proc/self/status"));
    std::string line;
    // The colon makes the whole field name match, so a shorter name cannot pick up a longer field.
    // In "VmRSS:   1234 kB", stol skips the blanks and stops before the unit, giving 1234; the
    // field must therefore be numeric.
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line)) {
        if (line.rfind(prefix, 0) == 0)
            return std::stol(line.substr(prefix.size()));
    }
    // Also the result when the process has gone, since a file that did not open yields no lines.
    return 0;
}

double median(std::vector<double> samples) {
    if (samples.empty())
        return 0;
    // The vector is a copy, so sorting leaves the caller's order alone. For 4, 1, 3, 2 the index
    // is 2 and the result 3.
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

double wallSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // RUSAGE_SELF sums all threads of this process but leaves out its children.
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double percentile(std::vector<double> samples, double q) {
    if (samples.empty())
        return 0;
    std::sort(samples.begin(), samples.end());
    // With 10 samples, q = 0.95 gives ceil(9.5) = 10, the last sample. A q of 0 would give rank 0,
    // so it is raised to 1 before the index subtracts one.
    const size_t rank = std::max<size_t>(1, size_t(std::ceil(q * double(samples.size()))));
    return samples[std::min(samples.size(), rank) - 1];
}

void runEventsFor(double seconds) {
    QEventLoop loop;
    // The timer can fire only once the loop is running, so the quit cannot come too early.
    // Fractions of a millisecond are cut off.
    QTimer::singleShot(int(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
}

double cpuPercentOver(double seconds) {
    const double start = cpuSeconds();
    const double wallStart = wallSeconds();
    runEventsFor(seconds);
    // Divides by the time that really passed, as the loop may run over. Half a CPU second in 2 s
    // gives 25, and several busy threads can exceed 100.
    return 100.0 * (cpuSeconds() - start) / (wallSeconds() - wallStart);
}

QByteArray makeTexturedPicture(int seed, int width, int height, int strokes, int maxRadius, int quality,
                               const QColor& start) {
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient g(0, 0, width, height);
    g.setColorAt(0, start);
    g.setColorAt(1, QColor(20, 40, 160));
    painter.fillRect(image.rect(), g);
    // The seed fixes the random sequence, so the same arguments draw the same picture on each run.
    QRandomGenerator random{quint32(seed)};
    for (int i = 0; i < strokes; ++i) {
        painter.setPen(QColor::fromRgb(random.generate() | 0xFF000000));
        // The upper bound is exclusive: radii run from 5 to maxRadius - 1, so maxRadius must be
        // above 5.
        painter.drawEllipse(QPoint(random.bounded(width), random.bounded(height)), random.bounded(5, maxRadius),
                            random.bounded(5, maxRadius));
    }
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(quality);
    writer.write(image);
    return bytes;
}

QByteArray makeTexturedCover(int seed, int size, int strokes, int maxRadius, int quality, const QColor& start) {
    return makeTexturedPicture(seed, size, size, strokes, maxRadius, quality, start);
}

QList<QByteArray> makeAlbumCovers(int count, int size, int strokes, int maxRadius, int quality) {
    QList<QByteArray> covers;
    covers.reserve(count);
    // Hues step by 37 degrees and wrap, so cover 10 starts at 370 % 360 = 10. As 37 and 360 share
    // no factor, a start hue returns only after 360 covers.
    for (int i = 0; i < count; ++i)
        covers << makeTexturedCover(i, size, strokes, maxRadius, quality, QColor::fromHsv((i * 37) % 360, 160, 220));
    return covers;
}

bool runPipelineToEos(const QByteArray& description, double timeoutSeconds) {
    // Repeated calls do nothing, so each run can initialise GStreamer itself.
    gst_init(nullptr, nullptr);
    GstElement* pipeline = gst_parse_launch(description.constData(), nullptr);
    if (!pipeline)
        return false;
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(pipeline);
    // Blocks without running a Qt event loop. On a timeout the message is null, which counts as
    // failure just as an error message does.
    GstMessage* message = gst_bus_timed_pop_filtered(
        bus, timeoutSeconds > 0 ? GstClockTime(timeoutSeconds * GST_SECOND) : GST_CLOCK_TIME_NONE,
        GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    const bool ok = message && GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS;
    if (message)
        gst_message_unref(message);
    gst_object_unref(bus);
    // An element must be back in the NULL state before its last reference goes; this also makes a
    // filesink close its file.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return ok;
}

bool encodeToneMp3(const QString& path, int buffers) {
    // A buffer holds 1024 samples by default, so 1000 buffers make about 23 s of sound. The quotes
    // around the location let the path contain spaces.
    return runPipelineToEos("audiotestsrc num-buffers=" + QByteArray::number(buffers) +
                                " ! audio/x-raw,rate=44100,channels=2 ! audioconvert ! "
                                "lamemp3enc target=bitrate bitrate=128 cbr=true ! filesink location=\"" +
                                QFile::encodeName(path) + "\"",
                            60);
}

bool writeNoiseFlac(const QString& path, int seconds) {
    // 4410 samples are a tenth of a second at 44.1 kHz, hence ten buffers per second: 3 s takes
    // 30.
    return runPipelineToEos("audiotestsrc wave=pink-noise volume=0.3 num-buffers=" + QByteArray::number(seconds * 10) +
                            " samplesperbuffer=4410 ! audio/x-raw,format=S16LE,rate=44100,channels=2 ! flacenc ! "
                            "filesink location=\"" +
                            QFile::encodeName(path) + "\"");
}

void fillTracks(const QString& storePath, int count, const std::function<void(Track&, int)>& more) {
    StoreStack stack(storePath);
    ModelContext& context = stack.persistentContainer().viewContext();
    for (int i = 0; i < count; ++i) {
        auto t = context.insertNew<Track>();
        t->setTitle(QStringLiteral("Track title number %1").arg(i));
        t->setArtist(QStringLiteral("Artist %1").arg(i % 500));
        // As 500 divides 4000, all tracks of one album share an artist: tracks 500 and 4500 both
        // get Artist 0 and Album 500.
        t->setAlbum(QStringLiteral("Album %1").arg(i % 4000));
        t->setGenre(QStringLiteral("Pop"));
        t->setDuration(180 + i % 120);
        t->setFileURLString(QStringLiteral("/home/user/Music/Artist %1/Album/%2.flac").arg(i % 500).arg(i));
        t->setAddedDate(QDateTime::currentDateTimeUtc());
        // Runs against insertion order: track 0 gets count and the last track gets 1.
        t->setDisplayOrder(count - i);
        // Runs after the defaults and before the save, so it can override them.
        if (more)
            more(*t, i);
        // Saving in batches bounds the unsaved objects. For 12000 tracks it saves after 5000 and
        // 10000, and the save below the loop takes the last 2000.
        if (i % 5000 == 4999 && !context.save().ok())
            qFatal("filling the store failed");
    }
    if (!context.save().ok())
        qFatal("filling the store failed");
}

StallMeter::StallMeter() {
    ticker_.setInterval(1);
    // A tick is delivered only when the thread returns to its event loop, so blocking it for 40 ms
    // shows up as a gap of about 40 ms. A gap counts once the tick after it has run.
    QObject::connect(&ticker_, &QTimer::timeout, [this] {
        const auto now = std::chrono::steady_clock::now();
        maxGap_ = std::max(maxGap_, std::chrono::duration<double, std::milli>(now - last_).count());
        last_ = now;
    });
}

void StallMeter::start() {
    maxGap_ = 0;
    // Reset before the timer starts, so idle time since an earlier run is not taken for a stall.
    last_ = std::chrono::steady_clock::now();
    ticker_.start();
}

double StallMeter::stop() {
    ticker_.stop();
    return maxGap_;
}

TempHome::TempHome() {
    // Every benchmark starts here: the allocator is tuned as the application's start tunes it.
    tuneAllocator();
    for (const char* var : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
        const QString p = dir_.path() + QLatin1Char('/') + QLatin1String(var);
        QDir().mkpath(p);
        // Set for the whole process and inherited by children started later. The folders last as
        // long as this object, which owns the temporary directory.
        qputenv(var, QFile::encodeName(p));
    }
}

Library makeLibrary(const QString& root, int count, const QString& tone, const QList<QByteArray>& covers,
                    int tracksPerAlbum) {
    // Keeps the division and remainders below from using zero. With ten per album, track 23 falls
    // in album 2 and becomes "Album 0002/4 Track.mp3".
    const int perAlbum = std::max(1, tracksPerAlbum);
    Library library;
    for (int i = 0; i < count; ++i) {
        const int album = i / perAlbum;
        const QString folder = root + QStringLiteral("/Album %1").arg(album, 4, 10, QLatin1Char('0'));
        if (i % perAlbum == 0) {
            QDir().mkpath(folder);
            library.albumFolders << QUrl::fromLocalFile(folder);
        }
        const QString path = folder + QStringLiteral("/%1 Track.mp3").arg(i % perAlbum + 1);
        // QFile::copy does not overwrite, so root should hold no files of these names from an
        // earlier run.
        QFile::copy(tone, path);
        TagLib::MPEG::File file(QFile::encodeName(path).constData());
        // True creates the tag when the copied file has none.
        TagLib::ID3v2::Tag* tag = file.ID3v2Tag(true);
        tag->setTitle(TagLib::String(QStringLiteral("Track %1").arg(i).toStdString(), TagLib::String::UTF8));
        tag->setArtist("Bench Artist");
        tag->setAlbum(TagLib::String(QStringLiteral("Album %1").arg(album).toStdString(), TagLib::String::UTF8));
        tag->setGenre("Electronic");
        tag->setYear(2000 + album % 25);
        // Needs at least one cover. Albums cycle through the list, so with three covers album 4
        // takes covers[1].
        const QByteArray& cover = covers[album % covers.size()];
        auto* frame = new TagLib::ID3v2::AttachedPictureFrame;
        frame->setMimeType("image/jpeg");
        frame->setType(TagLib::ID3v2::AttachedPictureFrame::FrontCover);
        frame->setPicture(TagLib::ByteVector(cover.constData(), unsigned(cover.size())));
        // The tag takes ownership of the frame, so it is not deleted here.
        tag->addFrame(frame);
        file.save(TagLib::MPEG::File::ID3v2);
        library.files << path;
    }
    return library;
}

}  // namespace corvanel::bench
