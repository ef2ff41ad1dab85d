#pragma once
// A media file as the timed-text readers see it: its duration, its metadata
// items and its subtitle, text and closed-caption tracks with their samples.
// Every load is blocking (disk, demuxing): call it off the main thread. A
// failed load gives nothing and the caller goes on with what it has.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>
#include <memory>
#include <optional>

namespace corvanel {

// One metadata item. Any part may be missing.
struct MediaMetadataItem {
    // "<key space>/<key>": "id3/USLT", "itsk/%A9lyr", "xiph/LYRICS", "ape/Lyrics".
    std::optional<QString> identifier;
    // The key inside its key space: usually a text (frame id, atom name,
    // field name); other kinds never name anything the readers look for.
    QVariant key;
    std::optional<QString> stringValue;
    std::optional<QByteArray> dataValue;
    QVariant value;  // the plain value: a text, bytes or a number
};

namespace media {
inline const QString kITunesLyricsIdentifier = QStringLiteral("itsk/%A9lyr");
inline const QString kID3UnsynchronizedLyricIdentifier = QStringLiteral("id3/USLT");
inline const QString kID3SynchronizedLyricIdentifier = QStringLiteral("id3/SYLT");
inline const QString kITunesLyricsKey = QStringLiteral("\u00a9lyr");
inline const QString kID3UnsynchronizedLyricKey = QStringLiteral("USLT");
inline const QString kID3SynchronizedLyricKey = QStringLiteral("SYLT");

// Media types of timed-text tracks.
inline const QString kSubtitleMediaType = QStringLiteral("sbtl");
inline const QString kTextMediaType = QStringLiteral("text");
inline const QString kClosedCaptionMediaType = QStringLiteral("clcp");
}  // namespace media

// A subtitle, text or closed-caption track.
struct MediaTimedTextTrack {
    QString mediaType;
    qint32 trackID = 0;                          // persistent within the file
    std::optional<QString> extendedLanguageTag;  // BCP 47, when the file has one
    std::optional<QString> languageCode;         // ISO 639 as stored
};

// One sample as stored. Times in seconds; absent when invalid.
struct MediaSample {
    QByteArray data;
    std::optional<double> presentationTime;
    std::optional<double> duration;
};

// Reads the samples of one track in decoding order.
class MediaSampleReader {
public:
    virtual ~MediaSampleReader() = default;
    virtual bool startReading() = 0;
    // The next sample, or nothing at the end or on failure.
    virtual std::optional<MediaSample> copyNextSample() = 0;
    // Whether reading ended in failure rather than at the end of the track.
    virtual bool failed() const = 0;
};

class MediaAsset {
public:
    virtual ~MediaAsset() = default;

    // Seconds as the container states them; nothing when unknown.
    virtual std::optional<double> loadDuration() = 0;
    // Items of the keys common to all formats (title, artist...).
    virtual std::optional<QList<MediaMetadataItem>> loadCommonMetadata() = 0;
    // Every item of the file's own tags, in file order.
    virtual std::optional<QList<MediaMetadataItem>> loadMetadata() = 0;
    // Tracks of one media type (media::k...MediaType), in file order.
    virtual std::optional<QList<MediaTimedTextTrack>> loadTracks(const QString& mediaType) = 0;
    // A reader of one track; null when none can be made.
    virtual std::unique_ptr<MediaSampleReader> makeReader(const MediaTimedTextTrack& track) = 0;

    // A local file, read with TagLib (tags) and libavformat (duration,
    // tracks, tags of other containers).
    static std::shared_ptr<MediaAsset> openFile(const QString& path);
};

}  // namespace corvanel
