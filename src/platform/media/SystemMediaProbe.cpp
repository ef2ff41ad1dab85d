/*
 * Reads a media file's length, tags and artwork, and whether it may hold video. probe sniffs the
 * container from the leading bytes and then tries readers in order: TagLib where it handles the
 * format, GStreamer's discoverer next and libavformat last, with CAF going straight to
 * libavformat. The TagLib readers append to the ProbedMedia they are given, while the other two
 * fill a DiscoveredMedia that probe moves over. Items carry a key space and, where known, a common
 * key and the format's own key; they stay in the order read, and one field may appear several
 * times.
 */
#include "platform/media/SystemMediaProbe.h"

#include "platform/media/GstDiscovery.h"
#include "platform/media/MpegFrameDuration.h"
#include "platform/media/VideoFrameGrabber.h"

#include <QFile>
#include <QFileInfo>
#include <cmath>
#include <mutex>

#include <gst/gst.h>
#include <gst/pbutils/pbutils.h>

#include <taglib/tfilestream.h>
#include <taglib/aifffile.h>
#include <taglib/apefile.h>
#include <taglib/apetag.h>
#include <taglib/asffile.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/flacfile.h>
#include <taglib/id3v1genres.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>
#include <taglib/infotag.h>
#include <taglib/mp4file.h>
#include <taglib/mpcfile.h>
#include <taglib/mpegfile.h>
#include <taglib/oggflacfile.h>
#include <taglib/opusfile.h>
#include <taglib/speexfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/trueaudiofile.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/wavpackfile.h>
#include <taglib/xiphcomment.h>

extern "C" {
#include <libavformat/avformat.h>
}

