/*
 * Produces small media files and images for tests. Audio and video come from GStreamer pipelines
 * built as text and run to their end, and TagLib then adds tags and covers in the form the file's
 * extension calls for. Pictures are drawn in memory and encoded by Qt, except GIF, which is
 * assembled byte by byte. Most failures are reported to GoogleTest here as well as through the
 * return value, so the helpers belong inside a running test.
 */
#include "support/MediaFixtures.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QtEndian>
#include <cmath>
#include <gtest/gtest.h>

#include <gst/gst.h>

#include <taglib/aifffile.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/opusfile.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>

namespace corvanel::test {

// Takes over the caller's reference to the pipeline and releases it on success and failure alike,
// so the pointer must not be used afterwards. A negative timeout waits without limit.
bool runPipelineToEos(GstElement* pipeline, qint64 timeoutNs) {
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(pipeline);
    const GstClockTime timeout = timeoutNs < 0 ? GST_CLOCK_TIME_NONE : GstClockTime(timeoutNs);
    GstMessage* message =
        gst_bus_timed_pop_filtered(bus, timeout, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    // The message is null when the time runs out, which counts as a failure just like an error
    // message.
    const bool ok = message && GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS;
    if (message)
        gst_message_unref(message);
    gst_object_unref(bus);
    // An element has to be back in the NULL state before its last reference goes; this also makes
    // the file sink close its file.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return ok;
}
namespace {

QString pipelineFor(MediaFixture format, double seconds, const QString& path) {
    // The test source makes 1024 samples per buffer by default, so one second needs 44100 / 1024 =
    // 43.07, rounded up to 44 buffers, about 1.02 s. The minimum of 1 still gives a file for a
    // length of zero.
    const int audioBuffers = std::max(1, int(std::ceil(seconds * 44100 / 1024)));
    const int videoFrames = std::max(1, int(std::ceil(seconds * 15)));
    const QString tone =
        QStringLiteral("audiotestsrc num-buffers=%1 ! audio/x-raw,rate=44100,channels=2 ! audioconvert ! ")
            .arg(audioBuffers);
    QString encoder;
    switch (format) {
        case MediaFixture::mp3:
            encoder = tone + QStringLiteral("lamemp3enc target=bitrate bitrate=128 cbr=true");
            break;
        case MediaFixture::m4a:
            encoder = tone + QStringLiteral("avenc_aac ! mp4mux");
            break;
        case MediaFixture::flac:
            encoder = tone + QStringLiteral("flacenc");
            break;
        case MediaFixture::wav:
            encoder = tone + QStringLiteral("wavenc");
            break;
        case MediaFixture::aiff:
            encoder = tone + QStringLiteral("aiffmux");
            break;
        case MediaFixture::caf:
            encoder = tone + QStringLiteral("audio/x-raw,format=S16BE ! avmux_caf");
            break;
        case MediaFixture::adts:
            // The caps after the parser make it put out AAC with ADTS headers, which can be stored
            // without a container.
            encoder = tone + QStringLiteral("avenc_aac ! aacparse ! audio/mpeg,stream-format=adts");
            break;
        case MediaFixture::oggVorbis:
            encoder = tone + QStringLiteral("vorbisenc ! oggmux");
            break;
        case MediaFixture::oggOpus:
            // Opus does not work at 44100 Hz, so the tone is resampled to a rate the encoder
            // accepts.
            encoder = tone + QStringLiteral("audioresample ! opusenc ! oggmux");
            break;
        case MediaFixture::matroska:
            encoder = tone + QStringLiteral("vorbisenc ! matroskamux");
            break;
        case MediaFixture::mp4Video:
            encoder = QStringLiteral(
                          "videotestsrc pattern=smpte num-buffers=%1 ! "
                          "video/x-raw,width=320,height=240,framerate=15/1 ! videoconvert ! "
                          "openh264enc ! h264parse ! mp4mux")
                          .arg(videoFrames);
            break;
    }
    // The quotes keep a path with spaces together as one value of the pipeline text.
    return encoder + QStringLiteral(" ! filesink location=\"%1\"").arg(path);
}

}  // namespace

bool writeMediaFixture(const QString& path, MediaFixture format, double seconds) {
    if (!gst_init_check(nullptr, nullptr, nullptr)) {
        ADD_FAILURE() << "GStreamer cannot start";
        return false;
    }
    GError* error = nullptr;
    const QByteArray description = pipelineFor(format, seconds, path).toUtf8();
    GstElement* pipeline = gst_parse_launch(description.constData(), &error);
    // The parser can return a pipeline and an error together, for a description it could only
    // partly use. That counts as a failure too, and the pipeline is released.
    if (!pipeline || error) {
        ADD_FAILURE() << "pipeline " << description.constData() << ": " << (error ? error->message : "?");
        g_clear_error(&error);
        if (pipeline)
            gst_object_unref(pipeline);
        return false;
    }
    const bool ok = runPipelineToEos(pipeline, qint64(60 * GST_SECOND));
    if (!ok)
        ADD_FAILURE() << "encoding failed: " << description.constData();
    return ok;
}

namespace {

// The encoding is named because TagLib reads a plain char pointer as Latin-1 by default, which
// would garble text outside ASCII.
TagLib::String tl(const QString& s) { return TagLib::String(s.toUtf8().constData(), TagLib::String::UTF8); }

// Writes only what the test has set, so fields left out, or a year of 0, keep what the file
// already holds.
void setText(TagLib::Tag* tag, const FixtureTags& tags) {
    if (tags.title)
        tag->setTitle(tl(*tags.title));
    if (tags.artist)
        tag->setArtist(tl(*tags.artist));
    if (tags.album)
        tag->setAlbum(tl(*tags.album));
    if (tags.genre)
        tag->setGenre(tl(*tags.genre));
    if (tags.year)
        tag->setYear(tags.year);
}

void addPicture(TagLib::ID3v2::Tag* tag, const FixtureTags& tags) {
    if (tags.cover.isEmpty())
        return;
    auto* frame = new TagLib::ID3v2::AttachedPictureFrame;
    frame->setMimeType(tl(tags.coverMimeType));
    frame->setType(TagLib::ID3v2::AttachedPictureFrame::FrontCover);
    frame->setPicture(TagLib::ByteVector(tags.cover.constData(), unsigned(tags.cover.size())));
    // The tag takes ownership of the frame, so it is not deleted here.
    tag->addFrame(frame);
}

}  // namespace

// The extension alone chooses the tag format, in any letter case; the content is not examined. A
// file whose name does not match its format is therefore opened with the wrong TagLib class.
bool writeTags(const QString& path, const FixtureTags& tags) {
    const QByteArray name = QFile::encodeName(path);
    const TagLib::ByteVector cover(tags.cover.constData(), unsigned(tags.cover.size()));
    const QString lower = path.toLower();
    if (lower.endsWith(QLatin1String(".mp3"))) {
        TagLib::MPEG::File file(name.constData());
        // Passing true creates the tag when the file has none, as with a freshly encoded fixture.
        setText(file.ID3v2Tag(true), tags);
        addPicture(file.ID3v2Tag(true), tags);
        return file.save(TagLib::MPEG::File::ID3v2);
    }
    if (lower.endsWith(QLatin1String(".m4a")) || lower.endsWith(QLatin1String(".mp4"))) {
        TagLib::MP4::File file(name.constData());
        setText(file.tag(), tags);
        if (!tags.cover.isEmpty()) {
            // Any type other than image/png is labelled as JPEG.
            const auto format = tags.coverMimeType == QLatin1String("image/png") ? TagLib::MP4::CoverArt::PNG
                                                                                 : TagLib::MP4::CoverArt::JPEG;
            TagLib::MP4::CoverArtList list;
            list.append(TagLib::MP4::CoverArt(format, cover));
            file.tag()->setItem("covr", list);
        }
        return file.save();
    }
    if (lower.endsWith(QLatin1String(".flac"))) {
        TagLib::FLAC::File file(name.constData());
        setText(file.xiphComment(true), tags);
        if (!tags.cover.isEmpty()) {
            auto* picture = new TagLib::FLAC::Picture;
            picture->setType(TagLib::FLAC::Picture::FrontCover);
            picture->setMimeType(tl(tags.coverMimeType));
            picture->setData(cover);
            // The file owns the picture from here on and frees it.
            file.addPicture(picture);
        }
        return file.save();
    }
    if (lower.endsWith(QLatin1String(".wav"))) {
        TagLib::RIFF::WAV::File file(name.constData());
        setText(file.ID3v2Tag(), tags);
        addPicture(file.ID3v2Tag(), tags);
        return file.save();
    }
    if (lower.endsWith(QLatin1String(".aiff")) || lower.endsWith(QLatin1String(".aif"))) {
        TagLib::RIFF::AIFF::File file(name.constData());
        setText(file.tag(), tags);
        addPicture(file.tag(), tags);
        return file.save();
    }
    if (lower.endsWith(QLatin1String(".ogg")) || lower.endsWith(QLatin1String(".opus"))) {
        // Opus and Vorbis files are different classes, but both have a Xiph comment as their tag,
        // so one generic lambda serves the two.
        const auto write = [&](auto&& file) {
            setText(file.tag(), tags);
            if (!tags.cover.isEmpty()) {
                auto* picture = new TagLib::FLAC::Picture;
                picture->setType(TagLib::FLAC::Picture::FrontCover);
                picture->setMimeType(tl(tags.coverMimeType));
                picture->setData(cover);
                file.tag()->addPicture(picture);
            }
            return file.save();
        };
        if (lower.endsWith(QLatin1String(".opus")))
            return write(TagLib::Ogg::Opus::File(name.constData()));
        return write(TagLib::Ogg::Vorbis::File(name.constData()));
    }
    ADD_FAILURE() << "no tag writer for " << path.toStdString();
    return false;
}

// Needs its own pipeline because the muxer is given a name, by which it is found again to receive
// the tags before anything runs.
bool writeMatroskaWithFileTags(const QString& path, const QString& title, const QString& artist, double seconds) {
    if (!gst_init_check(nullptr, nullptr, nullptr))
        return false;
    const QByteArray description =
        QStringLiteral("audiotestsrc num-buffers=%1 ! audio/x-raw,rate=44100,channels=2 ! audioconvert ! vorbisenc ! "
                       "matroskamux name=mux ! filesink location=\"%2\"")
            .arg(std::max(1, int(std::ceil(seconds * 44100 / 1024))))
            .arg(path)
            .toUtf8();
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(description.constData(), &error);
    if (!pipeline || error) {
        ADD_FAILURE() << description.constData();
        g_clear_error(&error);
        return false;
    }
    // Tags given to the muxer itself are the file's (global) tags.
    GstElement* mux = gst_bin_get_by_name(GST_BIN(pipeline), "mux");
    // The list of tag and value pairs ends with a null pointer. The temporary UTF-8 arrays live
    // until the end of this statement, long enough for the call.
    GstTagList* list = gst_tag_list_new(GST_TAG_TITLE, title.toUtf8().constData(), GST_TAG_ARTIST,
                                        artist.toUtf8().constData(), nullptr);
    // Has to happen before the pipeline plays, while the muxer has not yet written its headers.
    gst_tag_setter_merge_tags(GST_TAG_SETTER(mux), list, GST_TAG_MERGE_REPLACE);
    gst_tag_list_unref(list);
    gst_object_unref(mux);
    return runPipelineToEos(pipeline, qint64(60 * GST_SECOND));
}

namespace {
// A diagonal run from red to blue gives every size varied content, and the same picture each time.
QImage gradient(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient g(0, 0, width, height);
    g.setColorAt(0, QColor(200, 30, 30));
    g.setColorAt(1, QColor(30, 30, 200));
    painter.fillRect(image.rect(), g);
    return image;
}

// A failed write marks the test as failed but does not stop it; the caller then gets whatever
// bytes were written.
QByteArray encode(const QImage& image, const char* format, int quality) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    EXPECT_TRUE(writer.write(image)) << writer.errorString().toStdString();
    return bytes;
}
}  // namespace

QByteArray makeJPEG(int width, int height, int quality) { return encode(gradient(width, height), "jpeg", quality); }

// A quality of -1 leaves the choice to the image writer.
QByteArray makePNG(int width, int height) { return encode(gradient(width, height), "png", -1); }

QByteArray makePNG(const QImage& image) { return encode(image, "png", -1); }

// Reduces the image to at most 256 colours and writes a single-frame GIF by hand. Width and height
// are stored in 16 bits, so neither may exceed 65535.
QByteArray makeGIF(const QImage& image) {
    const QImage indexed = image.convertToFormat(QImage::Format_Indexed8);
    QByteArray out("GIF89a");
    // GIF stores its numbers with the low byte first: 320, or 0x0140, becomes 0x40 0x01.
    const auto le16 = [&out](int v) { out += char(v & 0xFF), out += char((v >> 8) & 0xFF); };
    le16(indexed.width());
    le16(indexed.height());
    out += char(0xF7), out += char(0), out += char(0);  // a global table of 256 colours
    // The table is always written with the 256 entries the header announces; those the image does
    // not use are black.
    for (int i = 0; i < 256; ++i) {
        const QRgb c = i < indexed.colorCount() ? indexed.color(i) : 0;
        out += char(qRed(c)), out += char(qGreen(c)), out += char(qBlue(c));
    }
    out += char(0x2C);
    le16(0), le16(0), le16(indexed.width()), le16(indexed.height());
    out += char(0);
    out += char(8);  // the smallest LZW code size
    // Uncompressed LZW: 9-bit literal codes with a clear code often enough
    // that the code size never grows.
    constexpr int kClear = 256, kEnd = 257, kRun = 250;
    QByteArray packed;
    quint32 bits = 0;
    int count = 0;
    // Packs codes from the lowest bit up, with fewer than 8 bits left over between calls. A first
    // code 256 puts out 0x00 and keeps one set bit; code 5 then makes 1 | 5 << 1 = 0x0B, which
    // goes out and leaves two zero bits.
    const auto put = [&](int code) {
        bits |= quint32(code) << count;
        for (count += 9; count >= 8; count -= 8, bits >>= 8)
            packed += char(bits & 0xFF);
    };
    int run = 0;
    for (int y = 0; y < indexed.height(); ++y) {
        for (int x = 0; x < indexed.width(); ++x) {
            // True for the very first pixel and again after every 250. A decoder adds one table
            // entry for each code after the first, so a run fills at most 258 to 506, all within 9
            // bits.
            if (run++ % kRun == 0)
                put(kClear);
            put(indexed.pixelIndex(x, y));
        }
    }
    put(kEnd);
    // The last code rarely ends on a byte boundary, so the remaining bits go out in a byte padded
    // with zeros.
    if (count > 0)
        packed += char(bits & 0xFF);
    // The data travels in blocks that start with a one-byte length, hence at most 255 bytes each:
    // 600 bytes are split into 255, 255 and 90.
    for (qsizetype i = 0; i < packed.size(); i += 255) {
        const QByteArray block = packed.mid(i, 255);
        out += char(block.size());
        out += block;
    }
    // A block of length zero ends the image data, and the trailer byte ends the file.
    out += char(0), out += char(0x3B);
    return out;
}

// Overwrites the display matrix of the first track header found and leaves the size of the file as
// it was, so no other offset in it has to change. Returns false when there is no such header or it
// is cut short.
bool setVideoRotation90(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    QByteArray data = file.readAll();
    const qsizetype tkhd = data.indexOf("tkhd");
    if (tkhd < 0)
        return false;
    // The search finds the four letters of the box type, so the version byte comes right after
    // them. It decides whether dates and duration take 4 or 8 bytes each, which puts the matrix 44
    // bytes past the type's start for version 0 and 56 otherwise.
    const int version = quint8(data[tkhd + 4]);
    // Past version/flags, the two dates, track id, reserved, duration,
    // reserved, layer, group, volume and reserved: the 3x3 matrix.
    const qsizetype matrix = tkhd + 4 + 4 + (version == 0 ? 8 : 16) + 8 + (version == 0 ? 4 : 8) + 8 + 8;
    // A quarter turn clockwise. The first two columns are 16.16 fixed point, where 65536 is 1.0,
    // and the last is 2.30, where 1 << 30 is 1.0.
    const qint32 values[9] = {0, 65536, 0, -65536, 0, 0, 0, 0, 1 << 30};
    if (matrix + 36 > data.size())
        return false;
    for (int i = 0; i < 9; ++i)
        qToBigEndian<qint32>(values[i], data.data() + matrix + i * 4);
    // Reading left the position at the end, where writing would append a second copy.
    file.seek(0);
    return file.write(data) == data.size();
}

}  // namespace corvanel::test
