/*
 * Reads tags, duration and timed-text tracks of a local file for MediaAsset. Tags go through
 * TagLib first, where one append function per tag format turns them into MediaMetadataItems; a
 * file TagLib does not handle falls back to libavformat's metadata. Durations, tracks and samples
 * come from libavformat alone. The asset keeps just the path, so each load opens the file anew,
 * and a track found by loadTracks is found again by FileSampleReader through the id that trackIDs
 * computes the same way both times.
 */
#include "platform/media/MediaFileAsset.h"

#include <QFile>
#include <cmath>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <taglib/tfilestream.h>
#include <taglib/aifffile.h>
#include <taglib/apefile.h>
#include <taglib/apeitem.h>
#include <taglib/apetag.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2frame.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>
#include <taglib/mpcfile.h>
#include <taglib/mpegfile.h>
#include <taglib/mpegproperties.h>
#include <taglib/oggflacfile.h>
#include <taglib/opusfile.h>
#include <taglib/speexfile.h>
#include <taglib/synchronizedlyricsframe.h>
#include <taglib/textidentificationframe.h>
#include <taglib/trueaudiofile.h>
#include <taglib/unsynchronizedlyricsframe.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/wavpackfile.h>
#include <taglib/xiphcomment.h>

namespace corvanel {
namespace {

QString qstr(const TagLib::String& s) { return QString::fromStdWString(s.toWString()); }

// Copies the bytes, so the item outlives the TagLib file they came from.
QByteArray bytes(const TagLib::ByteVector& v) { return QByteArray(v.data(), int(v.size())); }

// Sets the text both as stringValue and as the plain value, so a reader of either one finds it.
MediaMetadataItem textItem(const QString& identifier, const QString& key, const QString& text) {
    MediaMetadataItem item;
    item.identifier = identifier;
    item.key = key;
    item.stringValue = text;
    item.value = text;
    return item;
}

// ---- TagLib ----

QString lrcTime(double seconds) {
    // Rounding to whole milliseconds comes before the split, so that a carry reaches the higher
    // fields: 59.9996 s gives [01:00.000], not a seconds field of 60. Negative times become 0.
    const qint64 ms = qint64(std::llround(std::max(0.0, seconds) * 1000.0));
    const qint64 h = ms / 3600000, m = ms / 60000 % 60, s = ms / 1000 % 60, f = ms % 1000;
    const auto two = [](qint64 n) { return QString::number(n).rightJustified(2, u'0'); };
    // Hours appear only when there are some: 75.25 s gives [01:15.250], 3661.5 s gives
    // [01:01:01.500].
    QString tag = QStringLiteral("[");
    if (h > 0)
        tag += two(h) + u':';
    return tag + two(m) + u':' + two(s) + u'.' + QString::number(f).rightJustified(3, u'0') + u']';
}

// Seconds of one MPEG audio frame, for SYLT times counted in frames.
std::optional<double> mpegFrameSeconds(TagLib::File* file) {
    // Only an MPEG file has such frames; an ID3v2 tag inside another kind of file gives nothing
    // here.
    auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(file);
    const TagLib::MPEG::Properties* p = mpeg ? mpeg->audioProperties() : nullptr;
    if (!p || p->sampleRate() <= 0)
        return std::nullopt;
    // Samples per frame depend on layer and version. At 44100 Hz a version 1 layer 3 frame lasts
    // 1152 / 44100 s, about 26.1 ms; the lower-rate versions of layer 3 carry 576 samples.
    int samples = 1152;
    if (p->layer() == 1)
        samples = 384;
    else if (p->layer() == 3 && p->version() != TagLib::MPEG::Header::Version1)
        samples = 576;
    return double(samples) / p->sampleRate();
}

// Adds one item per frame. Lyrics frames and user text frames need their own handling; the others
// give their id as key and TagLib's text form as value. A null tag adds nothing.
void appendID3v2(TagLib::ID3v2::Tag* tag, TagLib::File* file, QList<MediaMetadataItem>& items) {
    if (!tag)
        return;
    for (TagLib::ID3v2::Frame* frame : tag->frameList()) {
        const QString id = QString::fromLatin1(frame->frameID().data(), int(frame->frameID().size()));
        const QString identifier = QStringLiteral("id3/") + id;
        if (auto* uslt = dynamic_cast<TagLib::ID3v2::UnsynchronizedLyricsFrame*>(frame)) {
            items << textItem(identifier, id, qstr(uslt->text()));
        } else if (auto* sylt = dynamic_cast<TagLib::ID3v2::SynchronizedLyricsFrame*>(frame)) {
            // Times count milliseconds unless the frame says MPEG frames, so 1500 becomes 1.5 s.
            double unit = 0.001;
            if (sylt->timestampFormat() == TagLib::ID3v2::SynchronizedLyricsFrame::AbsoluteMpegFrames) {
                const auto frameSeconds = mpegFrameSeconds(file);
                // Without a frame length the times mean nothing, so the whole lyrics frame is left
                // out.
                if (!frameSeconds)
                    continue;
                unit = *frameSeconds;
            }
            QList<SynchronizedLyricEntry> entries;
            for (const auto& t : sylt->synchedText())
                entries << SynchronizedLyricEntry{double(t.time) * unit, qstr(t.text)};
            items << textItem(identifier, id, lrcTextFromSynchronizedLyrics(entries));
        } else if (auto* txxx = dynamic_cast<TagLib::ID3v2::UserTextIdentificationFrame*>(frame)) {
            QStringList values;
            const TagLib::StringList fields = txxx->fieldList();
            // TagLib puts the description at index 0 of the field list; the values start at 1.
            for (unsigned i = 1; i < fields.size(); ++i)
                values << qstr(fields[i]);
            // A user-defined frame is known by its description.
            items << textItem(identifier, qstr(txxx->description()), values.join(u'\n'));
        } else {
            items << textItem(identifier, id, qstr(frame->toString()));
        }
    }
}

QString percentEncodedAtom(const TagLib::String& key) {
    const std::string latin1 = key.to8Bit(false);
    QString out;
    for (const unsigned char c : latin1) {
        if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))
            out += QChar(c);
        else
            out += u'%' + QString::number(c, 16).toUpper().rightJustified(2, u'0');
    }
    return out;
}

