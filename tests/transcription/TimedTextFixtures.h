#pragma once
// Small real media files for the tests: audio encoded by GStreamer, subtitle
// tracks muxed by libavformat.

#include <QByteArray>
#include <QList>
#include <QString>

namespace corvanel::test {

enum class AudioFormat { mp3, m4a, flac, ogg };

// `seconds` of a sine tone in the given format; false when the pipeline fails.
bool writeAudioFile(const QString& path, AudioFormat format, double seconds);

struct SubtitlePacket {
    double start = 0;
    double duration = 0;
    QByteArray payload;
};
struct SubtitleStream {
    QString codec;     // "subrip", "mov_text", "webvtt", "ass"
    QString language;  // ISO 639-2 tag, or empty
    QList<SubtitlePacket> packets;
};
// A container ("matroska", "mp4") holding only these subtitle streams and
// these container-level tags.
bool writeSubtitleContainer(const QString& path, const char* container, const QList<SubtitleStream>& streams,
                            const QList<std::pair<QString, QString>>& tags = {});

}  // namespace corvanel::test