namespace corvanel {
namespace {

using namespace probe;

QString qstr(const TagLib::String& s) { return QString::fromUtf8(s.toCString(true)); }
QByteArray qbytes(const TagLib::ByteVector& v) { return QByteArray(v.data(), qsizetype(v.size())); }

// Rejects NaN, infinities and negative values; zero passes.
bool usableDuration(double seconds) { return std::isfinite(seconds) && seconds >= 0; }

// ---- the container, from the file's first bytes ----

// Every format TagLib reads is told by its content, never by the file's name.
enum class Container {
    unknown,
    mpeg,
    adts,
    mp4,
    flac,
    wav,
    aiff,
    ape,
    caf,
    oggVorbis,
    oggOpus,
    oggFlac,
    oggSpeex,
    oggOther,
    wavpack,
    musepack,
    trueAudio,
    asf,
};

// The codec of an Ogg stream from the first packet of its first page.
Container oggCodec(QFile& file, qint64 pageStart) {
    if (!file.seek(pageStart))
        return Container::oggOther;
    // An Ogg page header has 27 fixed bytes, the last of which counts the segment sizes that
    // follow. The first packet starts behind those: with the page at 0 and one segment, at byte
    // 28.
    const QByteArray header = file.read(27);
    if (header.size() < 27)
        return Container::oggOther;
    const int segments = quint8(header[26]);
    if (!file.seek(pageStart + 27 + segments))
        return Container::oggOther;
    const QByteArray packet = file.read(8);
    // Each codec opens its first packet with its own signature, at most eight bytes long, so eight
    // bytes are enough to tell them apart.
    if (packet.startsWith("\x01vorbis"))
        return Container::oggVorbis;
    if (packet.startsWith("OpusHead"))
        return Container::oggOpus;
    if (packet.startsWith("\x7F" "FLAC"))
        return Container::oggFlac;
    if (packet.startsWith("Speex   "))
        return Container::oggSpeex;
    return Container::oggOther;
}

// Expects the file at position 0 and leaves it wherever the last read ended. Full signatures are
// compared first and the MPEG sync bits last, because those few bits match far more data by
// chance.
Container sniff(QFile& file) {
    QByteArray head = file.read(12);
    qint64 offset = 0;
    // An ID3v2 tag may precede MPEG, ADTS or FLAC data: look behind it.
    if (head.size() >= 10 && head.startsWith("ID3")) {
        // The tag's size is stored as four bytes of seven bits each, so the top bit is masked
        // away.
        const auto b = [&head](int i) { return quint32(quint8(head[i])) & 0x7F; };
        // Size bytes 00 00 02 01 mean 2 * 128 + 1 = 257, so the audio starts at 10 + 257 = 267.
        // With the footer flag set, ten more bytes make it 277.
        offset = 10 + ((b(6) << 21) | (b(7) << 14) | (b(8) << 7) | b(9)) + ((quint8(head[5]) & 0x10) ? 10 : 0);
        if (!file.seek(offset))
            return Container::mpeg;
        head = file.read(12);
        // A tag with next to nothing behind it still counts as MPEG, so that TagLib gets the
        // chance to read the tag.
        if (head.size() < 4)
            return Container::mpeg;
    }
    if (head.size() < 4)
        return Container::unknown;
    const quint8 b0 = quint8(head[0]);
    const quint8 b1 = quint8(head[1]);
    if (head.startsWith("fLaC"))
        return Container::flac;
    if (head.size() >= 12 && head.startsWith("RIFF") && head.mid(8, 4) == "WAVE")
        return Container::wav;
    if (head.size() >= 12 && head.startsWith("FORM") && (head.mid(8, 4) == "AIFF" || head.mid(8, 4) == "AIFC"))
        return Container::aiff;
    if (head.startsWith("MAC "))
        return Container::ape;
    if (head.startsWith("caff"))
        return Container::caf;
    // The page may sit behind an ID3v2 tag, so its real start is passed on rather than 0.
    if (head.startsWith("OggS"))
        return oggCodec(file, offset);
    if (head.startsWith("wvpk"))
        return Container::wavpack;
    if (head.startsWith("MPCK") || head.startsWith("MP+"))
        return Container::musepack;
    if (head.startsWith("TTA1"))
        return Container::trueAudio;
    if (head.startsWith("\x30\x26\xB2\x75\x8E\x66\xCF\x11"))
        return Container::asf;
    // An MP4 or QuickTime file starts with a box: four bytes of size, then four of type. The size
    // can be anything, so only the type is compared.
    if (head.size() >= 8) {
        const QByteArray box = head.mid(4, 4);
        if (box == "ftyp" || box == "moov" || box == "mdat" || box == "wide" || box == "free" || box == "skip" ||
            box == "pnot")
            return Container::mp4;
    }
    // After the sync bits, the two layer bits are zero in ADTS and nonzero in MPEG audio. FF F1
    // gives F1 & 06 = 0, so ADTS; FF FB gives 2, so MPEG.
    if (b0 == 0xFF && (b1 & 0xF0) == 0xF0)
        return (b1 & 0x06) == 0 ? Container::adts : Container::mpeg;
    if (b0 == 0xFF && (b1 & 0xE0) == 0xE0)
        return Container::mpeg;  // MPEG 2.5
    // Data that matches nothing but follows an ID3v2 tag is still tried as MPEG, the usual home of
    // such tags.
    return offset > 0 ? Container::mpeg : Container::unknown;
}

// ---- TagLib ----

void addItem(QList<ProbedMetadataItem>& items, const QString& common, const QString& key, const QString& space,
             std::optional<QString> text, std::optional<QByteArray> data = std::nullopt) {
    items.append({common, key, space, std::move(text), std::move(data)});
}

// A field that is just a number is taken as an ID3v1 genre index, so "17" becomes "Rock". A number
// without a name in that table, and any other text, is returned as it stands.
QString genreName(const TagLib::String& field) {
    bool ok = false;
    const int index = field.toInt(&ok);
    if (ok && index >= 0 && index < 256) {
        const TagLib::String name = TagLib::ID3v1::genre(index);
        if (!name.isEmpty())
            return qstr(name);
    }
    return qstr(field);
}

// Keeps pictures and text frames and skips the other kinds. A text frame with an id not listed
// here is still added, with an empty common key, so its value can be found under its own id.
void readID3v2(TagLib::ID3v2::Tag* tag, QList<ProbedMetadataItem>& items) {
    if (!tag)
        return;
    for (TagLib::ID3v2::Frame* frame : tag->frameList()) {
        const QString id = QString::fromLatin1(qbytes(frame->frameID()));
        if (auto* picture = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(frame)) {
            addItem(items, kCommonArtwork, id, kKeySpaceID3, std::nullopt, qbytes(picture->picture()));
            continue;
        }
        auto* text = dynamic_cast<TagLib::ID3v2::TextIdentificationFrame*>(frame);
        if (!text)
            continue;
        QString common;
        QString value = qstr(text->toString());
        if (id == QLatin1String("TIT2"))
            common = kCommonTitle;
        else if (id == QLatin1String("TPE1"))
            common = kCommonArtist;
        else if (id == QLatin1String("TALB"))
            common = kCommonAlbumName;
        else if (id == QLatin1String("TDRC"))
            common = kCommonCreationDate;
        else if (id == QLatin1String("TCON")) {
            // A genre frame can hold several fields. Each is translated on its own and the results
            // are joined with spaces: "17" and "Jazz" become "Rock Jazz".
            common = kCommonType;
            QStringList genres;
            for (const TagLib::String& field : text->fieldList())
                genres << genreName(field);
            value = genres.join(QLatin1Char(' '));
        }
        addItem(items, common, id, kKeySpaceID3, value);
    }
}

// The five fields every tag format offers, under the given key space.
void readBasicTag(TagLib::Tag* tag, const QString& keySpace, QList<ProbedMetadataItem>& items) {
    if (!tag)
        return;
    // TagLib reports a missing year as 0; that becomes an empty string here, so the loop below
    // drops it like any other empty field.
    const std::pair<QString, TagLib::String> fields[] = {
        {kCommonTitle, tag->title()},
        {kCommonArtist, tag->artist()},
        {kCommonAlbumName, tag->album()},
        {kCommonType, tag->genre()},
        {kCommonCreationDate, tag->year() ? TagLib::String::number(int(tag->year())) : TagLib::String()},
    };
    for (const auto& [common, value] : fields) {
        // These items have no key of their own, since TagLib's common interface does not tell
        // which field of the format a value came from.
        if (!value.isEmpty())
            items.append({common, std::nullopt, keySpace, qstr(value), std::nullopt});
    }
}

void readID3v1(TagLib::ID3v1::Tag* tag, QList<ProbedMetadataItem>& items) { readBasicTag(tag, kKeySpaceID3v1, items); }

void readMP4(TagLib::MP4::Tag* tag, QList<ProbedMetadataItem>& items) {
    if (!tag)
        return;
    const TagLib::MP4::ItemMap& map = tag->itemMap();
    for (auto it = map.begin(); it != map.end(); ++it) {
        const QString key = QString::fromLatin1(it->first.toCString(false));
        const TagLib::MP4::Item& item = it->second;
        if (key == QLatin1String("covr")) {
            // One atom can hold several covers, and each becomes an item of its own.
            for (const TagLib::MP4::CoverArt& art : item.toCoverArtList())
                addItem(items, kCommonArtwork, key, kKeySpaceITunes, std::nullopt, qbytes(art.data()));
            continue;
        }
        if (key == QLatin1String("gnre")) {
            // A standard genre: one more than its ID3v1 index.
            const TagLib::String name = TagLib::ID3v1::genre(item.toInt() - 1);
            addItem(items, kCommonType, key, kKeySpaceITunes,
                    name.isEmpty() ? std::nullopt : std::optional<QString>(qstr(name)));
            continue;
        }
        QString common;
        if (key == QStringLiteral("\u00A9nam"))
            common = kCommonTitle;
        else if (key == QStringLiteral("\u00A9ART"))
            common = kCommonArtist;
        else if (key == QStringLiteral("\u00A9alb"))
            common = kCommonAlbumName;
        else if (key == QStringLiteral("\u00A9gen"))
            common = kCommonType;
        else if (key == QStringLiteral("\u00A9day"))
            common = kCommonCreationDate;
        // An atom that holds no strings, such as a number or a flag, still leaves an item without
        // text, so that its presence is recorded. Several strings give one item each, all under
        // the same key.
        const TagLib::StringList strings = item.toStringList();
        if (strings.isEmpty()) {
            addItem(items, common, key, kKeySpaceITunes, std::nullopt);
            continue;
        }
        for (const TagLib::String& s : strings)
            addItem(items, common, key, kKeySpaceITunes, qstr(s));
    }
}

// Shared by the Xiph and APE readers, whose field names ignore case, so "title" and "TITLE" both
// match. DATE and YEAR lead to the same common key; a file with both yields two creation dates.
// Other names give an empty string.
QString commonKeyOfField(const QString& field) {
    static const std::pair<const char*, const QString*> names[] = {
        {"TITLE", &kCommonTitle}, {"ARTIST", &kCommonArtist},     {"ALBUM", &kCommonAlbumName},
        {"GENRE", &kCommonType},  {"DATE", &kCommonCreationDate}, {"YEAR", &kCommonCreationDate},
    };
    for (const auto& [name, common] : names) {
        if (field.compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
            return *common;
    }
    return {};
}

// A field may be repeated in a Vorbis comment, for example one ARTIST per performer, and each
// value becomes its own item. Embedded pictures follow after all the text fields.
void readXiph(TagLib::Ogg::XiphComment* tag, QList<ProbedMetadataItem>& items) {
    if (!tag)
        return;
    const TagLib::Ogg::FieldListMap& fields = tag->fieldListMap();
    for (auto it = fields.begin(); it != fields.end(); ++it) {
        const QString key = qstr(it->first);
        for (const TagLib::String& value : it->second)
            addItem(items, commonKeyOfField(key), key, kKeySpaceXiph, qstr(value));
    }
    for (const TagLib::FLAC::Picture* picture : tag->pictureList())
        addItem(items, kCommonArtwork, QStringLiteral("METADATA_BLOCK_PICTURE"), kKeySpaceXiph, std::nullopt,
                qbytes(picture->data()));
}

void readAPE(TagLib::APE::Tag* tag, QList<ProbedMetadataItem>& items) {
    if (!tag)
        return;
    const TagLib::APE::ItemListMap& map = tag->itemListMap();
    for (auto it = map.begin(); it != map.end(); ++it) {
        const QString key = qstr(it->second.key());
        const TagLib::APE::Item& item = it->second;
        // Binary items matter only when they are covers; their keys begin with "Cover Art"
        // followed by which side is shown, hence the prefix test.
        if (item.type() == TagLib::APE::Item::Binary) {
            if (!key.startsWith(QLatin1String("Cover Art"), Qt::CaseInsensitive))
                continue;
            // A file name, a NUL, then the picture.
            const QByteArray data = qbytes(item.binaryData());
            const qsizetype nul = data.indexOf('\0');
            // Without a NUL there is no file name to cut off, and the whole value is taken as the
            // picture.
            addItem(items, kCommonArtwork, key, kKeySpaceAPE, std::nullopt, nul >= 0 ? data.mid(nul + 1) : data);
            continue;
        }
        // Several values in one item are joined with spaces into a single text, unlike the Xiph
        // reader, which adds an item per value. Items that are neither binary nor text, such as
        // links, are left out.
        if (item.type() == TagLib::APE::Item::Text)
            addItem(items, commonKeyOfField(key), key, kKeySpaceAPE, qstr(item.values().toString(" ")));
    }
}

// Chunk ids outside the five known ones are kept with an empty common key, in the same way as
// unknown ID3v2 frames.
void readRIFFInfo(TagLib::RIFF::Info::Tag* tag, QList<ProbedMetadataItem>& items) {
    if (!tag)
        return;
    const TagLib::RIFF::Info::FieldListMap fields = tag->fieldListMap();
    for (auto it = fields.begin(); it != fields.end(); ++it) {
        const QString key = QString::fromLatin1(qbytes(it->first));
        QString common;
        if (key == QLatin1String("INAM"))
            common = kCommonTitle;
        else if (key == QLatin1String("IART"))
            common = kCommonArtist;
        else if (key == QLatin1String("IPRD"))
            common = kCommonAlbumName;
        else if (key == QLatin1String("IGNR"))
            common = kCommonType;
        else if (key == QLatin1String("ICRD"))
            common = kCommonCreationDate;
        addItem(items, common, key, kKeySpaceRIFF, qstr(it->second));
    }
}

void readGenericTag(TagLib::Tag* tag, QList<ProbedMetadataItem>& items) {
    readBasicTag(tag, kKeySpaceContainer, items);
}

// Turns milliseconds into seconds, so 3500 gives 3.5. A length of 0 means TagLib could not tell
// and gives nullopt, which makes probe ask the discoverer instead.
std::optional<double> propertiesDuration(const TagLib::AudioProperties* properties) {
    if (!properties || properties->lengthInMilliseconds() <= 0)
        return std::nullopt;
    return properties->lengthInMilliseconds() / 1000.0;
}

// AIFF's own text chunks, which TagLib does not read: NAME (the title) and
// AUTH (the author) after the ID3 chunk's fields, as plain text in UTF-8 or
// else ISO Latin-1.
void readAIFFTextChunks(const QString& path, QList<ProbedMetadataItem>& items) {
    QFile file(path);
    // The first 12 bytes are the FORM header: its id, its size and the form type. sniff has
    // already checked them, so they are only stepped over to reach the first chunk.
    if (!file.open(QIODevice::ReadOnly) || file.read(12).size() != 12)
        return;
    constexpr qint64 kMaxText = 64 * 1024;  // a name, not a book
    // The limit bounds the work on a file that consists of a huge number of tiny chunks.
    for (int chunks = 0; chunks < 1000; ++chunks) {
        const QByteArray header = file.read(8);
        if (header.size() != 8)
            return;
        const QByteArray id = header.left(4);
        // Chunk sizes are big-endian: the bytes 00 00 01 02 give 258.
        const quint32 size = (quint32(quint8(header[4])) << 24) | (quint32(quint8(header[5])) << 16) |
                             (quint32(quint8(header[6])) << 8) | quint32(quint8(header[7]));
        // Chunks are padded to an even length that the size does not count, so a chunk of 5 bytes
        // takes up 6. This is worked out before the text is read, because reading moves the
        // position, and in 64 bits so that a large size cannot wrap.
        const qint64 next = file.pos() + size + (size & 1);
        const QString* common = id == "NAME" ? &kCommonTitle : id == "AUTH" ? &kCommonArtist : nullptr;
        // A text chunk above the limit is skipped whole rather than cut short.
        if (common && size <= kMaxText) {
            QByteArray text = file.read(size);
            const qsizetype nul = text.indexOf('\0');
            if (nul >= 0)
                text.truncate(nul);
            // Bytes that are not valid UTF-8 decode to the replacement character, which is the
            // sign to try Latin-1: a lone E9 then reads as "é".
            QString value = QString::fromUtf8(text);
            if (value.contains(QChar::ReplacementCharacter))
                value = QString::fromLatin1(text);
            addItem(items, *common, QString::fromLatin1(id), kKeySpaceContainer, value.trimmed());
        }
        // A chunk that claims to run past the end of the file stops the walk; whatever text it
        // held has been added by then.
        if (next > file.size() || !file.seek(next))
            return;
    }
}

// An Ogg file of one of TagLib's codecs: Vorbis comments and pictures.
template <class OggFile>
bool readXiphFile(const QByteArray& name, ProbedMedia& media) {
    // Opened read-only. The stream is declared before `file`, which reads through it, so it is
    // also destroyed after it; the other readers follow the same order.
    TagLib::FileStream stream(name.constData(), true);
    OggFile file(&stream, true, TagLib::AudioProperties::Fast);
    // Tested before anything is stored, so on false `media` is untouched and probe can hand the
    // file to the next reader.
    if (!file.isValid())
        return false;
    readXiph(file.tag(), media.items);
    media.duration = propertiesDuration(file.audioProperties());
    media.mayHaveVideo = false;
    return true;
}

// A format tagged with APE and ID3v1 tags (Monkey's Audio, WavPack, Musepack).
template <class APEFile>
bool readAPEFile(const QByteArray& name, ProbedMedia& media) {
    TagLib::FileStream stream(name.constData(), true);
    APEFile file(&stream, true, TagLib::AudioProperties::Fast);
    if (!file.isValid())
        return false;
    // A tag the file lacks is passed as null, which the readers skip. The APE tag comes before
    // ID3v1 because it is the fuller one: ID3v1 cuts its fields to 30 characters.
    readAPE(file.hasAPETag() ? file.APETag() : nullptr, media.items);
    readID3v1(file.hasID3v1Tag() ? file.ID3v1Tag() : nullptr, media.items);
    media.duration = propertiesDuration(file.audioProperties());
    media.mayHaveVideo = false;
    return true;
}

// Without a Xing or VBRI header TagLib takes the first frame's bitrate for
// the whole file; a variable bitrate file then reads a fraction of its length.
std::optional<double> countedMpegDuration(const QString& path, TagLib::MPEG::File& file) {
    // Both offsets are negative when TagLib finds no frame. Without a first one there is nothing
    // to measure, and the caller keeps TagLib's own duration.
    const long first = file.firstFrameOffset();
    const long last = file.lastFrameOffset();
    QFile device(path);
    if (first < 0 || !device.open(QIODevice::ReadOnly))
        return std::nullopt;
    qint64 end = device.size();
    // Ends the measured range right after the last frame, so tags at the end of the file are not
    // taken for audio. With the last frame at 10000 and 418 bytes long, the end is 10418 even if a
    // 128-byte ID3v1 tag follows. If that frame's header cannot be parsed, the end of the file
    // stands.
    if (last >= first && device.seek(last)) {
        const QByteArray bytes = device.read(4);
        if (bytes.size() == 4) {
            if (const auto header = MpegFrameHeader::parse(reinterpret_cast<const unsigned char*>(bytes.constData())))
                end = std::min<qint64>(end, last + header->length);
        }
    }
    return variableBitrateMpegDuration(device, first, end);
}

// Tags and the stated duration through TagLib; false when TagLib cannot read the file.
bool readWithTagLib(const QString& path, Container container, ProbedMedia& media) {
    // TagLib's stream takes a path in the file system's encoding, not UTF-16 or plain UTF-8.
    const QByteArray name = QFile::encodeName(path);
    constexpr auto style = TagLib::AudioProperties::Fast;
    QList<ProbedMetadataItem>& items = media.items;
    switch (container) {
        case Container::mpeg: {
            TagLib::FileStream stream(name.constData(), true);
            TagLib::MPEG::File file(&stream, TagLib::ID3v2::FrameFactory::instance(), true, style);
            if (!file.isValid())
                return false;
            // All three kinds of tag can sit in one MPEG file. They are read from the richest to
            // the poorest, and the same title may end up in the list up to three times.
            readID3v2(file.hasID3v2Tag() ? file.ID3v2Tag() : nullptr, items);
            readAPE(file.hasAPETag() ? file.APETag() : nullptr, items);
            readID3v1(file.hasID3v1Tag() ? file.ID3v1Tag() : nullptr, items);
            media.duration = propertiesDuration(file.audioProperties());
            // With a Xing or VBRI header the frame count is stated in the file, and TagLib's
            // duration stands. Otherwise the counted one replaces it, if counting gives a result.
            if (file.audioProperties() && !file.audioProperties()->xingHeader()) {
                if (const std::optional<double> counted = countedMpegDuration(path, file))
                    media.duration = counted;
            }
            media.mayHaveVideo = false;
            return true;
        }
        case Container::mp4: {
            TagLib::FileStream stream(name.constData(), true);
            TagLib::MP4::File file(&stream, true, style);
            if (!file.isValid())
                return false;
            readMP4(file.tag(), items);
            // mayHaveVideo is left as it was, because an MP4 file can hold video; the audio-only
            // formats set it to false.
            media.duration = propertiesDuration(file.audioProperties());
            return true;
        }
        case Container::flac: {
            TagLib::FileStream stream(name.constData(), true);
            TagLib::FLAC::File file(&stream, TagLib::ID3v2::FrameFactory::instance(), true, style);
            if (!file.isValid())
                return false;
            // FLAC's native tag is the Xiph comment, but files with ID3 tags around the stream
            // exist, so these are read too.
            readID3v2(file.hasID3v2Tag() ? file.ID3v2Tag() : nullptr, items);
            readXiph(file.hasXiphComment() ? file.xiphComment() : nullptr, items);
            // Pictures usually sit in metadata blocks of their own, outside the comment, so they
            // are collected separately from those readXiph finds.
            for (const TagLib::FLAC::Picture* picture : file.pictureList())
                addItem(items, kCommonArtwork, QStringLiteral("PICTURE"), kKeySpaceXiph, std::nullopt,
                        qbytes(picture->data()));
            readID3v1(file.hasID3v1Tag() ? file.ID3v1Tag() : nullptr, items);
            media.duration = propertiesDuration(file.audioProperties());
            media.mayHaveVideo = false;
            return true;
        }
        case Container::wav: {
            TagLib::FileStream stream(name.constData(), true);
            TagLib::RIFF::WAV::File file(&stream, true, style);
            if (!file.isValid())
                return false;
            // A WAV file may carry an ID3v2 chunk, an INFO list or both. The ID3v2 items go first,
            // and neither replaces the other.
            readID3v2(file.hasID3v2Tag() ? file.ID3v2Tag() : nullptr, items);
            readRIFFInfo(file.hasInfoTag() ? file.InfoTag() : nullptr, items);
            media.duration = propertiesDuration(file.audioProperties());
            media.mayHaveVideo = false;
            return true;
        }
        case Container::aiff: {
            TagLib::FileStream stream(name.constData(), true);
            TagLib::RIFF::AIFF::File file(&stream, true, style);
            if (!file.isValid())
                return false;
            readID3v2(file.hasID3v2Tag() ? file.tag() : nullptr, items);
            // Opens the file a second time by path, separately from TagLib's stream.
            readAIFFTextChunks(path, items);
            media.duration = propertiesDuration(file.audioProperties());
            media.mayHaveVideo = false;
            return true;
        }
        case Container::ape:
            return readAPEFile<TagLib::APE::File>(name, media);
        case Container::oggVorbis:
            return readXiphFile<TagLib::Ogg::Vorbis::File>(name, media);
        case Container::oggOpus:
            return readXiphFile<TagLib::Ogg::Opus::File>(name, media);
        case Container::oggFlac:
            return readXiphFile<TagLib::Ogg::FLAC::File>(name, media);
        case Container::oggSpeex:
            return readXiphFile<TagLib::Ogg::Speex::File>(name, media);
        case Container::wavpack:
            return readAPEFile<TagLib::WavPack::File>(name, media);
        case Container::musepack:
            return readAPEFile<TagLib::MPC::File>(name, media);
        case Container::trueAudio: {
            TagLib::FileStream stream(name.constData(), true);
            TagLib::TrueAudio::File file(&stream, true, style);
            if (!file.isValid())
                return false;
            readID3v2(file.hasID3v2Tag() ? file.ID3v2Tag() : nullptr, items);
            readID3v1(file.hasID3v1Tag() ? file.ID3v1Tag() : nullptr, items);
            media.duration = propertiesDuration(file.audioProperties());
            media.mayHaveVideo = false;
            return true;
        }
        case Container::asf: {
            TagLib::FileStream stream(name.constData(), true);
            TagLib::ASF::File file(&stream, true, style);
            if (!file.isValid())
                return false;
            // Only the basic fields are taken from ASF, without artwork. As with MP4, the video
            // flag is left alone, since these files can hold video.
            readGenericTag(file.tag(), items);
            media.duration = propertiesDuration(file.audioProperties());
            return true;
        }
        // Named one by one rather than under a default, so that a compiler can warn when a new
        // container is added but not handled.
        case Container::adts:
        case Container::caf:
        case Container::oggOther:
        case Container::unknown:
            break;
    }
    // Not TagLib's: GStreamer or libavformat read it.
    return false;
}

// ---- GStreamer's discoverer ----

struct DiscoveredMedia {
    // Unset when the reader could not state a length, or when the stream is live.
    std::optional<double> duration;
    QList<ProbedMetadataItem> items;
    bool hasVideo = false;
};

// Called once for the container and once for each stream, so a tag present at both levels is added
// twice, the container's first.
void appendGstTags(const GstTagList* tags, QList<ProbedMetadataItem>& items) {
    if (!tags)
        return;
    const std::pair<const char*, const QString*> texts[] = {
        {GST_TAG_TITLE, &kCommonTitle},
        {GST_TAG_ARTIST, &kCommonArtist},
        {GST_TAG_ALBUM, &kCommonAlbumName},
        {GST_TAG_GENRE, &kCommonType},
    };
    for (const auto& [tag, common] : texts) {
        // GStreamer hands out a copy of the string that has to be freed. The value is still null
        // when the tag is absent, and g_free accepts that.
        gchar* value = nullptr;
        if (gst_tag_list_get_string(tags, tag, &value) && value)
            items.append({*common, QString::fromLatin1(tag), kKeySpaceContainer, QString::fromUtf8(value), {}});
        g_free(value);
    }
    // The full date and time is preferred, and the plain date is used only without it, so one tag
    // list gives at most one creation date. From the plain date only the year is kept: 2019-05-01
    // gives "2019".
    GstDateTime* dateTime = nullptr;
    GDate* date = nullptr;
    if (gst_tag_list_get_date_time(tags, GST_TAG_DATE_TIME, &dateTime) && dateTime) {
        if (gchar* text = gst_date_time_to_iso8601_string(dateTime)) {
            items.append({kCommonCreationDate,
                          QString::fromLatin1(GST_TAG_DATE_TIME),
                          kKeySpaceContainer,
                          QString::fromUtf8(text),
                          {}});
            g_free(text);
        }
        gst_date_time_unref(dateTime);
    } else if (gst_tag_list_get_date(tags, GST_TAG_DATE, &date) && date) {
        if (g_date_valid(date))
            items.append({kCommonCreationDate,
                          QString::fromLatin1(GST_TAG_DATE),
                          kKeySpaceContainer,
                          QString::number(g_date_get_year(date)),
                          {}});
        g_date_free(date);
    }
    // Takes the first sample found, the full image before the preview, and then stops, so a tag
    // list adds at most one picture.
    for (const char* tag : {GST_TAG_IMAGE, GST_TAG_PREVIEW_IMAGE}) {
        GstSample* sample = nullptr;
        if (!gst_tag_list_get_sample(tags, tag, &sample) || !sample)
            continue;
        if (GstBuffer* buffer = gst_sample_get_buffer(sample)) {
            GstMapInfo map;
            if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
                // The bytes are copied here, because the mapping ends below and the buffer belongs
                // to the sample, which is released after it.
                items.append({kCommonArtwork, QString::fromLatin1(tag), kKeySpaceContainer, std::nullopt,
                              QByteArray(reinterpret_cast<const char*>(map.data), qsizetype(map.size))});
                gst_buffer_unmap(buffer, &map);
            }
        }
        gst_sample_unref(sample);
        break;
    }
}

// Gives nullopt when GStreamer cannot be initialised or the discovery returns no information;
// probe then moves on to libavformat.
std::optional<DiscoveredMedia> discover(const QString& path) {
    if (!SystemMediaProbe::ensureGStreamer())
        return std::nullopt;
    const GstDiscovery found = discoverLocalFile(path, 10.0);
    std::optional<DiscoveredMedia> result;
    if (GstDiscovererInfo* info = found.info.get()) {
        DiscoveredMedia media;
        const GstClockTime duration = gst_discoverer_info_get_duration(info);
        // GStreamer counts in nanoseconds, so 2,500,000,000 gives 2.5 seconds. A live stream has
        // no fixed length, so its duration is not used.
        if (GST_CLOCK_TIME_IS_VALID(duration) && !gst_discoverer_info_get_live(info))
            media.duration = double(duration) / GST_SECOND;
        // The container's own tags (Matroska's segment tags and the like)
        // name the file; they come before the streams' tags.
        if (GstDiscovererStreamInfo* top = gst_discoverer_info_get_stream_info(info)) {
            if (GST_IS_DISCOVERER_CONTAINER_INFO(top))
                appendGstTags(gst_discoverer_container_info_get_tags(GST_DISCOVERER_CONTAINER_INFO(top)),
                              media.items);
            gst_discoverer_stream_info_unref(top);
        }
        GList* streams = gst_discoverer_info_get_stream_list(info);
        for (GList* s = streams; s; s = s->next) {
            auto* stream = static_cast<GstDiscovererStreamInfo*>(s->data);
            // Cover art can show up as a video stream that holds a still image; it must not make
            // an audio file look like a video.
            if (GST_IS_DISCOVERER_VIDEO_INFO(stream) &&
                !gst_discoverer_video_info_is_image(GST_DISCOVERER_VIDEO_INFO(stream)))
                media.hasVideo = true;
            appendGstTags(gst_discoverer_stream_info_get_tags(stream), media.items);
        }
        // Frees the list together with the reference it holds on each stream, so no stream may be
        // used after this.
        gst_discoverer_stream_info_list_free(streams);
        result = std::move(media);
    }
    return result;
}

// ---- libavformat, for containers GStreamer cannot demux ----

std::optional<DiscoveredMedia> readWithAVFormat(const QString& path) {
    // The "file:" protocol keeps a colon in the name from choosing another one.
    const QByteArray url = "file:" + QFile::encodeName(path);
    AVFormatContext* context = nullptr;
    // On failure libavformat frees the context itself, so there is nothing to close on this
    // return.
    if (avformat_open_input(&context, url.constData(), nullptr, nullptr) != 0)
        return std::nullopt;
    DiscoveredMedia media;
    // If the streams cannot be analysed, only the duration is lost; the tags and streams already
    // known are still read. Durations here are in microseconds: 2,500,000 gives 2.5 seconds.
    if (avformat_find_stream_info(context, nullptr) >= 0 && context->duration != AV_NOPTS_VALUE &&
        context->duration >= 0)
        media.duration = double(context->duration) / AV_TIME_BASE;
    const std::pair<const char*, const QString*> texts[] = {
        {"title", &kCommonTitle}, {"artist", &kCommonArtist},     {"album", &kCommonAlbumName},
        {"genre", &kCommonType},  {"date", &kCommonCreationDate},
    };
    for (const auto& [key, common] : texts) {
        // With no flags set the key must match in full but not in case, so "TITLE" is found as
        // well. The entry belongs to the context, hence the copy of its value.
        if (const AVDictionaryEntry* entry = av_dict_get(context->metadata, key, nullptr, 0))
            media.items.append(
                {*common, QString::fromLatin1(key), kKeySpaceContainer, QString::fromUtf8(entry->value), {}});
    }
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        const AVStream* stream = context->streams[i];
        if (stream->codecpar->codec_type != AVMEDIA_TYPE_VIDEO)
            continue;
        // libavformat presents cover art as a video stream with this flag. It becomes an artwork
        // item, and only streams without the flag count as video.
        if (stream->disposition & AV_DISPOSITION_ATTACHED_PIC) {
            const AVPacket& pic = stream->attached_pic;
            if (pic.data && pic.size > 0)
                media.items.append({kCommonArtwork, QStringLiteral("attached_pic"), kKeySpaceContainer, std::nullopt,
                                    QByteArray(reinterpret_cast<const char*>(pic.data), pic.size)});
        } else {
            media.hasVideo = true;
        }
    }
    // Everything taken from the context has been copied by now; this frees the metadata and
    // picture packets along with it.
    avformat_close_input(&context);
    return media;
}

}  // namespace

