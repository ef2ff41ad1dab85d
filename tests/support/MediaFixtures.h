#pragma once
// Small real media files for tests: encoded by GStreamer, tagged by TagLib.

#include <QByteArray>
#include <QtGlobal>
#include <QString>
#include <optional>

class QImage;
typedef struct _GstElement GstElement;

namespace corvanel::test {

// Plays a pipeline until end of stream or an error, then shuts it down and
// releases it. True when it reached the end; `timeoutNs` < 0 waits forever.
bool runPipelineToEos(GstElement* pipeline, qint64 timeoutNs);

enum class MediaFixture {
    mp3,
    m4a,  // AAC in MP4
    flac,
    wav,
    aiff,
    caf,       // big-endian PCM in CAF
    adts,      // raw AAC frames (.aac)
    mp4Video,  // H.264 video in MP4, no audio
    oggVorbis,
    oggOpus,
    matroska,  // Vorbis in Matroska
};

// Encodes `seconds` of a sine tone (or a test picture) into `path`. Fails the
// current test and returns false when the pipeline fails.
bool writeMediaFixture(const QString& path, MediaFixture format, double seconds = 1.0);

struct FixtureTags {
    std::optional<QString> title;
    std::optional<QString> artist;
    std::optional<QString> album;
    std::optional<QString> genre;
    unsigned year = 0;
    QByteArray cover;  // encoded picture; none when empty
    QString coverMimeType = QStringLiteral("image/jpeg");
};

// Writes the tags in the file's own format (ID3v2 for MP3, WAV and AIFF, MP4
// atoms, FLAC and Ogg Vorbis comments and picture blocks), chosen by the
// file's extension (.mp3 .m4a .mp4 .flac .wav .aiff .ogg .opus).
bool writeTags(const QString& path, const FixtureTags& tags);

// `seconds` of a tone as Vorbis in Matroska whose title and artist are tags
// of the whole file (the segment), not of its track.
bool writeMatroskaWithFileTags(const QString& path, const QString& title, const QString& artist,
                               double seconds = 1.0);

// A picture with a colour gradient, so scaling is visible.
QByteArray makeJPEG(int width, int height, int quality = 90);
QByteArray makePNG(int width, int height);
QByteArray makePNG(const QImage& image);
// A GIF of the image's pixels as 8-bit palette indexes (Qt writes no GIF).
QByteArray makeGIF(const QImage& image);

// Marks the first video track of an MP4/MOV file as rotated by 90 degrees
// clockwise (its track matrix), as phones record portrait video.
bool setVideoRotation90(const QString& path);

}  // namespace corvanel::test