void appendMP4(TagLib::MP4::Tag* tag, QList<MediaMetadataItem>& items) {
    if (!tag)
        return;
    for (const auto& [key, value] : tag->itemMap()) {
        const QString name = qstr(key);
        MediaMetadataItem item;
        if (name.startsWith(QLatin1String("----:"))) {
            // "----:<mean>:<name>", an iTunes long-form key.
            const QString rest = name.mid(5);
            // The last colon separates the name: "----:a.b:LYRICS" gets the key "LYRICS" and the
            // identifier "itlk/a.b.LYRICS".
            const qsizetype colon = rest.lastIndexOf(u':');
            const QString field = colon >= 0 ? rest.mid(colon + 1) : rest;
            item.identifier = QStringLiteral("itlk/") + QString(rest).replace(u':', u'.');
            item.key = field;
        } else {
            item.identifier = QStringLiteral("itsk/") + percentEncodedAtom(key);
            item.key = name;
        }
        // Text wins over bytes, and of several byte values only the first is kept. An item with
        // neither, such as a number, is still added with just its identifier and key.
        const TagLib::StringList strings = value.toStringList();
        if (!strings.isEmpty()) {
            QStringList texts;
            for (const auto& s : strings)
                texts << qstr(s);
            item.stringValue = texts.join(u'\n');
            item.value = *item.stringValue;
        } else if (!value.toByteVectorList().isEmpty()) {
            item.dataValue = bytes(value.toByteVectorList().front());
            item.value = *item.dataValue;
        }
        items << item;
    }
}

