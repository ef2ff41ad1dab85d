#pragma once

#include <QByteArray>
#include <QList>
#include <QSize>
#include <QString>
#include <optional>

namespace corvanel {

// One tag item of a probed file, in the three views a tag reader offers: a
// format-independent common key, the format's own key and its key space.
struct ProbedMetadataItem {
    QString commonKey;           // probe::kCommon..., empty when the item has none
    std::optional<QString> key;  // frame id, atom or field name; absent when not a text
    QString keySpace;            // probe::kKeySpace...
    std::optional<QString> stringValue;
    std::optional<QByteArray> dataValue;
};

namespace probe {
inline const QString kCommonTitle = QStringLiteral("title");
inline const QString kCommonArtist = QStringLiteral("artist");
inline const QString kCommonAlbumName = QStringLiteral("albumName");
inline const QString kCommonType = QStringLiteral("type");  // the genre
inline const QString kCommonArtwork = QStringLiteral("artwork");
inline const QString kCommonCreationDate = QStringLiteral("creationDate");

inline const QString kKeySpaceID3 = QStringLiteral("org.id3");
inline const QString kKeySpaceID3v1 = QStringLiteral("org.id3v1");
inline const QString kKeySpaceITunes = QStringLiteral("itsk");
inline const QString kKeySpaceXiph = QStringLiteral("org.xiph.vorbis-comment");
inline const QString kKeySpaceAPE = QStringLiteral("ape");
inline const QString kKeySpaceRIFF = QStringLiteral("riff");
inline const QString kKeySpaceContainer = QStringLiteral("container");  // tags read by a demuxer
}  // namespace probe

// What opening a media file tells: its duration as the container states it
// (nothing when unknown, unusable or endless) and its tag items in file order.
struct ProbedMedia {
    std::optional<double> duration;
    QList<ProbedMetadataItem> items;
    // False when the container is known to hold audio only.
    bool mayHaveVideo = true;
};

// One decoded picture: packed RGBX rows.
struct VideoFrame {
    int width = 0;
    int height = 0;
    int bytesPerLine = 0;
    QByteArray pixels;
};

// Reads media files. Every call blocks on disk and decoding: call it off the
// main thread. Implementations keep no state between calls and may be used
// from several threads at once.
class MediaProbe {
public:
    virtual ~MediaProbe() = default;
    virtual ProbedMedia probe(const QString& path) = 0;
    // The first frame of the file's video, turned upright as the file's
    // orientation says and scaled to fit `maxSize` (aspect kept); nothing
    // when the file has no video or it cannot be decoded.
    virtual std::optional<VideoFrame> firstVideoFrame(const QString& path, const QSize& maxSize) = 0;

    // TagLib for tags and pictures; GStreamer's discoverer for the duration
    // and for files TagLib cannot read; libavformat for what neither reads.
    static MediaProbe& system();
};

}  // namespace corvanel