bool SystemMediaProbe::ensureGStreamer() {
    static std::once_flag once;
    static bool ok = false;
    // call_once lets threads call this together: the later ones wait for the first and then see
    // its result. A failed initialisation is remembered and not tried again.
    std::call_once(once, [] { ok = gst_init_check(nullptr, nullptr, nullptr); });
    return ok;
}

MediaProbe& MediaProbe::system() {
    static SystemMediaProbe probe;
    return probe;
}

// A later reader runs only when the one before it refused the file, so tags from two readers are
// not mixed. A missing, unreadable or empty file gives no duration, no items and no video.
ProbedMedia SystemMediaProbe::probe(const QString& path) {
    ProbedMedia media;
    // Only regular files: opening a FIFO or a device could block for ever.
    if (!QFileInfo(path).isFile())
        return {std::nullopt, {}, false};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() == 0)
        return {std::nullopt, {}, false};
    const Container container = sniff(file);
    // The readers below open the file again by its path, so this handle is no longer needed.
    file.close();
    if (container == Container::caf) {
        // No GStreamer demuxer reads CAF.
        if (std::optional<DiscoveredMedia> read = readWithAVFormat(path))
            media = {read->duration, std::move(read->items), read->hasVideo};
        else
            media.mayHaveVideo = false;
    } else if (readWithTagLib(path, container, media)) {
        // TagLib's tags stand, and only the missing length is filled in. The discoverer's own tags
        // are dropped, as they would repeat the ones already read.
        if (!media.duration) {
            if (const std::optional<DiscoveredMedia> found = discover(path))
                media.duration = found->duration;
        }
    } else if (std::optional<DiscoveredMedia> found = discover(path)) {
        media = {found->duration, std::move(found->items), found->hasVideo};
    } else if (std::optional<DiscoveredMedia> read = readWithAVFormat(path)) {
        media = {read->duration, std::move(read->items), read->hasVideo};
    } else {
        // No reader could open the file, so there is no reason to go looking for a picture in it.
        media.mayHaveVideo = false;
    }
    // A last check on the duration whichever reader gave it, so callers see either a finite value
    // of at least 0 or none.
    if (media.duration && !usableDuration(*media.duration))
        media.duration.reset();
    return media;
}

std::optional<VideoFrame> SystemMediaProbe::firstVideoFrame(const QString& path, const QSize& maxSize) {
    return VideoFrameGrabber::firstFrame(path, maxSize);
}

}  // namespace corvanel