void appendXiph(TagLib::Ogg::XiphComment* tag, QList<MediaMetadataItem>& items) {
    if (!tag)
        return;
    // A field that occurs several times gives one item per value, where the other formats join
    // their values with line breaks.
    for (const auto& [field, values] : tag->fieldListMap()) {
        const QString name = qstr(field);
        for (const auto& v : values)
            items << textItem(QStringLiteral("xiph/") + name, name, qstr(v));
    }
}

void appendAPE(TagLib::APE::Tag* tag, QList<MediaMetadataItem>& items) {
    if (!tag)
        return;
    for (const auto& [key, value] : tag->itemListMap()) {
        // The item's own key keeps its letter case; TagLib's map key is upper-cased.
        const QString name = qstr(value.key());
        if (value.type() == TagLib::APE::Item::Text) {
            QStringList texts;
            for (const auto& s : value.values())
                texts << qstr(s);
            items << textItem(QStringLiteral("ape/") + name, name, texts.join(u'\n'));
        } else {
            MediaMetadataItem item;
            item.identifier = QStringLiteral("ape/") + name;
            item.key = name;
            item.dataValue = bytes(value.binaryData());
            item.value = *item.dataValue;
            items << item;
        }
    }
}

// Nothing when TagLib does not know the file.
std::optional<QList<MediaMetadataItem>> tagLibItems(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    // Opened read-only. The stream is declared before the FileRef that reads through it, so it is
    // destroyed after it.
    TagLib::FileStream stream(name.constData(), true);
    // The audio properties are read along with the tags because mpegFrameSeconds needs the sample
    // rate, layer and version.
    TagLib::FileRef ref(&stream, true, TagLib::AudioProperties::Fast);
    TagLib::File* file = ref.file();
    if (ref.isNull() || !file || !file->isValid())
        return std::nullopt;
    QList<MediaMetadataItem> items;
    // The concrete file class decides which tag formats are read. A file can carry two, and then
    // the items of both are listed, for example ID3v2 before APE in an MPEG file. The accessors
    // may give null for a tag the file lacks, which the append functions accept.
    if (auto* f = dynamic_cast<TagLib::MPEG::File*>(file)) {
        appendID3v2(f->ID3v2Tag(), file, items);
        appendAPE(f->APETag(), items);
    } else if (auto* f = dynamic_cast<TagLib::MP4::File*>(file)) {
        appendMP4(f->tag(), items);
    } else if (auto* f = dynamic_cast<TagLib::FLAC::File*>(file)) {
        appendXiph(f->xiphComment(), items);
        appendID3v2(f->ID3v2Tag(), file, items);
    } else if (auto* f = dynamic_cast<TagLib::Ogg::Vorbis::File*>(file)) {
        appendXiph(f->tag(), items);
    } else if (auto* f = dynamic_cast<TagLib::Ogg::Opus::File*>(file)) {
        appendXiph(f->tag(), items);
    } else if (auto* f = dynamic_cast<TagLib::Ogg::FLAC::File*>(file)) {
        appendXiph(f->tag(), items);
    } else if (auto* f = dynamic_cast<TagLib::Ogg::Speex::File*>(file)) {
        appendXiph(f->tag(), items);
    } else if (auto* f = dynamic_cast<TagLib::RIFF::WAV::File*>(file)) {
        appendID3v2(f->ID3v2Tag(), file, items);
    } else if (auto* f = dynamic_cast<TagLib::RIFF::AIFF::File*>(file)) {
        appendID3v2(f->tag(), file, items);
    } else if (auto* f = dynamic_cast<TagLib::TrueAudio::File*>(file)) {
        appendID3v2(f->ID3v2Tag(), file, items);
    } else if (auto* f = dynamic_cast<TagLib::APE::File*>(file)) {
        appendAPE(f->APETag(), items);
    } else if (auto* f = dynamic_cast<TagLib::WavPack::File*>(file)) {
        appendAPE(f->APETag(), items);
    } else if (auto* f = dynamic_cast<TagLib::MPC::File*>(file)) {
        appendAPE(f->APETag(), items);
    } else {
        // A kind without a branch here counts as unknown, so loadMetadata goes on to libavformat.
        return std::nullopt;
    }
    return items;
}

// ---- libavformat ----

struct FormatContext {
    AVFormatContext* context = nullptr;
    explicit FormatContext(const QString& path) {
        const QByteArray name = QFile::encodeName(path);
        if (avformat_open_input(&context, name.constData(), nullptr, nullptr) < 0)
            context = nullptr;
    }
    ~FormatContext() {
        if (context)
            avformat_close_input(&context);
    }
    FormatContext(const FormatContext&) = delete;
    FormatContext& operator=(const FormatContext&) = delete;
    explicit operator bool() const { return context != nullptr; }
};

std::optional<QString> streamTag(const AVStream* stream, const char* key) {
    const AVDictionaryEntry* e = av_dict_get(stream->metadata, key, nullptr, 0);
    if (!e || !e->value)
        return std::nullopt;
    return QString::fromUtf8(e->value);
}

// The media type of a text-bearing subtitle stream; nothing for other streams
// (audio, video, picture-based subtitles).
std::optional<QString> timedTextMediaType(const AVStream* stream) {
    const AVCodecParameters* p = stream->codecpar;
    if (p->codec_type != AVMEDIA_TYPE_SUBTITLE)
        return std::nullopt;
    // Picture subtitles have no text to read. A codec without a descriptor passes as text.
    const AVCodecDescriptor* d = avcodec_descriptor_get(p->codec_id);
    if (d && (d->props & AV_CODEC_PROP_BITMAP_SUB))
        return std::nullopt;
    if (p->codec_id == AV_CODEC_ID_EIA_608)
        return media::kClosedCaptionMediaType;
    // The tag is the stream's four-character code in the container; it tells a plain text track
    // from a subtitle track, whatever the codec.
    if (p->codec_tag == MKTAG('t', 'e', 'x', 't'))
        return media::kTextMediaType;
    return media::kSubtitleMediaType;
}

// The container's own track ids when every stream has a distinct one (MP4);
// otherwise the stream's position from 1 (Matroska numbers need not be set).
QList<qint32> trackIDs(const AVFormatContext* c) {
    QList<qint32> ids;
    bool usable = true;
    for (unsigned i = 0; i < c->nb_streams; ++i) {
        const int id = c->streams[i]->id;
        usable = usable && id > 0 && !ids.contains(id);
        ids << id;
    }
    if (!usable)
        for (unsigned i = 0; i < c->nb_streams; ++i)
            ids[int(i)] = qint32(i + 1);
    return ids;
}

// An ASS/SSA event as Matroska stores it ("ReadOrder,Layer,Style,Name,
// MarginL,MarginR,MarginV,Effect,Text"): its text, without override blocks.
QByteArray assDialogueText(const QByteArray& event) {
    qsizetype at = 0;
    // Skips the eight fields before the text, which may itself contain commas. An event with fewer
    // commas is returned unchanged.
    for (int commas = 0; commas < 8; ++commas) {
        at = event.indexOf(',', at);
        if (at < 0)
            return event;
        ++at;
    }
    QByteArray text;
    bool inOverride = false;
    const QByteArray body = event.mid(at);
    for (qsizetype i = 0; i < body.size(); ++i) {
        const char c = body[i];
        // "0,0,Default,,0,0,0,,{\\i1}Hi\\Nyou" gives "Hi", a line break and "you". A block that is
        // not closed drops the rest of the text, while a closing brace outside a block is kept.
        if (c == '{') {
            inOverride = true;
        } else if (c == '}' && inOverride) {
            inOverride = false;
        } else if (!inOverride) {
            if (c == '\\' && i + 1 < body.size() && (body[i + 1] == 'N' || body[i + 1] == 'n')) {
                text += '\n';
                ++i;
            } else {
                text += c;
            }
        }
    }
    return text;
}

// Demuxes one timed-text track with its own open file, so its read position is independent of the
// asset and of other readers. startReading must succeed before copyNextSample gives anything, as
// the packet is allocated there.
class FileSampleReader final : public MediaSampleReader {
public:
    FileSampleReader(const QString& path, qint32 trackID) : format_(path), trackID_(trackID) {}

    bool startReading() override {
        if (!format_)
            return false;
        const QList<qint32> ids = trackIDs(format_.context);
        for (unsigned i = 0; i < format_.context->nb_streams; ++i) {
            // The id alone is not enough: the stream must also carry text.
            if (ids[int(i)] == trackID_ && timedTextMediaType(format_.context->streams[i])) {
                streamIndex_ = int(i);
                break;
            }
        }
        if (streamIndex_ < 0)
            return false;
        // Lets the demuxer drop packets of the other streams early. copyNextSample still checks
        // the stream index and does not rely on it.
        for (unsigned i = 0; i < format_.context->nb_streams; ++i)
            if (int(i) != streamIndex_)
                format_.context->streams[i]->discard = AVDISCARD_ALL;
        packet_ = av_packet_alloc();
        return packet_ != nullptr;
    }

    std::optional<MediaSample> copyNextSample() override {
        if (!packet_ || done_)
            return std::nullopt;
        const AVStream* stream = format_.context->streams[streamIndex_];
        while (true) {
            const int r = av_read_frame(format_.context, packet_);
            if (r < 0) {
                // Once ended, by error or at the end of the track, the reader stays ended;
                // failed() tells the two apart.
                done_ = true;
                failed_ = r != AVERROR_EOF;
                return std::nullopt;
            }
            if (packet_->stream_index != streamIndex_) {
                av_packet_unref(packet_);
                continue;
            }
            MediaSample sample;
            // A deep copy, since the packet is released below and reused for the next read.
            sample.data = QByteArray(reinterpret_cast<const char*>(packet_->data), packet_->size);
            const AVCodecID codec = stream->codecpar->codec_id;
            if (codec == AV_CODEC_ID_ASS || codec == AV_CODEC_ID_SSA)
                sample.data = assDialogueText(sample.data);
            // Packet times count in units of the stream's time base: 1500 at 1/1000 is 1.5 s.
            const double unit = av_q2d(stream->time_base);
            // The decoding time stands in for a missing presentation time; with neither the sample
            // has no time.
            const int64_t pts = packet_->pts != AV_NOPTS_VALUE ? packet_->pts : packet_->dts;
            if (pts != AV_NOPTS_VALUE)
                sample.presentationTime = double(pts) * unit;
            // libavformat gives 0 for an unknown duration, so the field stays absent then.
            if (packet_->duration > 0)
                sample.duration = double(packet_->duration) * unit;
            av_packet_unref(packet_);
            return sample;
        }
    }

    bool failed() const override { return failed_; }

    ~FileSampleReader() override { av_packet_free(&packet_); }

private:
    FormatContext format_;
    qint32 trackID_;
    int streamIndex_ = -1;
    AVPacket* packet_ = nullptr;
    bool done_ = false;
    bool failed_ = false;
};

}  // namespace

// Turns timed entries into LRC lines. Entries can be whole lines or syllables; one entry that
// starts with a line break is enough to treat them all as syllables. Then "Hel" at 1 s, "lo" at
// 1.5 s and "\\nyou" at 2 s give [00:01.000]Hello and [00:02.000]you. Without a leading break
// anywhere, each entry becomes a line of its own.
QString lrcTextFromSynchronizedLyrics(const QList<SynchronizedLyricEntry>& entries) {
    const auto startsWithBreak = [](const QString& t) {
        return !t.isEmpty() && (t.front() == u'\n' || t.front() == u'\r');
    };
    bool syllables = false;
    for (const SynchronizedLyricEntry& e : entries)
        syllables = syllables || startsWithBreak(e.text);
    QStringList lines;
    std::optional<double> lineTime;
    QString lineText;
    const auto flush = [&] {
        const QString t = lineText.trimmed();
        // Blank lines are dropped, and so are times that are not finite, which lrcTime could not
        // round. Breaks inside the text become spaces, because one LRC line holds one time and its
        // text.
        if (lineTime && !t.isEmpty() && std::isfinite(*lineTime))
            lines << lrcTime(*lineTime) + QString(t).replace(u'\n', u' ').replace(u'\r', u' ');
        lineTime.reset();
        lineText.clear();
    };
    for (const SynchronizedLyricEntry& e : entries) {
        // The last condition opens a line for a first syllable that has no leading break. The line
        // takes the time of the entry that opens it; later syllables add only their text.
        if (!syllables || startsWithBreak(e.text) || !lineTime) {
            flush();
            lineTime = e.time;
        }
        lineText += e.text;
    }
    // The last line has no following entry to close it.
    flush();
    return lines.join(u'\n');
}

MediaFileAsset::MediaFileAsset(QString path) : path_(std::move(path)) {}

std::shared_ptr<MediaAsset> MediaAsset::openFile(const QString& path) { return std::make_shared<MediaFileAsset>(path); }

std::optional<double> MediaFileAsset::loadDuration() {
    FormatContext format(path_);
    if (!format)
        return std::nullopt;
    // The header often states the duration already; only without it are packets probed, which
    // costs more reading.
    if (format.context->duration == AV_NOPTS_VALUE && avformat_find_stream_info(format.context, nullptr) < 0)
        return std::nullopt;
    if (format.context->duration == AV_NOPTS_VALUE)
        return std::nullopt;
    // libavformat counts this in microseconds: 1500000 is 1.5 s.
    return double(format.context->duration) / AV_TIME_BASE;
}

std::optional<QList<MediaMetadataItem>> MediaFileAsset::loadCommonMetadata() {
    if (!QFile::exists(path_))
        return std::nullopt;
    return QList<MediaMetadataItem>();
}

std::optional<QList<MediaMetadataItem>> MediaFileAsset::loadMetadata() {
    // A file TagLib handles but that has no tags gives an empty list, which is still a result, so
    // the fallback is not tried.
    if (auto items = tagLibItems(path_))
        return items;
    FormatContext format(path_);
    if (!format)
        return std::nullopt;
    QList<MediaMetadataItem> items;
    const AVDictionaryEntry* e = nullptr;
    // The empty key with AV_DICT_IGNORE_SUFFIX matches every entry, and passing the previous one
    // moves the search on until null ends it.
    while ((e = av_dict_get(format.context->metadata, "", e, AV_DICT_IGNORE_SUFFIX))) {
        const QString key = QString::fromUtf8(e->key);
        items << textItem(QStringLiteral("ffmpeg/") + key, key, QString::fromUtf8(e->value));
    }
    return items;
}

std::optional<QList<MediaTimedTextTrack>> MediaFileAsset::loadTracks(const QString& mediaType) {
    FormatContext format(path_);
    if (!format)
        return std::nullopt;
    const QList<qint32> ids = trackIDs(format.context);
    QList<MediaTimedTextTrack> tracks;
    for (unsigned i = 0; i < format.context->nb_streams; ++i) {
        const AVStream* stream = format.context->streams[i];
        // A stream that carries no timed text has no media type and so differs from whatever was
        // asked for.
        if (timedTextMediaType(stream) != mediaType)
            continue;
        MediaTimedTextTrack track;
        track.mediaType = mediaType;
        track.trackID = ids[int(i)];
        track.languageCode = streamTag(stream, "language");
        tracks << track;
    }
    return tracks;
}

std::unique_ptr<MediaSampleReader> MediaFileAsset::makeReader(const MediaTimedTextTrack& track) {
    // The reader opens the file in its constructor. If that fails, the caller learns it from
    // startReading returning false, not from a null reader.
    return std::make_unique<FileSampleReader>(path_, track.trackID);
}

}  // namespace corvanel
